// SPDX-License-Identifier: MIT
// Response header blocks, the frame of a minimal HTML page, and formatted
// output.  Each header block is one buffered write where its pieces allow,
// and every writer ends with a flush of standard output.
#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "export.h"
#include "output/held_block.h"
#include "output/stream.h"
#include "simd.h"

namespace norvel {
namespace {

// The header block and the opening of the page up to the title element's
// content, given as one literal; then TITLE and the rest of the opening.
template <size_t size> int write_html_setup(const char (&opening)[size], const char *title)
{
    bool written = write_held_block(0);
    written &= write_literal(opening);
    written &= write_text(title);
    written &= write_literal("</title></head><body bgcolor=#ffffff>");
    return flush_output(written);
}

// "Content-type: text/plain", "Content-length: LENGTH" and the empty line,
// each line ended by LINE_END, in one write.
int write_content_length_setup(int32_t length, const char *line_end)
{
    char block[96];
    int size =
        snprintf(block, sizeof block, "Content-type: text/plain%sContent-length: %" PRId32 "%s%s",
                 line_end, length, line_end, line_end);
    bool written = write_held_block(0);
    written &= write_bytes(block, static_cast<size_t>(size));
    return flush_output(written);
}

// The held lines, then the LITERAL that ends the block; flushed.
template <size_t size> int end_block_with(const char (&literal)[size])
{
    bool written = write_held_block(0);
    written &= write_literal(literal);
    return flush_output(written);
}

constexpr size_t no_plain_length = static_cast<size_t>(-1);

// The length of FORMAT when it holds no "%", else no_plain_length.
size_t plain_format_length(const char *format)
{
    size_t length = strlen(format);
    size_t i = 0;
#if NORVEL_USE_SSE2
    for (; length - i >= 16; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(format + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('%'))) != 0)
            return no_plain_length;
    }
#endif
    for (; i < length; i++) {
        if (format[i] == '%')
            return no_plain_length;
    }
    return length;
}

} // namespace
} // namespace norvel

using namespace norvel;

extern "C" {

int CGI_html_setup(const char *title)
{
    return write_html_setup("Content-type: text/html\n\n<html><head><title>", title);
}

int CGI_html_setup_RFC(const char *title)
{
    return write_html_setup("Content-type: text/html\r\n\r\n<html><head><title>", title);
}

int CGI_plain_setup(void)
{
    return end_block_with("Content-type: text/plain\n\n");
}

int CGI_plain_setup_RFC(void)
{
    return end_block_with("Content-type: text/plain\r\n\r\n");
}

int CGI_xml_setup(void)
{
    return end_block_with("Content-type: text/xml\r\n\r\n");
}

int CGI_content_length_setup(int32_t length)
{
    return write_content_length_setup(length, "\n");
}

int CGI_content_length_setup_RFC(int32_t length)
{
    return write_content_length_setup(length, "\r\n");
}

int CGI_html_close(void)
{
    return flush_output(write_literal("</body>\n\n</html>\n"));
}

void CGI_html_out(const char *format, ...)
{
    // A format without a conversion is its own output: written as it is,
    // it needs none of printf's parsing.
    size_t length = plain_format_length(format);
    if (length != no_plain_length) {
        write_bytes(format, length);
    } else {
        va_list arguments;
        va_start(arguments, format);
        vprintf(format, arguments);
        va_end(arguments);
    }
    end_writer_output();
}

} // extern "C"
