// SPDX-License-Identifier: MIT
// Fuzz target: CGI_find_value() and the checked getters, against plain
// models of what each accepts.
//
// Input layout:
//
//   byte 0    control bits
//               bits 0-3  the bounds of the long, double and text getters,
//                         from a small table
//               bit 4     the fields come as a multipart body (each value
//                         byte for byte) instead of a query (each value
//                         percent-encoded, so that a "%00" decodes to NUL)
//   then      name FF value FF name FF value ...  (at most 16 fields)
//
// The byte 0xFF separates the fields, so that names and values may hold
// NUL bytes.
//
// The choices of CGI_get_choice() are every field's value.  For every name
// of the input, CGI_find_value() must visit exactly that name's positions,
// and each getter must give what its model gives for the name's first
// value: CGI_ERR_MISSING for none or an empty one, CGI_ERR_INVALID for a
// value with a NUL byte or one of another kind, CGI_ERR_RANGE outside the
// bounds, and otherwise the value the model reads.
#include <errno.h>
#include <limits.h>
#include <math.h>

#include <string>
#include <vector>

#include "norvel.h"
#include "support/check.h"
#include "support/environment.h"
#include "support/memory_stdio.h"

namespace {

struct Field {
    std::string name;
    std::string value;
};

struct Bounds {
    long long_min, long_max;
    double double_min, double_max;
    size_t text_min, text_max;
};

constexpr Bounds bounds_table[16] = {
    {LONG_MIN, LONG_MAX, -HUGE_VAL, HUGE_VAL, 0, SIZE_MAX},
    {0, 100, 0, 1, 1, 8},
    {-5, 5, -1e300, 1e300, 2, 3},
    {1, 0, 1, 0, 5, 4},
    {LONG_MIN, 0, -1e-300, 1e-300, 0, 1},
    {0, LONG_MAX, 0, HUGE_VAL, 4, 4},
    {-1, -1, -0.0, 0.0, 0, 0},
    {LONG_MIN, LONG_MIN, NAN, 1, 1, 2},
    {LONG_MAX, LONG_MAX, 1, NAN, 0, 64},
    {10, 20, 1.5, 2.5, 3, 100},
    {-1000, 1000, -1e10, 1e10, 1, 1},
    {0, 9, 0, 9, 0, SIZE_MAX},
    {-9, 0, -9, 0, 0, 10},
    {5, 5, 5, 5, 5, 5},
    {LONG_MIN, LONG_MAX, 4.9e-324, 2.2250738585072014e-308, 0, 2},
    {-2, 2, -HUGE_VAL, 0, 1, 1000},
};

std::vector<Field> parse_fields(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts;
    if (size > 0)
        parts.emplace_back();
    for (size_t i = 0; i < size; i++) {
        if (data[i] != 0xFF)
            parts.back() += static_cast<char>(data[i]);
        else if (parts.size() < 32)
            parts.emplace_back();
    }
    std::vector<Field> fields;
    for (size_t i = 0; i < parts.size(); i += 2)
        fields.push_back({parts[i], i + 1 < parts.size() ? parts[i + 1] : ""});
    return fields;
}

std::string percent_encoded(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += '%';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string as_query(const std::vector<Field> &fields)
{
    std::string query;
    for (const Field &field : fields) {
        if (!query.empty())
            query += '&';
        query += percent_encoded(field.name) + "=" + percent_encoded(field.value);
    }
    return query;
}

// A multipart body of the fields; a name with a '"', CR, LF or NUL cannot
// be written, nor a value with the delimiter in it, and such a field is
// left out of FIELDS.
std::string as_multipart(std::vector<Field> *fields)
{
    std::string body;
    std::vector<Field> written;
    for (const Field &field : *fields) {
        if (field.name.find_first_of(std::string("\"\r\n\0", 4)) != std::string::npos ||
            field.value.find("--b") != std::string::npos)
            continue;
        body += "--b\r\nContent-Disposition: form-data; name=\"" + field.name + "\"\r\n\r\n" +
                field.value + "\r\n";
        written.push_back(field);
    }
    *fields = written;
    return body + "--b--\r\n";
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// An integer: a sign and digits; strtol() reads the number once the form
// is known, which it alone does not check (it takes blanks and stops early).
int model_long(const std::string &text, long *number)
{
    size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size())
        return CGI_ERR_INVALID;
    for (size_t i = start; i < text.size(); i++) {
        if (!is_digit(text[i]))
            return CGI_ERR_INVALID;
    }
    errno = 0;
    *number = strtol(text.c_str(), nullptr, 10);
    return errno == ERANGE ? int(CGI_ERR_RANGE) : int(CGI_SUCCESS);
}

// A decimal number, as a small state machine over the form
// [+-]?(D+(.D*)?|.D+)([eE][+-]?D+)?; strtod() in the "C" locale (the
// fuzzer's) reads it.
int model_double(const std::string &text, double *number)
{
    size_t i = 0;
    size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        i++;
    size_t integer = 0, fraction = 0;
    while (i < n && is_digit(text[i]))
        i++, integer++;
    if (i < n && text[i] == '.') {
        i++;
        while (i < n && is_digit(text[i]))
            i++, fraction++;
    }
    if (integer + fraction == 0)
        return CGI_ERR_INVALID;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        i++;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            i++;
        size_t exponent = 0;
        while (i < n && is_digit(text[i]))
            i++, exponent++;
        if (exponent == 0)
            return CGI_ERR_INVALID;
    }
    if (i != n)
        return CGI_ERR_INVALID;
    *number = strtod(text.c_str(), nullptr);
    return isfinite(*number) ? int(CGI_SUCCESS) : int(CGI_ERR_RANGE);
}

// Well-formed UTF-8 by decoding each code point and checking its value
// against the shortest form, the surrogates and U+10FFFF; then the control
// characters.
bool model_text(const std::string &text)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80                   ? 1
                        : lead >= 0xC0 && lead < 0xE0 ? 2
                        : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xF0 && lead < 0xF8 ? 4
                                                      : 0;
        if (length == 0 || i + length > text.size())
            return false;
        unsigned long cp = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; k++) {
            unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (c & 0x3F);
        }
        static const unsigned long shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < shortest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp <= 0x9F))
            return false;
        i += length;
    }
    return true;
}

