// SPDX-License-Identifier: MIT
// Fuzz target: a body that goes to the spool gives what the same body gives
// in memory.
//
// Input layout:
//
//   byte 0    the size of the pieces the delimiter scan is fed, 1 to 64
//   then      boundary NUL body
//
// The boundary is cut to 70 bytes, and made "b" when empty.  Checks: the
// scan of the body in pieces finds the delimiter lines that a plain search
// of the whole body finds; the parser given them cuts the body as it does on
// its own; and CGI_save_form() of the body as a multipart form, once in
// memory and once spooled, gives the same status, table and files.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export.h"
#include "intake/delimiter_scan.h"
#include "intake/multipart.h"
#include "support/check.h"
#include "support/environment.h"
#include "support/delimiter_model.h"
#include "support/memory_stdio.h"

namespace {

void check_scan(const std::string &body, const std::string &boundary, size_t piece)
{
    norvel::delimiter_scan scan;
    norvel::start_scan(&scan, {boundary.data(), boundary.size()});
    std::vector<char> buffer(norvel::delimiter_scan_room + piece);
    char *room = buffer.data() + norvel::delimiter_scan_room;
    for (size_t at = 0; at < body.size(); at += piece) {
        size_t size = std::min(piece, body.size() - at);
        memcpy(room, body.data() + at, size);
        FUZZ_CHECK(norvel::scan_piece(&scan, room, size));
    }
    FUZZ_CHECK(norvel::finish_scan(&scan));
    const norvel::delimiter_index &index = scan.index;
    FUZZ_CHECK(!index.overflow);
    FUZZ_CHECK(std::vector<size_t>(index.starts, index.starts + index.count) ==
               norvel_test::delimiter_lines(body, boundary));
    FUZZ_CHECK(norvel_test::parsed_parts(body, boundary, &index) ==
               norvel_test::parsed_parts(body, boundary, nullptr));
    free(index.starts);
}

// What a load left, as one text.
std::string loaded(int status)
{
    std::string text = std::to_string(status);
    for (int i = 0; i < CGI_number_of_parameters(); i++)
        text += '\0' + std::string(cgidata[i].name) + '\0' +
                (cgidata[i].value ? cgidata[i].value : "-");
    for (int i = 0; i < CGI_number_of_files(); i++) {
        const CGI_file *file = CGI_get_file_at(i);
        text += '\0' + std::string(file->name) + '\0' + file->filename + '\0' + file->content_type +
                '\0' + std::string(file->data, file->size);
        FUZZ_CHECK(file->data[file->size] == '\0');
    }
    return text;
}

// The spool directory of the run, made on first use and removed at exit
// (it is empty: spool files have no names).
std::string path;

void remove_spool_directory()
{
    rmdir(path.c_str());
}

const char *spool_directory()
{
    if (path.empty()) {
        const char *base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base ? base : "/tmp") + "/norvel-fuzz-spool-XXXXXX";
        FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr);
        path = pattern;
        atexit(remove_spool_directory);
    }
    return path.c_str();
}

std::string load_form(const std::string &body, const std::string &boundary, size_t threshold)
{
    norvel_fuzz::Environment environment;
    environment.set("REQUEST_METHOD", "POST");
    environment.set("CONTENT_TYPE", "multipart/form-data; boundary=\"" + boundary + "\"");
    environment.set("CONTENT_LENGTH", std::to_string(body.size()));
    environment.set("QUERY_STRING", "q=1");
    environment.install();
    norvel_fuzz::feed_stdin(body);
    FUZZ_CHECK(CGI_set_spool(spool_directory(), threshold) == CGI_SUCCESS);
    std::string result = loaded(CGI_save_form());
    CGI_cleanup();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t piece = 1 + (data[0] & 63);
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t nul = rest.find('\0');
    std::string boundary = rest.substr(0, std::min(nul, size_t{70}));
    std::string body = nul == std::string::npos ? "" : rest.substr(nul + 1);
    // A quoted boundary ends at a quote; keep what the type can carry.
    boundary.erase(std::remove(boundary.begin(), boundary.end(), '"'), boundary.end());
    if (boundary.empty())
        boundary = "b";

    check_scan(body, boundary, piece);
    std::string in_memory = load_form(body, boundary, SIZE_MAX);
    std::string spooled = load_form(body, boundary, 0);
    FUZZ_CHECK(in_memory == spooled);
    return 0;
}
