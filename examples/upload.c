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
 *
 * A body above 1 MiB is spooled to a file (in TMPDIR, else /tmp) rather
 * than held in memory, so an upload of any size costs the process a few
 * pages, and the body limit is raised to 8 GiB on a 64-bit system.  When
 * UPLOAD_DIR names a directory, each file is saved there with
 * CGI_file_write() under a name the program makes (never the client's),
 * the page lists each file's label and the name it was saved under, and
 * the CRC-32 is that of the saved file, read back in small pieces.
 *
 * Try it without a server (from the build's examples directory; scripts/demo
 * serves it through lighttpd):
 *   norvel-run ./upload.cgi -F title=hi -F 'attachment=@upload.cgi'
 */
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <norvel.h>

/* Bodies above this go to the spool. */
#define SPOOL_THRESHOLD ((size_t)1 << 20)

/* The text fields, in the order the page lists them. */
static const char *const text_fields[] = {"title", "note"};
enum { text_field_count = sizeof text_fields / sizeof text_fields[0] };

/* CRC over SIZE more bytes at DATA, from CRC (0xffffffff to begin). */
static uint32_t crc32_update(uint32_t crc, const char *data, size_t size)
{
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    for (size_t i = 0; i < size; i++)
        crc = table[(crc ^ (unsigned char)data[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

static uint32_t crc32_of(const char *data, size_t size)
{
    return crc32_update(0xffffffffu, data, size) ^ 0xffffffffu;
}

/* The CRC-32 of what FD holds, read from its start; 0 on a read error. */
static uint32_t crc32_of_file(int fd)
{
    char buffer[65536];
    uint32_t crc = 0xffffffffu;
    ssize_t got;
    off_t offset = 0;
    while ((got = pread(fd, buffer, sizeof buffer, offset)) > 0) {
        crc = crc32_update(crc, buffer, (size_t)got);
        offset += got;
    }
    return got < 0 ? 0 : crc ^ 0xffffffffu;
}

/* Where each file of the request was saved, by position; "" when not. */
enum { max_saved = 64 };
static char saved_names[max_saved][4096];
static uint32_t saved_crcs[max_saved];

/* Saves the file at INDEX into DIRECTORY under a new name of the program's
 * own, and notes the name and the CRC-32 of what was written. */
static void save_file(int index, const char *directory)
{
    char *name = saved_names[index];
    name[0] = '\0';
    if ((size_t)snprintf(name, sizeof saved_names[index], "%s/upload-XXXXXX", directory) >=
        sizeof saved_names[index])
        return;
    int fd = mkstemp(name);
    if (fd < 0) {
        name[0] = '\0';
        return;
    }
    if (CGI_file_write(CGI_get_file_at(index), fd) != 0) {
        unlink(name);
        name[0] = '\0';
    } else {
        saved_crcs[index] = crc32_of_file(fd);
    }
    close(fd);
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
        uint32_t crc = i < max_saved && saved_names[i][0] != '\0'
                           ? saved_crcs[i]
                           : crc32_of(file->data, file->size);
        CGI_html_out("</td><td class=\"size\">%zu</td><td class=\"crc\">%08lx</td></tr>\n",
                     file->size, (unsigned long)crc);
    }
    CGI_html_out("</table>\n");
}

/* The files as saved: each one's label (the file name made fit to show)
 * and the name the program gave it. */
static void show_saved(void)
{
    CGI_html_out("<h2>Saved</h2>\n<ul id=\"saved\">\n");
    for (int i = 0; i < CGI_number_of_files() && i < max_saved; i++) {
        if (saved_names[i][0] == '\0')
            continue;
        CGI_html_out("<li><span class=\"label\">");
        CGI_print_html_escaped(CGI_file_label(CGI_get_file_at(i)));
        CGI_html_out("</span> as <span class=\"saved\">");
        CGI_print_html_escaped(strrchr(saved_names[i], '/') + 1);
        CGI_html_out("</span></li>\n");
    }
    CGI_html_out("</ul>\n");
}

/* One request: the form, and what was sent with it. */
static void answer(void)
{
    /* The query and a body of either form type; the files stay in the
     * library's block until CGI_cleanup(). */
    int status = CGI_save_form();
    const char *directory = getenv("UPLOAD_DIR");
    for (int i = 0; i < CGI_number_of_files() && i < max_saved; i++) {
        saved_names[i][0] = '\0';
        if (status == CGI_SUCCESS && directory != NULL && directory[0] != '\0')
            save_file(i, directory);
    }

    CGI_html5_setup("Upload");
    CGI_html_out("<h1>Upload</h1>\n");
    if (status != CGI_SUCCESS) {
        CGI_html_out("<p id=\"status\">The request could not be read (status %d).</p>\n", status);
    } else if (CGI_number_of_parameters() > 0) {
        show_text_fields();
        show_files();
        if (directory != NULL && directory[0] != '\0')
            show_saved();
    }
    show_form();
    CGI_html_close();
    CGI_cleanup();
}

int main(void)
{
    /* Large bodies go to the spool, where they cost the process almost no
     * memory; so the body limit can be far above 64 MiB.  Without a spool
     * directory the bodies stay in memory, under the default limit. */
    if (CGI_set_spool(NULL, SPOOL_THRESHOLD) == CGI_SUCCESS && sizeof(size_t) >= 8)
        CGI_set_body_limit((size_t)8 << 30);
    /* Once under CGI; request after request as a FastCGI responder. */
    while (CGI_accept() > 0)
        answer();
    return 0;
}
