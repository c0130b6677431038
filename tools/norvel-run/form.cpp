// SPDX-License-Identifier: MIT
#include "form.h"

#include <stdint.h>
#include <stdio.h>

#include "body.h"

namespace norvel_run {
namespace {

// One field of the form.
struct Part {
    std::string name;
    bool is_file = false;
    std::string filename;
    std::string type; // empty: none for a text field, a guess for a file
    std::string data;
};

// The media types that curl guesses from a file name's extension.
std::string guessed_type(const std::string &filename)
{
    static const char *const types[][2] = {
        {".gif", "image/gif"},       {".jpg", "image/jpeg"},    {".jpeg", "image/jpeg"},
        {".png", "image/png"},       {".svg", "image/svg+xml"}, {".txt", "text/plain"},
        {".htm", "text/html"},       {".html", "text/html"},    {".pdf", "application/pdf"},
        {".xml", "application/xml"},
    };
    for (const auto &type : types) {
        std::string extension = type[0];
        if (filename.size() >= extension.size() &&
            filename.compare(filename.size() - extension.size(), extension.size(), extension) == 0)
            return type[1];
    }
    return "application/octet-stream";
}

// The last segment of a path, as curl sends a file's name.
std::string base_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name or file name in a quoted string: '"', CR and LF are sent as %22,
// %0D and %0A, as curl and the browsers send them.
std::string quoted(const std::string &text)
{
    std::string result = "\"";
    for (char c : text) {
        if (c == '"')
            result += "%22";
        else if (c == '\r')
            result += "%0D";
        else if (c == '\n')
            result += "%0A";
        else
            result += c;
    }
    return result + "\"";
}

// Reads the ";type=" and ";filename=" that may follow a file's path.
void read_file_options(const std::string &spec, Part &part, std::string &path)
{
    size_t semicolon = spec.find(';');
    path = spec.substr(0, semicolon);
    while (semicolon != std::string::npos) {
        size_t next = spec.find(';', semicolon + 1);
        std::string option = spec.substr(
            semicolon + 1, next == std::string::npos ? std::string::npos : next - semicolon - 1);
        if (option.compare(0, 5, "type=") == 0)
            part.type = option.substr(5);
        else if (option.compare(0, 9, "filename=") == 0)
            part.filename = option.substr(9);
        semicolon = next;
    }
}

bool read_part(const std::string &field, Part &part, std::string &error)
{
    size_t equals = field.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = "-F wants NAME=VALUE, NAME=@FILE or NAME=<FILE, not '" + field + "'";
        return false;
    }
    part.name = field.substr(0, equals);
    std::string value = field.substr(equals + 1);
    if (value.empty() || (value[0] != '@' && value[0] != '<')) {
        part.data = value;
        return true;
    }
    std::string path;
    read_file_options(value.substr(1), part, path);
    if (!read_file(path, part.data, error))
        return false;
    if (value[0] == '@') {
        part.is_file = true;
        if (part.filename.empty())
            part.filename = path == "-" ? "" : base_name(path);
        if (part.type.empty())
            part.type = guessed_type(part.filename);
    }
    return true;
}

// A boundary that none of the parts holds: curl's 24 dashes and 16
// hexadecimal digits, here from a hash of the parts, so that a request is
// the same on every run.
std::string boundary_for(const std::vector<Part> &parts)
{
    uint64_t hash = 14695981039346656037ull;
    for (const Part &part : parts) {
        for (char c : part.data) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
    }
    for (;; hash = hash * 6364136223846793005ull + 1442695040888963407ull) {
        char digits[17];
        snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
        std::string boundary = std::string(24, '-') + digits;
        bool clear = true;
        for (const Part &part : parts)
            clear = clear && part.data.find(boundary) == std::string::npos;
        if (clear)
            return boundary;
    }
}

} // namespace

bool build_form(const std::vector<std::string> &fields, std::string &body,
                std::string &content_type, std::string &error)
{
    std::vector<Part> parts(fields.size());
    for (size_t i = 0; i < fields.size(); i++) {
        if (!read_part(fields[i], parts[i], error))
            return false;
    }
    std::string boundary = boundary_for(parts);
    body.clear();
    for (const Part &part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + quoted(part.name);
        if (part.is_file)
            body += "; filename=" + quoted(part.filename);
        body += "\r\n";
        if (!part.type.empty())
            body += "Content-Type: " + part.type + "\r\n";
        body += "\r\n" + part.data + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    content_type = "multipart/form-data; boundary=" + boundary;
    return true;
}

} // namespace norvel_run
