// SPDX-License-Identifier: MIT
// The template parser: Mustache's tags in the template's text, each value
// given the context that the HTML tracker finds for it.  The result is a
// flat list of nodes; a section's node says where the section ends, so
// that the renderer can skip it without a search.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "export.h"
#include "template/template.h"
#include "template/tracker.h"
#include "utf8.h"

namespace norvel {
namespace tmpl {
namespace {

// How deep sections may nest; the renderer's recursion is bounded by it.
constexpr size_t max_depth = 64;

struct open_section {
    size_t node;
    size_t at; // of its tag
    html_tracker place;
};

struct parser {
    const char *text;
    size_t length;
    node *nodes;
    size_t count;
    size_t capacity;
    html_tracker tracker;
    open_section open[max_depth];
    size_t depth;
    char *error;
    size_t error_size;
};

// Line and column, both from 1, of the byte at AT.
void position_of(const char *text, size_t at, size_t *line, size_t *column)
{
    *line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < at; i++) {
        if (text[i] == '\n') {
            (*line)++;
            line_start = i + 1;
        }
    }
    *column = at - line_start + 1;
}

// Writes the refusal of what stands at AT (WHAT_LENGTH bytes of the
// template, shown up to a limit) into the caller's buffer.  Returns false,
// for the caller to return.
bool refuse(parser &p, size_t at, size_t what_length, const char *why)
{
    if (p.error == nullptr || p.error_size == 0)
        return false;
    size_t line, column;
    position_of(p.text, at, &line, &column);
    constexpr size_t shown = 40;
    int width = static_cast<int>(what_length < shown ? what_length : shown);
    if (what_length == 0)
        snprintf(p.error, p.error_size, "line %zu, column %zu: %s", line, column, why);
    else
        snprintf(p.error, p.error_size, "line %zu, column %zu: %.*s%s refused: %s", line, column,
                 width, p.text + at, what_length > shown ? "..." : "", why);
    return false;
}

bool out_of_memory(char *error, size_t error_size)
{
    if (error != nullptr && error_size > 0)
        snprintf(error, error_size, "out of memory");
    return false;
}

bool add_node(parser &p, const node &n)
{
    if (p.count == p.capacity) {
        size_t capacity = p.capacity == 0 ? 64 : 2 * p.capacity;
        void *grown = realloc(p.nodes, capacity * sizeof(node));
        if (grown == nullptr)
            return out_of_memory(p.error, p.error_size);
        p.nodes = static_cast<node *>(grown);
        p.capacity = capacity;
    }
    p.nodes[p.count++] = n;
    return true;
}

// The literal text from BEGIN to END: read by the tracker, then kept.
bool add_literal(parser &p, size_t begin, size_t end)
{
    for (size_t i = begin; i < end; i++) {
        const char *refused = p.tracker.read_byte(static_cast<unsigned char>(p.text[i]));
        if (refused != nullptr)
            return refuse(p, i, 0, refused);
    }
    if (begin == end)
        return true;
    return add_node(p, node{node_kind::literal, value_context::text, 0, begin, end - begin, 0});
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Why NAME cannot be a name, or null.
const char *name_refusal(const char *name, size_t length)
{
    if (length == 0)
        return "a tag without a name";
    if (length == 1 && name[0] == '.')
        return nullptr;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '.')
            return "a dotted name: look a name up in a section over its item instead";
        if (c <= ' ' || strchr("{}<>&\"'=#^/!", c) != nullptr)
            return "a name holds no blanks and none of { } < > & \" ' = # ^ / !";
    }
    return nullptr;
}

// Why a tag with this first byte is refused, or null for the kinds kept.
const char *sigil_refusal(char sigil)
{
    switch (sigil) {
    case '{':
    case '&':
        return "raw output, which would write a value unescaped";
    case '>':
        return "a partial: templates include no other templates";
    case '<':
    case '$':
        return "template inheritance is not supported";
    case '=':
        return "changing the delimiters is not supported";
    default:
        return nullptr;
    }
}

// Whether the tag from OPEN to CLOSE (past its "}}") stands alone on its
// line; then *LINE_START and *AFTER say what the line's removal leaves out.
bool is_standalone(const parser &p, size_t open, size_t close, size_t *line_start, size_t *after)
{
    size_t start = open;
    while (start > 0 && (p.text[start - 1] == ' ' || p.text[start - 1] == '\t'))
        start--;
    if (start > 0 && p.text[start - 1] != '\n')
        return false;
    size_t end = close;
    while (end < p.length && (p.text[end] == ' ' || p.text[end] == '\t'))
        end++;
    if (end < p.length && p.text[end] == '\r' && end + 1 < p.length && p.text[end + 1] == '\n')
        end += 2;
    else if (end < p.length && p.text[end] == '\n')
        end++;
    else if (end != p.length)
        return false;
    *line_start = start;
    *after = end;
    return true;
}

bool add_value(parser &p, size_t open, size_t tag_length, size_t name, size_t name_length)
{
    value_context context;
    const char *refused = p.tracker.value(&context);
    if (refused != nullptr)
        return refuse(p, open, tag_length, refused);
    uint32_t hash = name_hash(p.text + name, name_length);
    bool current = name_length == 1 && p.text[name] == '.';
    return add_node(p, node{node_kind::value, context, hash, name, current ? 0 : name_length, 0});
}

bool open_section_tag(parser &p, char sigil, size_t open, size_t tag_length, size_t name,
                      size_t name_length)
{
    const char *refused = p.tracker.section();
    if (refused != nullptr)
        return refuse(p, open, tag_length, refused);
    if (p.depth == max_depth)
        return refuse(p, open, tag_length, "sections nested more than 64 deep");
    p.open[p.depth].node = p.count;
    p.open[p.depth].at = open;
    p.open[p.depth].place = p.tracker;
    p.depth++;
    bool current = name_length == 1 && p.text[name] == '.';
    node_kind kind = sigil == '#' ? node_kind::section : node_kind::inverted;
    return add_node(p, node{kind, value_context::text, name_hash(p.text + name, name_length), name,
                            current ? 0 : name_length, 0});
}

bool close_section_tag(parser &p, size_t open, size_t tag_length, size_t name, size_t name_length)
{
    if (p.depth == 0)
        return refuse(p, open, tag_length, "it closes no section");
    open_section &s = p.open[p.depth - 1];
    const node &start = p.nodes[s.node];
    size_t start_length = start.length == 0 ? 1 : start.length;
    if (start_length != name_length || memcmp(p.text + start.text, p.text + name, name_length) != 0) {
        char why[96];
        size_t line, column;
        position_of(p.text, s.at, &line, &column);
        snprintf(why, sizeof why, "the section open is the one at line %zu, column %zu", line,
                 column);
        return refuse(p, open, tag_length, why);
    }
    if (!p.tracker.same_place(s.place)) {
        char why[160];
        size_t line, column;
        position_of(p.text, s.at, &line, &column);
        snprintf(why, sizeof why,
                 "the section's end is in another HTML context than its start (line %zu, "
                 "column %zu): with it skipped, later values would land elsewhere",
                 line, column);
        return refuse(p, open, tag_length, why);
    }
    p.nodes[s.node].end = p.count;
    p.depth--;
    return true;
}

// A tag as read from the text: "{{", an optional sigil, the name, "}}".
struct tag_text {
    size_t open;   // of "{{"
    size_t length; // to the end of "}}"
    char sigil;    // '#', '^', '/', '!', or 0 for a value
    size_t name;
    size_t name_length;
    size_t literal_end; // where the literal text before it ends
    size_t next;        // where the text after it begins
};

// Reads the tag at OPEN ("{{") into *TAG.
bool read_tag(parser &p, size_t open, tag_text *tag)
{
    const char *found = p.length - open >= 4
                            ? static_cast<const char *>(memmem(p.text + open + 2, p.length - open - 2, "}}", 2))
                            : nullptr;
    if (found == nullptr)
        return refuse(p, open, 2, "a tag without its \"}}\"");
    size_t close = static_cast<size_t>(found - p.text) + 2;
    tag->open = open;
    tag->length = close - open;
    char first = p.text[open + 2];
    const char *refused = sigil_refusal(first);
    if (refused != nullptr) {
        // "{{{name}}}" is shown whole.
        if (first == '{' && close < p.length && p.text[close] == '}')
            tag->length++;
        return refuse(p, open, tag->length, refused);
    }
    bool has_sigil = first == '#' || first == '^' || first == '/' || first == '!';
    tag->sigil = has_sigil ? first : 0;
    size_t name = open + 2 + (has_sigil ? 1 : 0);
    size_t name_end = close - 2;
    while (name < name_end && is_blank(p.text[name]))
        name++;
    while (name_end > name && is_blank(p.text[name_end - 1]))
        name_end--;
    tag->name = name;
    tag->name_length = name_end - name;
    if (first != '!') {
        refused = name_refusal(p.text + name, tag->name_length);
        if (refused != nullptr)
            return refuse(p, open, tag->length, refused);
    }
    tag->literal_end = open;
    tag->next = close;
    size_t line_start, after;
    if (has_sigil && is_standalone(p, open, close, &line_start, &after)) {
        tag->literal_end = line_start;
        tag->next = after;
    }
    return true;
}

bool handle_tag(parser &p, const tag_text &tag)
{
    switch (tag.sigil) {
    case '!':
        return true;
    case '#':
    case '^':
        return open_section_tag(p, tag.sigil, tag.open, tag.length, tag.name, tag.name_length);
    case '/':
        return close_section_tag(p, tag.open, tag.length, tag.name, tag.name_length);
    default:
        return add_value(p, tag.open, tag.length, tag.name, tag.name_length);
    }
}

// The offset of the first byte that does not begin a valid UTF-8
// sequence, or LENGTH.
size_t first_invalid_utf8(const char *text, size_t length)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t at = 0;
    while (at < length) {
        if (bytes[at] < 0x80) {
            at++;
            continue;
        }
        bool valid;
        size_t n = utf8_sequence(bytes + at, bytes + length, &valid);
        if (!valid)
            return at;
        at += n;
    }
    return length;
}

