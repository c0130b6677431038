/* SPDX-License-Identifier: MIT */
/*
 * files.cgi - a small file store: uploads, a JSON listing and downloads.
 *
 *   GET files.cgi                the page: an upload form and the files
 *                                stored, each a download link
 *   POST files.cgi (multipart)   stores each file sent in the field "file",
 *                                then shows the page
 *   GET files.cgi?format=json    the files as JSON, written with the JSON
 *                                writer: {"files":[{"name":..., "size":...,
 *                                "href":...}, ...]}
 *   GET files.cgi?get=NAME       the file NAME as an attachment, under its
 *                                own name, with CGI_serve_file(): an ETag
 *                                and Last-Modified, a range when the
 *                                request asks for one (a resumed download),
 *                                "304 Not Modified" when the client holds it
 *
 * Any other method is answered 405 with Allow (the route table's), a path
 * after the program's 404, a file that is not there 404 (CGI_error(): a
 * problem document for a client that asks for JSON, a page otherwise).
 *
 * The files live in the directory that the environment variable FILES_DIR
 * names (set it in the server's configuration).  Each is stored under its
 * name as the client sent it, percent-encoded with CGI_encode_component()
 * behind "f-": that name holds no "/" and is never "." or "..", whatever
 * the client sent.  A file is written under a temporary name and renamed
 * into place, so that a download never sees half a file.
 *
 * The page is rendered from the template files.html, which the build and
 * the installation put beside the program: each value is escaped for the
 * place the template gives it.  It is parsed once, before the first
 * request.
 *
 * The ETag is the CRC-32 and the size of the file's bytes: it stays the
 * same as long as the bytes do, on any server and after any copy.  It
 * costs a pass over the file on each download; a large store would keep it
 * beside the file when the file is stored.
 *
 * Try it without a server (from the build's examples directory; scripts/demo
 * serves it through lighttpd):
 *   norvel-run ./files.cgi -e FILES_DIR=. '/files.cgi?format=json'
 */
#define _GNU_SOURCE /* scandir(), alphasort(), memrchr() */
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <norvel.h>

/* Longest stored name: "f-", the encoded name, and room for the
 * temporary name's suffix, within any file system's 255 bytes. */
enum { longest_stored_name = 230 };

static const char *files_dir(void)
{
    const char *dir = getenv("FILES_DIR");
    return dir != NULL && *dir != '\0' ? dir : NULL;
}

/* The path of the file stored for NAME, in PATH of SIZE bytes; 0 when NAME
 * cannot be stored (too long, or no memory). */
static int stored_path(const char *name, char *path, size_t size)
{
    char *encoded = CGI_encode_component(name);
    if (encoded == NULL)
        return 0;
    int fits = strlen(encoded) + 2 <= longest_stored_name &&
               (size_t)snprintf(path, size, "%s/f-%s", files_dir(), encoded) < size;
    free(encoded);
    return fits;
}

