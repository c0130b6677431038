// SPDX-License-Identifier: MIT
// Fuzz target: CGI_file_label() of any file name.
//
// Input: the file name, up to its first NUL.
//
// Checks: the label is at most 255 bytes and not empty, valid UTF-8 without
// a control byte, a "/" or a backslash, and the same string each time the
// file is asked for; a name that is short, printable ASCII and has no
// separator, "%" or control byte is its own label.
#include "norvel.h"
#include "support/check.h"

namespace {

// Whether TEXT is UTF-8 as the Unicode standard defines it.
bool valid_utf8(const std::string &text)
{
    const unsigned char *at = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = at + text.size();
    while (at < end) {
        unsigned char lead = *at;
        size_t length = lead < 0x80   ? 1
                        : lead < 0xC2 ? 0
                        : lead < 0xE0 ? 2
                        : lead < 0xF0 ? 3
                        : lead < 0xF5 ? 4
                                      : 0;
        if (length == 0 || static_cast<size_t>(end - at) < length)
            return false;
        unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        for (size_t i = 1; i < length; i++) {
            if (at[i] < low || at[i] > high)
                return false;
            low = 0x80;
            high = 0xBF;
        }
        at += length;
    }
    return true;
}

bool plain(const std::string &name)
{
    if (name.empty() || name.size() > 255)
        return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c >= 0x7f || c == '/' || c == '\\' || c == '%')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string name = norvel_fuzz::leading_text(data, size);
    CGI_file file = {"f", name.c_str(), "application/octet-stream", "", 0};
    const char *label = CGI_file_label(&file);
    FUZZ_CHECK(label != nullptr);
    std::string text = label;
    FUZZ_CHECK(!text.empty() && text.size() <= 255);
    FUZZ_CHECK(valid_utf8(text));
    for (unsigned char c : text)
        FUZZ_CHECK(c >= 0x20 && c != 0x7f && c != '/' && c != '\\');
    FUZZ_CHECK(text == CGI_file_label(&file));
    if (plain(name))
        FUZZ_CHECK(text == name);
    CGI_cleanup();
    return 0;
}
