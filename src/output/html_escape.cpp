// The escaper.  Runs of ordinary bytes are found with strcspn() and copied
// in bulk into a buffer of the escaper's own, which goes to standard output
// in large writes; only the bytes that the table names are replaced.
#include "output/html_escape.h"

#include <string.h>

#include "export.h"
#include "output/stream.h"

namespace norvel {
namespace {

// The bytes that are not written as themselves; the NUL ends the text.
constexpr const char special_bytes[] = "\b\r\n\"&'<>";

struct replacement {
    const char *text;
    size_t length;
};

template <size_t size> constexpr replacement make_replacement(const char (&text)[size])
{
    return {text, size - 1};
}

replacement replacement_for(char c)
{
    switch (c) {
    case '\n': return make_replacement("<br/>\n");
    case '"': return make_replacement("&quot;");
    case '&': return make_replacement("&amp;");
    case '\'': return make_replacement("&#x27;");
    case '<': return make_replacement("&lt;");
    case '>': return make_replacement("&gt;");
    default: return make_replacement(""); // backspace and CR are dropped
    }
}

// Collects output and writes it in large pieces.
class escaped_output {
public:
    void append(const char *bytes, size_t length)
    {
        if (length > sizeof buffer_ - used_) {
            write_buffer();
            if (length >= sizeof buffer_) {
                written_ &= write_bytes(bytes, length);
                return;
            }
        }
        memcpy(buffer_ + used_, bytes, length);
        used_ += length;
    }

    bool finish()
    {
        write_buffer();
        return written_;
    }

private:
    void write_buffer()
    {
        if (used_ > 0)
            written_ &= write_bytes(buffer_, used_);
        used_ = 0;
    }

    char buffer_[4096];
    size_t used_ = 0;
    bool written_ = true;
};

} // namespace

bool write_html_escaped(const char *text)
{
    if (text == nullptr)
        return true;
    escaped_output out;
    for (;;) {
        size_t run = strcspn(text, special_bytes);
        out.append(text, run);
        text += run;
        if (*text == '\0')
            break;
        replacement r = replacement_for(*text++);
        out.append(r.text, r.length);
    }
    return out.finish();
}

} // namespace norvel

extern "C" void CGI_print_html_escaped(const char *text)
{
    norvel::write_html_escaped(text);
}
