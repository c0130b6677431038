/* SPDX-License-Identifier: MIT */
/*
 * upload.cgi - a form with files that posts back to itself and shows what
 * it received.
 *
 * The form is sent as multipart/form-data: two text fields, a file field
 * and a field that takes several files at once.  After a submission the
 * page shows each text field, escaped, and for each file the field it came
 * in, its file name (escaped: it is whatever the client sent, and it is
 * never used as a path), its type, its size and the CRC-32 of its bytes
 * (the checksum of zlib and gzip), so that a client can check that every
 * byte arrived.
 */
#include <stddef.h>
#include <stdint.h>

#include <norvel.h>

/* The text fields, in the order the page lists them. */
static const char *const text_fields[] = {"title", "note"};
enum { text_field_count = sizeof text_fields / sizeof text_fields[0] };

static uint32_t crc32_of(const char *data, size_t size)
{
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; i++)
        crc = table[(crc ^ (unsigned char)data[i]) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

static void show_form(void)
{
    CGI_html_out("<form id=\"upload-form\" method=\"post\" action=\"upload.cgi\" "
                 "enctype=\"multipart/form-data\">\n"
                 "<p><label>Title <input name=\"title\" id=\"title\"></label></p>\n"
                 "<p><label>Note <textarea name=\"note\" id=\"note\" rows=\"4\" "
                 "cols=\"40\"></textarea></label></p>\n"
                 "<p><label>Attachment <input type=\"file\" name=\"attachment\" "
                 "id=\"attachment\"></label></p>\n"
                 "<p><label>Pictures <input type=\"file\" name=\"pictures\" id=\"pictures\" "
                 "multiple></label></p>\n"
                 "<p><button type=\"submit\" id=\"submit\">Upload</button></p>\n"
                 "</form>\n");
}

static void show_text_fields(void)
{
    CGI_html_out("<h2>Fields</h2>\n<dl>\n");
    for (int i = 0; i < text_field_count; i++) {
        const char *value = CGI_get_value(text_fields[i]);
        CGI_html_out("<dt>%s</dt><dd id=\"got-%s\">", text_fields[i], text_fields[i]);
        if (value != NULL)
            CGI_print_html_escaped(value);
        else
            CGI_html_out("<em>(not sent)</em>");
        CGI_html_out("</dd>\n");
    }
    CGI_html_out("</dl>\n");
}

static void show_files(void)
{
    CGI_html_out("<h2>Files</h2>\n<table id=\"files\">\n"
                 "<tr><th>Field</th><th>File name</th><th>Type</th><th>Size</th>"
                 "<th>CRC-32</th></tr>\n");
    for (int i = 0; i < CGI_number_of_files(); i++) {
        const CGI_file *file = CGI_get_file_at(i);
        CGI_html_out("<tr class=\"file\"><td class=\"field\">");
        CGI_print_html_escaped(file->name);
        CGI_html_out("</td><td class=\"filename\">");
        CGI_print_html_escaped(file->filename);
        CGI_html_out("</td><td class=\"type\">");
        CGI_print_html_escaped(file->content_type);
        CGI_html_out("</td><td class=\"size\">%zu</td><td class=\"crc\">%08lx</td></tr>\n",
                     file->size, (unsigned long)crc32_of(file->data, file->size));
    }
    CGI_html_out("</table>\n");
}

/* One request: the form, and what was sent with it. */
static void answer(void)
{
    /* The query and a body of either form type; the files stay in the
     * library's block until CGI_cleanup(). */
    int status = CGI_save_form();

    CGI_html5_setup("Upload");
    CGI_html_out("<h1>Upload</h1>\n");
    if (status != CGI_SUCCESS) {
        CGI_html_out("<p id=\"status\">The request could not be read (status %d).</p>\n", status);
    } else if (CGI_number_of_parameters() > 0) {
        show_text_fields();
        show_files();
    }
    show_form();
    CGI_html_close();
    CGI_cleanup();
}

int main(void)
{
    /* Once under CGI; request after request as a FastCGI responder. */
    while (CGI_accept() > 0)
        answer();
    return 0;
}