static uint32_t crc32_update(uint32_t crc, const unsigned char *data, size_t size)
{
    static uint32_t table[256];
    if (table[1] == 0) {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    for (size_t i = 0; i < size; i++)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

/* The entity tag of the file open at FD, of SIZE bytes, in ETAG; the file
 * is read from its start and left at its start.  0 when it cannot be read. */
static int file_etag(int fd, long long size, char *etag, size_t etag_size)
{
    unsigned char buffer[65536];
    uint32_t crc = 0xffffffffu;
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        crc = crc32_update(crc, buffer, (size_t)got);
    if (got < 0 || lseek(fd, 0, SEEK_SET) != 0)
        return 0;
    snprintf(etag, etag_size, "\"%08lx-%llx\"", (unsigned long)(crc ^ 0xffffffffu), size);
    return 1;
}

/* The file name as the user's file system had it.  Browsers send a '"'
 * in a file name as "%22", a CR as "%0D" and a LF as "%0A", and the
 * library hands the name out as it came: these three are undone here, in
 * place (a name that really held "%22" cannot be told apart). */
static char *name_as_typed(char *name)
{
    char *out = name;
    for (const char *in = name; *in != '\0'; in++) {
        if (in[0] == '%' && in[1] == '2' && in[2] == '2') {
            *out++ = '"';
            in += 2;
        } else if (in[0] == '%' && in[1] == '0' && (in[2] == 'D' || in[2] == 'A')) {
            *out++ = in[2] == 'D' ? '\r' : '\n';
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
    return name;
}

/* Stores one uploaded file; 0 when it could not be. */
static int store(const CGI_file *file)
{
    char path[4096], temporary[4200];
    char *name = strdup(file->filename);
    int fits = name != NULL && stored_path(name_as_typed(name), path, sizeof path);
    free(name);
    if (!fits)
        return 0;
    snprintf(temporary, sizeof temporary, "%s.%ld.tmp", path, (long)getpid());
    int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < file->size) {
        ssize_t put = write(fd, file->data + done, file->size - done);
        if (put < 0)
            break;
        done += (size_t)put;
    }
    if (close(fd) != 0 || done < file->size || rename(temporary, path) != 0) {
        unlink(temporary);
        return 0;
    }
    return 1;
}

static int is_stored_file(const struct dirent *entry)
{
    size_t length = strlen(entry->d_name);
    return strncmp(entry->d_name, "f-", 2) == 0 &&
           (length < 4 || strcmp(entry->d_name + length - 4, ".tmp") != 0);
}

/* The stored files, sorted by their stored names; the count, or -1. */
static int list_files(struct dirent ***entries)
{
    return files_dir() != NULL ? scandir(files_dir(), entries, is_stored_file, alphasort) : -1;
}

/* The name the client gave a stored file, decoded in place in ENTRY. */
static char *original_name(struct dirent *entry)
{
    char *name = entry->d_name + 2;
    CGI_decode(name);
    return name;
}

static long long stored_size(const char *stored)
{
    char path[4096];
    struct stat info;
    snprintf(path, sizeof path, "%s/%s", files_dir(), stored);
    return stat(path, &info) == 0 ? (long long)info.st_size : -1;
}

/* The listing's link to NAME's download: "files.cgi?get=" and NAME
 * encoded; NULL without memory. */
static char *download_link(const char *name)
{
    char *encoded = CGI_encode_component(name);
    if (encoded == NULL)
        return NULL;
    char *link = malloc(strlen(encoded) + sizeof "files.cgi?get=");
    if (link != NULL)
        sprintf(link, "files.cgi?get=%s", encoded);
    free(encoded);
    return link;
}

static void answer_json(void)
{
    struct dirent **entries;
    int count = list_files(&entries);
    CGI_json_setup();
    CGI_json_begin_object();
    CGI_json_key("files");
    CGI_json_begin_array();
    for (int i = 0; i < count; i++) {
        long long size = stored_size(entries[i]->d_name);
        char *name = original_name(entries[i]);
        char *link = download_link(name);
        CGI_json_begin_object();
        CGI_json_key("name");
        CGI_json_string(name);
        CGI_json_key("size");
        CGI_json_integer(size);
        CGI_json_key("href");
        CGI_json_string(link);
        CGI_json_end_object();
        free(link);
        free(entries[i]);
    }
    CGI_json_end_array();
    CGI_json_end_object();
    if (count >= 0)
        free(entries);
}

/* The stored file NAME, answered as a web server answers for its own
 * files: a resumed download or a seek in a video gets the range it asks
 * for (206), a client that holds the file gets 304, HEAD the header block
 * alone. */
static void answer_download(const char *name)
{
    char path[4096], etag[32];
    struct stat info;
    int fd = -1;
    if (files_dir() != NULL && stored_path(name, path, sizeof path))
        fd = open(path, O_RDONLY);
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file_etag(fd, (long long)info.st_size, etag, sizeof etag)) {
        if (fd >= 0)
            close(fd);
        CGI_error(404, "no such file");
        return;
    }
    /* The bytes are the client's: never let a browser take them for a page. */
    CGI_header("X-Content-Type-Options", "nosniff");
    if (CGI_serve_file(fd, "application/octet-stream", etag, name, 1) == CGI_ERR_METHOD) {
        CGI_header("Allow", "GET, HEAD");
        CGI_error(405, "files are read with GET");
    }
    close(fd);
}

/* The page, parsed once before the first request, from files.html in the
 * directory of this program's file (or, where that cannot be told, the
 * working directory); NULL when it could not be loaded. */
static CGI_template *page_template;

static CGI_template *load_page_template(void)
{
    char path[4096], error[512];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - sizeof "/files.html");
    char *slash = length > 0 ? memrchr(path, '/', (size_t)length) : NULL;
    if (slash == NULL)
        strcpy(path, "./files.html");
    else
        strcpy(slash, "/files.html");
    CGI_template *parsed = CGI_template_load(path, error, sizeof error);
    if (parsed == NULL)
        fprintf(stderr, "files.cgi: %s: %s\n", path, error);
    return parsed;
}

/* The stored files into VIEW, as the list "files" of items with a "name"
 * and a "size". */
static void add_files(CGI_view *view)
{
    struct dirent **entries;
    int count = list_files(&entries);
    CGI_view_begin_list(view, "files");
    for (int i = 0; i < count; i++) {
        long long size = stored_size(entries[i]->d_name);
        CGI_view_begin_item(view);
        CGI_view_text(view, "name", original_name(entries[i]));
        CGI_view_integer(view, "size", size);
        CGI_view_end_item(view);
        free(entries[i]);
    }
    CGI_view_end_list(view);
    if (count >= 0)
        free(entries);
}

/* Stores each file sent in the field "file", and says in the list
 * "uploads" of VIEW whether it was stored. */
static void store_uploads(CGI_view *view)
{
    CGI_view_begin_list(view, "uploads");
    for (int i = 0; i < CGI_number_of_files(); i++) {
        const CGI_file *file = CGI_get_file_at(i);
        if (strcmp(file->name, "file") != 0 || *file->filename == '\0')
            continue;
        CGI_view_begin_item(view);
        CGI_view_text(view, "name", file->filename);
        CGI_view_bool(view, "stored", files_dir() != NULL && store(file));
        CGI_view_end_item(view);
    }
    CGI_view_end_list(view);
}

static void answer_page(int status)
{
    CGI_view *view = CGI_view_new();
    if (files_dir() == NULL)
        CGI_view_bool(view, "no_directory", 1);
    else if (status != CGI_SUCCESS)
        CGI_view_integer(view, "read_error", status);
    store_uploads(view);
    add_files(view);
    if (page_template == NULL || view == NULL) {
        CGI_status(500, NULL);
        CGI_content_setup("text/plain; charset=utf-8");
        CGI_html_out("The page could not be made.\n");
    } else {
        CGI_content_setup("text/html; charset=utf-8");
        CGI_render(page_template, view);
    }
    CGI_view_free(view);
}

/* The program's own path, the one resource: read with GET (and HEAD),
 * uploaded to with POST; any other method is answered 405 with Allow. */
enum { read_files, upload_files };
static const CGI_route routes[] = {
    [read_files] = {"GET", "/"},
    [upload_files] = {"POST", "/"},
};

/* One request. */
static void answer(void)
{
    int route = CGI_route_request(routes, sizeof routes / sizeof routes[0]);
    if (route < 0) {
        CGI_error(route == CGI_ROUTE_NOT_ALLOWED ? 405 : 404, NULL);
        CGI_cleanup();
        return;
    }
    int status = CGI_save_form();
    const char *format = CGI_get_value("format");
    const char *get = CGI_get_value("get");
    if (status == CGI_SUCCESS && get != NULL)
        answer_download(get);
    else if (status == CGI_SUCCESS && format != NULL && strcmp(format, "json") == 0)
        answer_json();
    else
        answer_page(status);
    CGI_cleanup();
}

int main(void)
{
    page_template = load_page_template();
    /* Once under CGI; request after request as a FastCGI responder. */
    while (CGI_accept() > 0)
        answer();
    CGI_template_free(page_template);
    return 0;
}
