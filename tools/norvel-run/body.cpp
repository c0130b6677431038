// SPDX-License-Identifier: MIT
#include "body.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

namespace norvel_run {
namespace {

// Appends what is left of FILE to CONTENTS, which is not cleared first; closing FILE is left to
// the caller.
bool read_stream(FILE *file, std::string &contents)
{
    char buffer[65536];
    size_t got;
    // fread returns 0 both at the end of the file and on a failure, so the ferror test after the
    // loop is what tells them apart.
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        contents.append(buffer, got);
    return ferror(file) == 0;
}

} // namespace

bool read_file(const std::string &name, std::string &contents, std::string &error)
{
    if (name == "-") {
        if (read_stream(stdin, contents))
            return true;
        error = std::string("cannot read standard input: ") + strerror(errno);
        return false;
    }
    FILE *file = fopen(name.c_str(), "rb");
    // A regular file's size is known: one allocation holds it.
    struct stat status;
    // The size only sets the reservation: for a pipe, or when fstat fails, the string grows as
    // read_stream appends.
    if (file != nullptr && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode))
        contents.reserve(static_cast<size_t>(status.st_size));
    bool read = file != nullptr && read_stream(file, contents);
    if (!read)
        error = "cannot read '" + name + "': " + strerror(errno);
    // Closed only once the message is made, since fclose may change the errno that strerror reads.
    if (file != nullptr)
        fclose(file);
    return read;
}

namespace {

void drop_line_breaks(std::string &text)
{
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
        text.end());
}

bool piece_of_body(const DataOption &option, std::string &piece, std::string &error)
{
    const std::string &argument = option.argument;
    // Under raw a leading '@' is plain text; the empty test must stand before argument[0].
    if (option.kind == DataOption::Kind::raw || argument.empty() || argument[0] != '@') {
        piece = argument;
        return true;
    }
    if (!read_file(argument.substr(1), piece, error))
        return false;
    if (option.kind == DataOption::Kind::data)
        drop_line_breaks(piece);
    return true;
}

} // namespace

bool build_body(const std::vector<DataOption> &data, std::string &body, std::string &error)
{
    body.clear();
    for (size_t i = 0; i < data.size(); i++) {
        std::string piece;
        if (!piece_of_body(data[i], piece, error))
            return false;
        // Goes by the index, not by whether BODY is empty, so an empty first piece still gets its
        // separator: "" and "a=1" make "&a=1".
        if (i == 0) {
            body = std::move(piece); // a large file is not copied again
            continue;
        }
        body += '&';
        body += piece;
    }
    return true;
}

} // namespace norvel_run