bool parse_text(parser &p)
{
    if (memchr(p.text, '\0', p.length) != nullptr) {
        size_t at = static_cast<size_t>(static_cast<const char *>(memchr(p.text, '\0', p.length)) - p.text);
        return refuse(p, at, 0, "a NUL byte in the template");
    }
    size_t invalid = first_invalid_utf8(p.text, p.length);
    if (invalid < p.length)
        return refuse(p, invalid, 0, "the template's text is not UTF-8");
    size_t literal_start = 0;
    for (;;) {
        const char *found = p.length - literal_start >= 2
                                ? static_cast<const char *>(memmem(p.text + literal_start, p.length - literal_start, "{{", 2))
                                : nullptr;
        if (found == nullptr)
            break;
        tag_text tag{};
        if (!read_tag(p, static_cast<size_t>(found - p.text), &tag) ||
            !add_literal(p, literal_start, tag.literal_end) || !handle_tag(p, tag))
            return false;
        literal_start = tag.next;
    }
    if (!add_literal(p, literal_start, p.length))
        return false;
    if (p.depth > 0) {
        const open_section &s = p.open[p.depth - 1];
        const char *end = static_cast<const char *>(memmem(p.text + s.at, p.length - s.at, "}}", 2));
        return refuse(p, s.at, static_cast<size_t>(end - (p.text + s.at)) + 2,
                      "the section is not closed");
    }
    return true;
}

