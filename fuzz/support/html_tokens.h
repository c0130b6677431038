/* SPDX-License-Identifier: MIT */
// A strict model of HTML's tokenizer, for the template targets: it reads a
// rendered page into tokens, so that a page rendered with hostile values
// can be compared with the same page rendered with harmless ones.  Written
// from HTML's tokenizer states, apart from the library's own tracker.
#ifndef NORVEL_FUZZ_HTML_TOKENS_H
#define NORVEL_FUZZ_HTML_TOKENS_H

#include <string.h>

#include <string>
#include <vector>

namespace norvel_fuzz {

// One attribute as a tag wrote it, with the name in lower case. An attribute without "=" has an
// empty value, the same as one written with an empty value.
struct html_attribute {
    std::string name;
    std::string value; // character references left as written
};

// One token of the page. The name is empty for text, comments and doctypes; a raw_text token
// carries the name of the element that holds it. Attributes are kept for start tags alone.
struct html_token {
    // The order matters: page_shape() uses the kind as an index into its string of letters.
    enum kind_t { text, start_tag, end_tag, comment, doctype, raw_text } kind;
    std::string name;
    std::vector<html_attribute> attributes;
    std::string data; // of text, raw text and comments
};

// A single pass over the page: at_ only moves forward, and a non-empty raw_end_ switches tokens()
// from data() to raw(). The page is held by reference, so it must outlive the tokenizer.
class html_tokenizer {
public:
    explicit html_tokenizer(const std::string &page) : page_(page) {}

    // To be called once per object, since a second call would add another empty text token.
    std::vector<html_token> tokens()
    {
        while (at_ < page_.size()) {
            if (raw_end_.empty())
                data();
            else
                raw();
        }
        // The text after the last tag; an empty page therefore still gives one text token.
        flush_text();
        return tokens_;
    }

private:
    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    static bool alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
    // The range test is needed because setting the bit alone would change other characters too,
    // such as "@" into "`".
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

    // With FOLD only the page's side is lowered, so S must be in lower case. at_ must not be past
    // the end of the page, or the subtraction would wrap.
    bool starts(const char *s, bool fold = false) const
    {
        size_t n = strlen(s);
        if (page_.size() - at_ < n)
            return false;
        for (size_t i = 0; i < n; i++) {
            char c = page_[at_ + i];
            if ((fold ? lower(c) : c) != s[i])
                return false;
        }
        return true;
    }

    // The text since the last token, empty or not, so that a value that
    // writes nothing leaves the same tokens as one that writes text.
    void flush_text()
    {
        tokens_.push_back({html_token::text, "", {}, text_});
        text_.clear();
    }

    void data()
    {
        char c = page_[at_];
        // A "<" that ends the page, or that no tag or markup character follows (as in "a < b"), is
        // plain text.
        if (c != '<' || at_ + 1 == page_.size()) {
            text_ += c;
            at_++;
            return;
        }
        char next = page_[at_ + 1];
        if (alpha(next)) {
            flush_text();
            at_++;
            tag(false);
        } else if (next == '/' && at_ + 2 < page_.size() && alpha(page_[at_ + 2])) {
            flush_text();
            at_ += 2;
            tag(true);
        } else if (next == '/' && at_ + 2 < page_.size() && page_[at_ + 2] == '>') {
            // "</>" leaves no token and does not flush, so the text on both sides of it joins into
            // one token.
            at_ += 3;
        } else if (next == '!' || next == '?' || next == '/') {
            flush_text();
            at_ += 2;
            if (next == '!' && starts("--"))
                comment();
            else if (next == '!' && starts("doctype", true))
                until_gt(html_token::doctype);
            else
                until_gt(html_token::comment);
        } else {
            text_ += c;
            at_++;
        }
    }

    // Entered just after "<!", "<?" or "</". The data stops before the first ">", so "<!doctype
    // html>" gives "doctype html"; without a ">" it takes the rest of the page.
    void until_gt(html_token::kind_t kind)
    {
        size_t gt = page_.find('>', at_);
        size_t end = gt == std::string::npos ? page_.size() : gt;
        tokens_.push_back({kind, "", {}, page_.substr(at_, end - at_)});
        at_ = gt == std::string::npos ? end : gt + 1;
    }

    void comment()
    {
        at_ += 2;
        size_t begin = at_;
        // "<!-->" and "<!--->" end at once.
        if (starts(">") || starts("->")) {
            at_ += starts(">") ? 1 : 2;
            tokens_.push_back({html_token::comment, "", {}, ""});
            return;
        }
        for (; at_ < page_.size(); at_++) {
            if (starts("-->") || starts("--!>")) {
                tokens_.push_back({html_token::comment, "", {}, page_.substr(begin, at_ - begin)});
                at_ += starts("-->") ? 3 : 4;
                return;
            }
        }
        tokens_.push_back({html_token::comment, "", {}, page_.substr(begin)});
    }

