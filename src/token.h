// SPDX-License-Identifier: MIT
// Tokens (RFC 9110): header field names and request methods, on both sides
// of the library, the request's and the response's.
#ifndef NORVEL_SRC_TOKEN_H
#define NORVEL_SRC_TOKEN_H

namespace norvel {

// Whether C is a token character: a letter, a digit or one of
// ! # $ % & ' * + - . ^ _ ` | ~.
inline bool is_token_char(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
    }
}

// Whether TEXT is one or more token characters; false for a null TEXT.
inline bool is_token(const char *text)
{
    if (text == nullptr || *text == '\0')
        return false;
    for (; *text != '\0'; text++) {
        if (!is_token_char(static_cast<unsigned char>(*text)))
            return false;
    }
    return true;
}

} // namespace norvel

#endif