// Parses the LENGTH bytes at TEXT, a block from malloc() with text_padding
// bytes after them, that the template takes over (and releases on failure).
CGI_template *parse_owned(char *text, size_t length, char *error, size_t error_size)
{
    parser *p = static_cast<parser *>(malloc(sizeof(parser)));
    CGI_template *t = static_cast<CGI_template *>(malloc(sizeof(CGI_template)));
    if (p == nullptr || t == nullptr) {
        free(p);
        free(t);
        free(text);
        out_of_memory(error, error_size);
        return nullptr;
    }
    memset(p, 0, sizeof *p);
    memset(text + length, 0, text_padding);
    p->text = text;
    p->length = length;
    p->error = error;
    p->error_size = error_size;
    p->tracker.begin();
    if (error != nullptr && error_size > 0)
        error[0] = '\0';
    if (!parse_text(*p)) {
        free(p->nodes);
        free(p);
        free(t);
        free(text);
        return nullptr;
    }
    t->text = text;
    t->length = length;
    t->nodes = p->nodes;
    t->count = p->count;
    free(p);
    return t;
}

// Writes "PATH: why" into the caller's buffer.
void file_error(const char *path, const char *why, char *error, size_t error_size)
{
    if (error != nullptr && error_size > 0)
        snprintf(error, error_size, "%s: %s", path, why);
}

// Reads the whole regular file at PATH into a block from malloc().
char *read_file(const char *path, size_t *length, char *error, size_t error_size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        file_error(path, strerror(errno), error, error_size);
        return nullptr;
    }
    struct stat st;
    const char *why = nullptr;
    // Through syscall(), as the file sender does: the C library's fstat
    // carries a symbol version newer than any the library otherwise needs.
    if (syscall(SYS_fstat, fd, &st) != 0)
        why = strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    if (why != nullptr) {
        file_error(path, why, error, error_size);
        close(fd);
        return nullptr;
    }
    size_t size = static_cast<size_t>(st.st_size);
    char *text = size <= SIZE_MAX - text_padding
                     ? static_cast<char *>(malloc(size + text_padding))
                     : nullptr;
    if (text == nullptr) {
        close(fd);
        out_of_memory(error, error_size);
        return nullptr;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, text + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            file_error(path, n < 0 ? strerror(errno) : "the file shrank while it was read", error,
                       error_size);
            free(text);
            close(fd);
            return nullptr;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    *length = size;
    return text;
}

} // namespace
} // namespace tmpl
} // namespace norvel

using namespace norvel::tmpl;

extern "C" CGI_template *CGI_template_parse(const char *text, size_t length, char *error,
                                            size_t error_size)
{
    if (text == nullptr) {
        if (error != nullptr && error_size > 0)
            snprintf(error, error_size, "no template text (NULL)");
        return nullptr;
    }
    char *copy = length <= SIZE_MAX - text_padding
                     ? static_cast<char *>(malloc(length + text_padding))
                     : nullptr;
    if (copy == nullptr) {
        out_of_memory(error, error_size);
        return nullptr;
    }
    memcpy(copy, text, length);
    return parse_owned(copy, length, error, error_size);
}

extern "C" CGI_template *CGI_template_load(const char *path, char *error, size_t error_size)
{
    if (path == nullptr) {
        if (error != nullptr && error_size > 0)
            snprintf(error, error_size, "no template path (NULL)");
        return nullptr;
    }
    size_t length = 0;
    char *text = read_file(path, &length, error, error_size);
    return text != nullptr ? parse_owned(text, length, error, error_size) : nullptr;
}

extern "C" void CGI_template_free(CGI_template *template_)
{
    if (template_ == nullptr)
        return;
    free(template_->nodes);
    free(template_->text);
    free(template_);
}