    void tag(bool end)
    {
        html_token t{end ? html_token::end_tag : html_token::start_tag, "", {}, ""};
        while (at_ < page_.size() && !blank(page_[at_]) && page_[at_] != '/' && page_[at_] != '>')
            t.name += lower(page_[at_++]);
        attributes(t);
        // An end tag's attributes are still read, so that a ">" inside a quoted value does not end
        // the tag early, and then dropped.
        if (end)
            t.attributes.clear();
        tokens_.push_back(t);
        // Only a start tag can begin raw text, and its name is already in lower case for the
        // comparison.
        if (!end)
            enter_raw(t.name);
    }

    void attributes(html_token &t)
    {
        for (;;) {
            // A "/" between attributes counts as a blank, so "<br/>" and "<br>" give the same
            // token.
            while (at_ < page_.size() && (blank(page_[at_]) || page_[at_] == '/'))
                at_++;
            if (at_ >= page_.size())
                return;
            if (page_[at_] == '>') {
                at_++;
                return;
            }
            html_attribute a;
            a.name += lower(page_[at_++]); // "=" may begin a name
            while (at_ < page_.size() && !blank(page_[at_]) && page_[at_] != '/' &&
                   page_[at_] != '>' && page_[at_] != '=')
                a.name += lower(page_[at_++]);
            while (at_ < page_.size() && blank(page_[at_]))
                at_++;
            // Blanks may stand on both sides of "=": "a = b" is one attribute, while "a b" is two
            // with empty values.
            if (at_ < page_.size() && page_[at_] == '=') {
                at_++;
                while (at_ < page_.size() && blank(page_[at_]))
                    at_++;
                a.value = attribute_value();
            }
            t.attributes.push_back(a);
        }
    }

    std::string attribute_value()
    {
        if (at_ >= page_.size())
            return "";
        char quote = page_[at_];
        if (quote == '"' || quote == '\'') {
            // An unclosed quote takes the rest of the page as its value.
            size_t close = page_.find(quote, at_ + 1);
            size_t end = close == std::string::npos ? page_.size() : close;
            std::string value = page_.substr(at_ + 1, end - at_ - 1);
            at_ = close == std::string::npos ? end : close + 1;
            return value;
        }
        std::string value;
        // A "/" belongs to an unquoted value, so "href=/a/b" keeps both slashes.
        while (at_ < page_.size() && !blank(page_[at_]) && page_[at_] != '>')
            value += page_[at_++];
        return value;
    }

    void enter_raw(const std::string &name)
    {
        static const char *const raw[] = {"script", "style", "xmp", "iframe", "noembed",
                                          "noframes", "noscript", "title", "textarea",
                                          "plaintext"};
        for (const char *r : raw) {
            if (name == r)
                raw_end_ = "</" + name;
        }
    }

    void raw()
    {
        size_t begin = at_;
        for (; at_ < page_.size(); at_++) {
            // The name must end where the match does: "</scripts>" does not close a script,
            // "</SCRIPT >" does. Nothing closes plaintext.
            if (raw_end_ != "</plaintext" && starts(raw_end_.c_str(), true) &&
                (at_ + raw_end_.size() == page_.size() || blank(page_[at_ + raw_end_.size()]) ||
                 page_[at_ + raw_end_.size()] == '/' || page_[at_ + raw_end_.size()] == '>'))
                break;
        }
        // Pushed even when empty, like text, so that an empty script and a filled one have the
        // same shape. substr(2) drops the "</".
        tokens_.push_back({html_token::raw_text, raw_end_.substr(2), {}, page_.substr(begin, at_ - begin)});
        raw_end_.clear();
        // Stepping over "</" puts at_ on the name, where tag() expects it.
        if (at_ < page_.size()) {
            at_ += 2;
            tag(true);
        }
    }

    const std::string &page_;
    size_t at_ = 0;
    std::string text_;
    std::string raw_end_;
    std::vector<html_token> tokens_;
};

// The page's shape: each token's kind, tag and attribute names, but no text.
inline std::string page_shape(const std::vector<html_token> &tokens)
{
    std::string shape;
    for (const html_token &t : tokens) {
        // One letter per kind, in the enum's order. For example, "<p class=x>hi</p>" gives the
        // lines "T", "Sp class", "T", "Ep" and "T".
        shape += "TSECDR"[t.kind];
        shape += t.name;
        for (const html_attribute &a : t.attributes)
            shape += " " + a.name;
        // Names end at a blank, so neither the space nor the LF used as separators can be part of
        // one.
        shape += "\n";
    }
    return shape;
}

} // namespace norvel_fuzz

#endif
