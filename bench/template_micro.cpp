// SPDX-License-Identifier: MIT
// In-process measures of templates:
//
//   BM_template_listing_1000 / BM_template_listing_fwrite
//       the file store's listing page with 1,000 files rendered, against
//       one fwrite() of the same bytes; both report the page's bytes, so
//       the ratio of their rates is the inverse ratio of their times;
//   BM_template_listing_fwrite_pieces
//       the same bytes written by hand, one fwrite() a piece (the page's
//       text between values, and each value already escaped);
//   BM_template_parse_100k
//       a template of 100 KB parsed (the time of one parse).
#include "norvel.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The file store's page, its listing as the example writes it.
const char listing_page[] =
    "<!DOCTYPE html>\n<html><head><title>{{title}}</title></head><body>\n"
    "<h1>Files</h1>\n"
    "{{#stored}}<p class=\"stored\">Stored: {{stored}}</p>\n{{/stored}}"
    "<h2>Files</h2>\n<ul id=\"files\">\n"
    "{{#files}}"
    "<li><a class=\"file\" href=\"files.cgi?get={{name}}\">{{name}}</a> "
    "<span class=\"size\">{{size}}</span> bytes</li>\n"
    "{{/files}}"
    "</ul>\n<p><a href=\"files.cgi?format=json\">The files as JSON</a></p>\n"
    "<form id=\"upload-form\" method=\"post\" action=\"files.cgi\" "
    "enctype=\"multipart/form-data\"><input type=\"file\" name=\"file\">"
    "<button>Upload</button></form>\n</body></html>\n";

