#include "body.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace norvel_run {
namespace {

bool read_stream(FILE *file, std::string &contents)
{
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        contents.append(buffer, got);
    return ferror(file) == 0;
}

bool read_file(const std::string &name, std::string &contents, std::string &error)
{
    if (name == "-") {
        if (read_stream(stdin, contents))
            return true;
        error = std::string("cannot read standard input: ") + strerror(errno);
        return false;
    }
    FILE *file = fopen(name.c_str(), "rb");
    bool read = file != nullptr && read_stream(file, contents);
    if (!read)
        error = "cannot read '" + name + "': " + strerror(errno);
    if (file != nullptr)
        fclose(file);
    return read;
}

void drop_line_breaks(std::string &text)
{
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n')
            kept += c;
    }
    text.swap(kept);
}

bool piece_of_body(const DataOption &option, std::string &piece, std::string &error)
{
    const std::string &argument = option.argument;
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
        if (i > 0)
            body += '&';
        body += piece;
    }
    return true;
}

} // namespace norvel_run
