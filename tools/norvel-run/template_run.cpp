// SPDX-License-Identifier: MIT
#include "template_run.h"

#include <errno.h>
#include <string.h>

#include <memory>

#include "norvel.h"
#include "view_build.h"

namespace norvel_run {
namespace {

// Renders one template file, with an optional JSON view, to standard output and turns the result
// into an exit status. run_template() reads and parses the template, then fills the view, then
// renders, and returns at the first step that fails, so a bad view is reported before any of the
// page is written. Errors located in either input are shown by print_located_error(). A JSON error
// brings its place along, while the template parser gives only a message, which place_of_message()
// has to take apart.
const int refused = 1;
const int unreadable = 4;

// Appends to TEXT, so the caller passes it empty. On false, errno still holds the reason, which
// read_input() prints.
bool read_file(const std::string &path, std::string &text)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    // fread() returns 0 both at the end of the file and on an error; only ferror() tells them
    // apart.
    bool failed = ferror(file) != 0;
    // fclose() may change errno, so the value left by the read is put back after it.
    int saved = errno;
    fclose(file);
    errno = saved;
    return !failed;
}

bool read_input(const std::string &path, std::string &text)
{
    if (read_file(path, text))
        return true;
    fprintf(stderr, "norvel-run: cannot read %s: %s\n", path.c_str(), strerror(errno));
    return false;
}

// The line LINE (from 1) of TEXT, without its line end; empty past the end.
std::string_view line_of(std::string_view text, size_t line)
{
    size_t start = 0;
    for (size_t n = 1; n < line; n++) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            return {};
        start = end + 1;
    }
    std::string_view rest = text.substr(start);
    rest = rest.substr(0, rest.find('\n'));
    if (!rest.empty() && rest.back() == '\r')
        rest.remove_suffix(1);
    return rest;
}

// Blanks as wide as the first COLUMN - 1 bytes of LINE: a tab kept as a
// tab, a character of several bytes as one blank.
std::string padding_to(std::string_view line, size_t column)
{
    std::string pad;
    // Written as i + 1 < column because column - 1 would wrap round for a column of 0. In "é=x"
    // the "=" is at column 3: the first byte of "é" adds a blank, its second byte adds none, and
    // the caret lands under the "=".
    for (size_t i = 0; i + 1 < column && i < line.size(); i++) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '\t')
            pad += '\t';
        else if ((c & 0xC0) != 0x80)
            pad += ' ';
    }
    return pad;
}

// Reads digits at TEXT[AT], moving AT past them; 0 when there are none.
size_t number_at(std::string_view text, size_t &at)
{
    size_t number = 0;
    // The bound keeps the number to at most 999999999, so a long run of digits cannot overflow it;
    // AT then stops at the first digit not taken.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && number < 100000000)
        number = number * 10 + static_cast<size_t>(text[at++] - '0');
    return number;
}

struct TemplateDeleter {
    void operator()(CGI_template *t) const { CGI_template_free(t); }
};
struct ViewDeleter {
    void operator()(CGI_view *v) const { CGI_view_free(v); }
};

// The view of VIEW_FILE's JSON into VIEW; false with the reason shown.
bool load_view(const std::string &view_file, CGI_view *view, int &status)
{
    std::string json;
    if (!read_input(view_file, json)) {
        status = unreadable;
        return false;
    }
    JsonValue root;
    JsonError error;
    // Both steps report through the same JsonError, and its place refers to the JSON text either
    // way, so one call can show the line for both.
    if (!parse_json(json, root, error) || !build_view(root, view, error)) {
        print_located_error(stderr, view_file, json, error.place, error.message);
        status = refused;
        return false;
    }
    return true;
}

void print_template_error(const std::string &file, std::string_view text, const char *message)
{
    Place place;
    std::string rest;
    if (place_of_message(message, place, rest))
        print_located_error(stderr, file, text, place, rest);
    else
        fprintf(stderr, "%s: %s\n", file.c_str(), message);
}

} // namespace

void print_located_error(FILE *out, const std::string &file, std::string_view text, Place place,
                         std::string_view message)
{
    std::string_view line = line_of(text, place.line);
    fprintf(out, "%s:%zu:%zu: %s\n", file.c_str(), place.line, place.column,
            std::string(message).c_str());
    fprintf(out, "%5zu | %s\n", place.line, std::string(line).c_str());
    // The six blanks and "| " match the width of "%5zu | " for line numbers up to 99999, which
    // keeps the caret under its column.
    fprintf(out, "      | %s^\n", padding_to(line, place.column).c_str());
}

bool place_of_message(std::string_view message, Place &place, std::string &rest)
{
    size_t at = message.find("line ");
    if (at == std::string_view::npos)
        return false;
    size_t start = at;
    at += 5;
    size_t line = number_at(message, at);
    std::string_view comma = ", column ";
    if (line == 0 || message.substr(at, comma.size()) != comma)
        return false;
    at += comma.size();
    size_t column = number_at(message, at);
    if (column == 0)
        return false;
    place.line = line;
    place.column = column;
    // The place and the separator after it (": ", say) are shown apart.
    while (at < message.size() && (message[at] == ':' || message[at] == ' '))
        at++;
    rest = std::string(message.substr(0, start)) + std::string(message.substr(at));
    return true;
}

int run_template(const std::string &template_file, const std::string &view_file)
{
    std::string text;
    if (!read_input(template_file, text))
        return unreadable;
    char message[512];
    std::unique_ptr<CGI_template, TemplateDeleter> page(
        CGI_template_parse(text.data(), text.size(), message, sizeof message));
    if (page == nullptr) {
        print_template_error(template_file, text, message);
        return refused;
    }
    std::unique_ptr<CGI_view, ViewDeleter> view(CGI_view_new());
    if (view == nullptr) {
        fputs("norvel-run: out of memory\n", stderr);
        return refused;
    }
    int status = 0;
    if (!view_file.empty() && !load_view(view_file, view.get(), status))
        return status;
    // Standard output is buffered, so a failed write may show only at the flush; flushing here
    // lets it count in the exit status.
    if (CGI_render(page.get(), view.get()) != 0 || fflush(stdout) != 0) {
        fputs("norvel-run: the page could not be written\n", stderr);
        return refused;
    }
    return 0;
}

} // namespace norvel_run