// Standard output to a file in memory for the time of a measure, rewound
// before each page: writing there copies every byte, as writing to the
// server's pipe does, where /dev/null would take the bytes for free.
class MemoryStdout {
public:
    MemoryStdout()
    {
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int memory = memfd_create("norvel-bench-page", 0);
        ok_ = saved_ >= 0 && memory >= 0 && dup2(memory, STDOUT_FILENO) >= 0;
        if (memory >= 0)
            close(memory);
    }
    ~MemoryStdout()
    {
        fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    bool ok() const { return ok_; }
    static void rewind() { lseek(STDOUT_FILENO, 0, SEEK_SET); }

private:
    int saved_ = -1;
    bool ok_ = false;
};

// A thousand files, named as people name them: some with blanks, UTF-8
// and a character to escape.
const int file_count = 1000;

std::string file_name(int i)
{
    static const char *const words[] = {"report", "caf\xc3\xa9 notes", "photo", "a&b",
                                        "summary <draft>", "budget"};
    char name[64];
    snprintf(name, sizeof name, "%s-%06d.txt", words[i % 6], i);
    return name;
}

long long file_size(int i)
{
    return 1000LL + 7919LL * i;
}

CGI_view *listing_view()
{
    CGI_view *view = CGI_view_new();
    CGI_view_text(view, "title", "Files");
    CGI_view_begin_list(view, "files");
    for (int i = 0; i < file_count; i++) {
        CGI_view_begin_item(view);
        CGI_view_text(view, "name", file_name(i).c_str());
        CGI_view_integer(view, "size", file_size(i));
        CGI_view_end_item(view);
    }
    CGI_view_end_list(view);
    return view;
}

CGI_template *parsed(const std::string &text)
{
    char error[256];
    CGI_template *page = CGI_template_parse(text.data(), text.size(), error, sizeof error);
    if (page == nullptr)
        fprintf(stderr, "template_micro: %s\n", error);
    return page;
}

// The page's bytes, rendered once into a file.
std::string listing_bytes(const CGI_template *page, const CGI_view *view)
{
    std::string bytes;
    MemoryStdout memory;
    if (!memory.ok())
        return bytes;
    CGI_render(page, view);
    off_t size = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (pread(STDOUT_FILENO, &bytes[0], bytes.size(), 0) != size)
        bytes.clear();
    return bytes;
}

void BM_template_listing_1000(benchmark::State &state)
{
    CGI_template *page = parsed(listing_page);
    CGI_view *view = listing_view();
    size_t bytes = listing_bytes(page, view).size();
    {
        MemoryStdout memory;
        for (auto _ : state) {
            MemoryStdout::rewind();
            benchmark::DoNotOptimize(CGI_render(page, view));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    CGI_view_free(view);
    CGI_template_free(page);
}

void BM_template_listing_fwrite(benchmark::State &state)
{
    CGI_template *page = parsed(listing_page);
    CGI_view *view = listing_view();
    std::string bytes = listing_bytes(page, view);
    {
        MemoryStdout memory;
        for (auto _ : state) {
            MemoryStdout::rewind();
            size_t written = fwrite(bytes.data(), 1, bytes.size(), stdout);
            benchmark::DoNotOptimize(written);
            fflush(stdout);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    CGI_view_free(view);
    CGI_template_free(page);
}

// The page in the pieces a program writes it in by hand, each value
// already escaped: the template's text, split at its values, and the
// values as the template writes them.
std::vector<std::string> listing_pieces()
{
    const char *const row[] = {"<li><a class=\"file\" href=\"files.cgi?get=", "\">",
                               "</a> <span class=\"size\">", "</span> bytes</li>\n"};
    std::string text(listing_page);
    size_t rows = text.find("{{#files}}");
    size_t end = text.find("{{/files}}");
    std::vector<std::string> pieces;
    CGI_template *head = parsed(text.substr(0, rows));
    CGI_template *tail = parsed(text.substr(end + strlen("{{/files}}")));
    CGI_template *encoded = parsed("<a href=\"?q={{v}}\">");
    CGI_template *escaped = parsed("{{v}}");
    CGI_view *top = listing_view();
    pieces.push_back(listing_bytes(head, top));
    for (int i = 0; i < file_count; i++) {
        CGI_view *one = CGI_view_new();
        CGI_view_text(one, "v", file_name(i).c_str());
        std::string link = listing_bytes(encoded, one);
        pieces.push_back(row[0]);
        pieces.push_back(link.substr(strlen("<a href=\"?q="), link.size() - strlen("<a href=\"?q=\">")));
        pieces.push_back(row[1]);
        pieces.push_back(listing_bytes(escaped, one));
        pieces.push_back(row[2]);
        pieces.push_back(std::to_string(file_size(i)));
        pieces.push_back(row[3]);
        CGI_view_free(one);
    }
    pieces.push_back(listing_bytes(tail, top));
    CGI_view_free(top);
    for (CGI_template *t : {head, tail, encoded, escaped})
        CGI_template_free(t);
    return pieces;
}

// The same bytes as BM_template_listing_fwrite, one fwrite() a piece.
void BM_template_listing_fwrite_pieces(benchmark::State &state)
{
    std::vector<std::string> pieces = listing_pieces();
    std::string page;
    for (const std::string &piece : pieces)
        page += piece;
    CGI_template *whole = parsed(listing_page);
    CGI_view *view = listing_view();
    bool same = page == listing_bytes(whole, view);
    CGI_view_free(view);
    CGI_template_free(whole);
    if (!same) {
        state.SkipWithError("the pieces are not the rendered page");
        return;
    }
    size_t bytes = page.size();
    {
        MemoryStdout memory;
        for (auto _ : state) {
            MemoryStdout::rewind();
            for (const std::string &piece : pieces) {
                size_t written = fwrite(piece.data(), 1, piece.size(), stdout);
                benchmark::DoNotOptimize(written);
            }
            fflush(stdout);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// About 100 KB of a page's kinds of text: rows with values in text,
// attributes, URLs and sections, and a JSON island.
std::string large_template()
{
    std::string text = "<!DOCTYPE html>\n<html><head><title>{{title}}</title>"
                       "<script type=\"application/json\">{\"user\": {{user}}, \"n\": [1, 2]}</script>"
                       "</head><body>\n";
    while (text.size() < 100000) {
        text += "{{#rows}}<tr class=\"row\" data-id=\"{{id}}\"><td><a href=\"/files/{{path}}?v={{v}}#top\">"
                "{{name}}</a></td><td title='{{title}}'>{{size}} bytes</td>\n"
                "  {{^hidden}}<td><img src=\"/icons/{{icon}}.png\" alt=\"\"></td>{{/hidden}}\n"
                "<!-- a row of the listing, and what it shows -->\n{{/rows}}\n";
    }
    return text + "</body></html>\n";
}

void BM_template_parse_100k(benchmark::State &state)
{
    std::string text = large_template();
    for (auto _ : state) {
        CGI_template *page = parsed(text);
        benchmark::DoNotOptimize(page);
        CGI_template_free(page);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(BM_template_listing_1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_template_listing_fwrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_template_listing_fwrite_pieces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_template_parse_100k)->Unit(benchmark::kMicrosecond);