void check_name(const std::vector<Field> &fields, const std::string &name, const Bounds &bounds,
                const std::vector<const char *> &choices)
{
    // Every position of NAME, in order.  Names are C strings: one decoded
    // from "%00" ends there, both in the table and as NAME.
    std::vector<int> positions;
    for (size_t i = 0; i < fields.size(); i++) {
        if (strcmp(fields[i].name.c_str(), name.c_str()) == 0)
            positions.push_back(static_cast<int>(i));
    }
    std::vector<int> found;
    char *value = nullptr;
    for (int i = CGI_find_value(name.c_str(), 0, &value); i >= 0;
         i = CGI_find_value(name.c_str(), i + 1, &value)) {
        FUZZ_CHECK(value == cgidata[i].value);
        found.push_back(i);
    }
    FUZZ_CHECK(found == positions);
    if (positions.empty())
        return;

    const std::string &text = fields[static_cast<size_t>(positions[0])].value;
    int missing = text.empty() ? int(CGI_ERR_MISSING) : 0;
    bool nul = text.find('\0') != std::string::npos;

    long l = 42;
    int status = CGI_get_long(name.c_str(), bounds.long_min, bounds.long_max, &l);
    long l_model = 0;
    int expected = missing ? missing : nul ? int(CGI_ERR_INVALID) : model_long(text, &l_model);
    if (expected == CGI_SUCCESS && (l_model < bounds.long_min || l_model > bounds.long_max))
        expected = CGI_ERR_RANGE;
    FUZZ_CHECK(status == expected);
    FUZZ_CHECK(status == CGI_SUCCESS ? l == l_model : l == 42);

    double d = 42;
    status = CGI_get_double(name.c_str(), bounds.double_min, bounds.double_max, &d);
    double d_model = 0;
    expected = missing ? missing : nul ? int(CGI_ERR_INVALID) : model_double(text, &d_model);
    if (expected == CGI_SUCCESS && !(d_model >= bounds.double_min && d_model <= bounds.double_max))
        expected = CGI_ERR_RANGE;
    FUZZ_CHECK(status == expected);
    FUZZ_CHECK(status == CGI_SUCCESS ? memcmp(&d, &d_model, sizeof d) == 0 : d == 42);

    int index = 42;
    status = CGI_get_choice(name.c_str(), choices.data(), static_cast<int>(choices.size()), &index);
    int index_model = -1;
    for (size_t i = 0; i < choices.size() && index_model < 0; i++) {
        if (text == choices[i])
            index_model = static_cast<int>(i);
    }
    expected = missing ? missing : nul || index_model < 0 ? int(CGI_ERR_INVALID) : int(CGI_SUCCESS);
    FUZZ_CHECK(status == expected);
    FUZZ_CHECK(status == CGI_SUCCESS ? index == index_model : index == 42);

    const char *t = nullptr;
    status = CGI_get_text(name.c_str(), bounds.text_min, bounds.text_max, &t);
    expected = missing                    ? missing
               : nul || !model_text(text) ? int(CGI_ERR_INVALID)
                                          : int(CGI_SUCCESS);
    if (expected == CGI_SUCCESS && (text.size() < bounds.text_min || text.size() > bounds.text_max))
        expected = CGI_ERR_RANGE;
    FUZZ_CHECK(status == expected);
    FUZZ_CHECK(status == CGI_SUCCESS ? t != nullptr && text == t : t == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t control = data[0];
    const Bounds &bounds = bounds_table[control & 15];
    std::vector<Field> fields = parse_fields(data + 1, size - 1);
    bool multipart = (control & 0x10) != 0;

    norvel_fuzz::Environment environment;
    std::string body;
    if (multipart) {
        body = as_multipart(&fields);
        environment.set("REQUEST_METHOD", "POST");
        environment.set("CONTENT_TYPE", "multipart/form-data; boundary=b");
        environment.set("CONTENT_LENGTH", std::to_string(body.size()));
    } else {
        environment.set("REQUEST_METHOD", "GET");
        environment.set("QUERY_STRING", as_query(fields));
    }
    environment.install();
    norvel_fuzz::feed_stdin(body);
    CGI_set_body_limit(1 << 20);
    FUZZ_CHECK(CGI_save_request() == CGI_SUCCESS);
    FUZZ_CHECK(CGI_number_of_parameters() == static_cast<int>(fields.size()));

    std::vector<const char *> choices;
    for (const Field &field : fields)
        choices.push_back(field.value.c_str());
    for (const Field &field : fields)
        check_name(fields, field.name, bounds, choices);
    check_name(fields, "absent\x01name", bounds, choices);

    CGI_cleanup();
    return 0;
}
