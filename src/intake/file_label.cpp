// SPDX-License-Identifier: MIT
// A file name made fit to show: CGI_file_label().
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "intake/files.h"
#include "utf8.h"

namespace norvel {
namespace {

// The longest label, in bytes: what most file systems allow in a name.
constexpr size_t max_label_bytes = 255;

// A label made for a file, kept until the clean-up.
struct label {
    label *next;
    const CGI_file *file;
    char text[max_label_bytes + 1];
};

label *labels = nullptr;

// The text after the last "/" or backslash of NAME.
const char *last_segment(const char *name)
{
    const char *segment = name;
    for (const char *c = name; *c != '\0'; c++) {
        if (*c == '/' || *c == '\\')
            segment = c + 1;
    }
    return segment;
}

bool is_control(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// Whether AT begins "%0D" or "%0A" (a CR or LF as browsers send it in a
// file name), in either case.
bool is_escaped_line_end(const char *at)
{
    return at[0] == '%' && at[1] == '0' &&
           (at[2] == 'D' || at[2] == 'd' || at[2] == 'A' || at[2] == 'a');
}

// Writes the label of NAME into TEXT, which has room for max_label_bytes
// and a NUL.  Each piece of the name becomes one piece of the label, and
// the label ends before the first piece that does not fit whole.
void make_label(const char *name, char *text)
{
    static const char replacement[] = "\xEF\xBF\xBD"; // U+FFFD
    const unsigned char *at = reinterpret_cast<const unsigned char *>(name);
    const unsigned char *end = at + strlen(name);
    size_t used = 0;
    while (at < end) {
        const char *piece = reinterpret_cast<const char *>(at);
        size_t piece_size = 1;
        size_t taken = 1;
        // The tests stop at the NUL that ends NAME.
        if (at[0] == '%' && at[1] == '2' && at[2] == '2') {
            piece = "\"";
            taken = 3;
        } else if (is_escaped_line_end(piece)) {
            piece = "_";
            taken = 3;
        } else if (is_control(*at)) {
            piece = "_";
        } else if (*at >= 0x80) {
            bool valid;
            taken = utf8_sequence(at, end, &valid);
            piece_size = taken;
            if (!valid) {
                piece = replacement;
                piece_size = 3;
            }
        }
        if (used + piece_size > max_label_bytes)
            break;
        memcpy(text + used, piece, piece_size);
        used += piece_size;
        at += taken;
    }
    if (used == 0) {
        memcpy(text, "file", 4);
        used = 4;
    }
    text[used] = '\0';
}

} // namespace

void forget_labels()
{
    labels = nullptr;
}

void release_labels()
{
    while (labels != nullptr) {
        label *next = labels->next;
        free(labels);
        labels = next;
    }
}

} // namespace norvel

extern "C" const char *CGI_file_label(const CGI_file *file)
{
    using namespace norvel;
    if (file == nullptr)
        return nullptr;
    // A file of the last load has one label; a record of the caller's own
    // may change between calls, and gets a new one each time.
    uintptr_t at = reinterpret_cast<uintptr_t>(file);
    uintptr_t first = reinterpret_cast<uintptr_t>(cgi_files);
    bool of_the_load = cgi_file_count > 0 && at >= first &&
                       at < first + static_cast<size_t>(cgi_file_count) * sizeof(CGI_file);
    for (label *made = labels; of_the_load && made != nullptr; made = made->next) {
        if (made->file == file)
            return made->text;
    }
    label *made = static_cast<label *>(malloc(sizeof(label)));
    if (made == nullptr)
        return nullptr;
    make_label(last_segment(file->filename != nullptr ? file->filename : ""), made->text);
    made->file = file;
    made->next = labels;
    labels = made;
    return made->text;
}
