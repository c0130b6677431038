// SPDX-License-Identifier: MIT
// CGI_save_form: the method and length rules, both form types, the parts of
// multipart bodies and their files, the bounds, and what a failure leaves.
// Every table of requests runs twice: with the body in memory, and with
// every body spooled, which must give the same results.
#include "support/cgi_fixture.h"
#include "support/spool_directory.h"

#include <stdint.h>

#include <string>
#include <vector>

namespace norvel_test {
namespace {

using namespace std::string_literals;

// The media type of an ordinary HTML form; the cases that change its case, add a charset or append
// a letter spell out their own type instead.
constexpr const char form[] = "application/x-www-form-urlencoded";
// The boundary matches the delimiters that part() and closing write, so a body built from them
// parses under this type. Cases with another boundary write their delimiters by hand.
constexpr const char multipart[] = "multipart/form-data; boundary=XyZ";

// A file as comparable values.
struct File {
    // The library's CGI_file holds pointers into its own store. This copy owns its strings, so it
    // can be compared with a table row and printed after the store is gone.
    std::string name;
    std::string filename;
    std::string content_type;
    // Filled by pointer and size, never as a C string, so that NUL bytes inside a file count in
    // the comparison.
    std::string data;
    // EXPECT_EQ on two vectors of File compares them element by element with this operator, so the
    // order of the files matters as well as their content.
    bool operator==(const File &other) const
    {
        return name == other.name && filename == other.filename &&
               content_type == other.content_type && data == other.data;
    }
};
// GoogleTest finds this overload by the argument's type. The data goes through PrintToString,
// which escapes the unprintable bytes that binary files hold.
void PrintTo(const File &file, std::ostream *out)
{
    *out << "{" << file.name << ", " << file.filename << ", " << file.content_type << ", "
         << ::testing::PrintToString(file.data) << "}";
}

// Reads the files of the latest load in index order. After a failed load the count must be zero,
// so the result is empty, as the failing rows expect.
std::vector<File> loaded_files()
{
    std::vector<File> files;
    for (int i = 0; i < CGI_number_of_files(); i++) {
        const CGI_file *file = CGI_get_file_at(i);
        // Each file's bytes are followed by a NUL.
        EXPECT_EQ(file->data[file->size], '\0');
        // The name, file name and type are read up to their first NUL, but the data is taken by
        // its size, which keeps embedded NULs.
        files.push_back(
            {file->name, file->filename, file->content_type, std::string(file->data, file->size)});
    }
    return files;
}

// A part of a body with the boundary XyZ: its header lines and its data.
std::string part(const std::string &headers, const std::string &data)
{
    // The first CR LF pair ends the last header line and the second is the empty line. The CR LF
    // after the data belongs to the next delimiter, so a part with data "1" must load as "1".
    return "--XyZ\r\n" + headers + "\r\n\r\n" + data + "\r\n";
}
std::string field(const std::string &name, const std::string &data)
{
    // The name goes between the quotes without escaping, so a name that holds a quote has to be
    // written with part() instead.
    return part("Content-Disposition: form-data; name=\"" + name + "\"", data);
}
// Nine bytes with its line end, which is why rows that leave exactly this text unread declare a
// length of "9".
const std::string closing = "--XyZ--\r\n";

// One request.  A null length is the body's own length.
struct FormCase {
    // Used as the trace text, so that a failure names its row in the table.
    const char *label;
    const char *method;
    const char *query;
    const char *content_type;
    // A std::string, since bodies may hold NULs; literals with a NUL inside need the s suffix, or
    // they would end there.
    std::string body;
    int status;
    // The expected parameters in order, the query's before the body's. A value of {} means a name
    // without "=", which differs from an empty value. A file's entry has its file name as the
    // value.
    std::vector<Pair> table;
    std::vector<File> files;
    // Text rather than a number, so that rows can send malformed lengths such as "+3", " 3" or
    // "3x".
    const char *content_length = nullptr;
    // Bytes placed on standard input after the body that the load must leave there. A row whose
    // body must not be read at all puts it here and leaves body empty.
    std::string unread = "";
};

class FormLoadTest : public CgiTest {
protected:
    // Both runs use the same rows, so a row cannot state a result that holds only in memory or
    // only when spooled. A failed ASSERT here returns from this function, not from the test that
    // called it.
    static void check(const std::vector<FormCase> &cases)
    {
        check_once(cases);
        SpoolDirectory spool;
        // The threshold of 0 sends even the shortest body to a file in the directory.
        ASSERT_EQ(CGI_set_spool(spool.path(), 0), CGI_SUCCESS);
        {
            // Without this a failure would not show which of the two runs it came from.
            SCOPED_TRACE("spooled");
            check_once(cases);
        }
        // The clean-up closes the last load's spool file.
        CGI_cleanup();
        // Spooling is a setting of the process, so it has to be turned off before the directory
        // object goes out of scope and later loads run.
        ASSERT_EQ(CGI_set_spool(nullptr, SIZE_MAX), CGI_SUCCESS);
        // A file can be unlinked and still be open, so an empty directory does not prove that the
        // descriptor was closed; the next line checks that separately.
        EXPECT_EQ(spool.entries(), std::vector<std::string>());
        EXPECT_EQ(spool.files_open(), 0);
    }

    // Each row starts with a clean-up and none follows the last row, so the last load is still in
    // place on return. check() relies on this to see that a clean-up closes a spool file.
    static void check_once(const std::vector<FormCase> &cases)
    {
        for (const FormCase &c : cases) {
            SCOPED_TRACE(c.label);
            CGI_cleanup();
            // Null and "" differ: null stands for the real size, so the body "a=234" gets "5",
            // while "" is sent as an empty length.
            std::string length =
                c.content_length ? c.content_length : std::to_string(c.body.size());
            request(c.method, c.query, length.c_str(), c.content_type);
            // The length counts the body only. With body "a=2" and unread "&b=3" it is "3"
            // although seven bytes are on standard input, which shows that the load stops at the
            // length.
            stdin_file(c.body + c.unread);
            EXPECT_EQ(CGI_save_form(), c.status);
            // A successful load without a query keeps an empty query string, but a failed one
            // keeps none at all, even when the request had a query.
            Text raw = c.status == CGI_SUCCESS ? Text(c.query ? c.query : "") : Text();
            expect_store(raw, c.table, c.unread);
            EXPECT_EQ(loaded_files(), c.files);
            // The count is also the first index out of range, so this must give null after every
            // row, including rows with no files.
            EXPECT_EQ(CGI_get_file_at(CGI_number_of_files()), nullptr);
        }
    }
};

TEST_F(FormLoadTest, MethodsAndTheQuery)
{
    // In "a=1\nb=2&&" the LF splits like "&", the empty text between the two "&" gives an entry
    // with an empty name and no value, and the end after the last "&" gives none: three entries in
    // all. Methods are matched by exact case, so "post" is refused.
    check({
        {"GET loads the query", "GET", "a=1&b=%41+c", nullptr, "", CGI_SUCCESS,
         {{"a", "1"}, {"b", "A c"}}, {}},
        {"HEAD too", "HEAD", "a", nullptr, "", CGI_SUCCESS, {{"a", {}}}, {}},
        {"a GET without a query", "GET", nullptr, nullptr, "", CGI_SUCCESS, {}, {}},
        {"an empty pair and a LF split as the other loads do", "GET", "a=1\nb=2&&", nullptr, "",
         CGI_SUCCESS, {{"a", "1"}, {"b", "2"}, {"", {}}}, {}},
        {"a GET leaves the body", "GET", "a=1", form, "", CGI_SUCCESS, {{"a", "1"}}, {}, "3",
         "b=2"},
        {"PUT", "PUT", "a=1", nullptr, "", CGI_ERR_METHOD, {}, {}},
        {"a method in lower case", "post", "a=1", nullptr, "", CGI_ERR_METHOD, {}, {}},
        {"no method", nullptr, "a=1", nullptr, "", CGI_ERR_METHOD, {}, {}},
    });
}

TEST_F(FormLoadTest, LengthRules)
{
    // Only digits are accepted: "003" reads three bytes and "00" reads none. 18446744073709551616
    // is 2^64, one more than a 64-bit size_t can hold. The form of the length is checked even for
    // a type whose body is not read. A short body fails the whole load, so the query's q=1 is
    // dropped too.
    check({
        {"no length: the query alone, the body unread", "POST", "q=1", form, "", CGI_SUCCESS,
         {{"q", "1"}}, {}, nullptr, "a=2"},
        {"an empty length", "POST", "q=1", form, "", CGI_SUCCESS, {{"q", "1"}}, {}, "", "a=2"},
        {"zero", "POST", "q=1", form, "", CGI_SUCCESS, {{"q", "1"}}, {}, "00", "a=2"},
        {"leading zeros", "POST", nullptr, form, "a=2", CGI_SUCCESS, {{"a", "2"}}, {}, "003"},
        {"a sign", "POST", "q=1", form, "", CGI_ERR_LENGTH_RANGE, {}, {}, "+3", "a=2"},
        {"a negative length", "POST", "q=1", form, "", CGI_ERR_LENGTH_RANGE, {}, {}, "-3", "a=2"},
        {"a blank", "POST", "q=1", form, "", CGI_ERR_LENGTH_RANGE, {}, {}, " 3", "a=2"},
        {"trailing text", "POST", "q=1", form, "", CGI_ERR_LENGTH_RANGE, {}, {}, "3x", "a=2"},
        {"beyond size_t", "POST", "q=1", form, "", CGI_ERR_LENGTH_RANGE, {}, {},
         "18446744073709551616", "a=2"},
        {"a bad length with a type left unread", "POST", "q=1", "text/plain", "",
         CGI_ERR_LENGTH_RANGE, {}, {}, "x", "a=2"},
        {"a short body", "POST", "q=1", form, "a=2", CGI_ERR_SHORT_BODY, {}, {}, "4"},
        {"bytes beyond the length stay", "POST", nullptr, form, "a=2", CGI_SUCCESS, {{"a", "2"}},
         {}, nullptr, "&b=3"},
    });
}

TEST_F(FormLoadTest, TheBodyLimit)
{
    // check() cleans up before each row, so these rows pass only if the limit survives a clean-up.
    CGI_set_body_limit(5);
    // "a=234" is five bytes and loads; a declared six is refused with the body still on standard
    // input. 18446744073709551615 fits a 64-bit size_t, so it is well formed and fails on the
    // limit, not on its form.
    check({
        {"at the limit", "POST", nullptr, form, "a=234", CGI_SUCCESS, {{"a", "234"}}, {}},
        {"above it, unread", "POST", "q=1", form, "", CGI_ERR_TOO_LARGE, {}, {}, "6", "a=2345"},
        {"above it, multipart", "POST", nullptr, multipart, "", CGI_ERR_TOO_LARGE, {}, {}, "6",
         "--XyZ--"},
        {"a type that is not read has no limit", "POST", "q=1", "text/plain", "", CGI_SUCCESS,
         {{"q", "1"}}, {}, "6", "a=2345"},
        {"a length beyond memory", "POST", nullptr, form, "", CGI_ERR_TOO_LARGE, {}, {},
         "18446744073709551615"},
    });
    CGI_cleanup();
    // The limit outlives the request; the default holds 64 MiB.
    request("POST", nullptr, "67108865", form);
    // The limit is still 5 here. No body is put on standard input, because the length alone is
    // enough to refuse the request.
    EXPECT_EQ(CGI_save_form(), CGI_ERR_TOO_LARGE);
    // 64 MiB is 67108864 bytes, one less than the declared length, so the next load tests the
    // exact edge. It also puts the default back for the tests that follow in this process.
    CGI_set_body_limit(67108864);
    EXPECT_EQ(CGI_save_form(), CGI_ERR_TOO_LARGE); // and the same limit set again
}

// A request that breaks two of the load's rules gets the status of the
// check made first, in the order norvel.h lists them: the method, the
// length's form, the multipart boundary, then the body limit.
TEST_F(FormLoadTest, TwoRulesBrokenAtOnce)
{
    // Low enough that the declared lengths of nine in the last two rows break the limit as well as
    // another rule.
    CGI_set_body_limit(5);
    // Each row expects the status of the earlier check, so swapping two neighbouring checks in the
    // load fails a row. The unread text shows that all of these checks come before the body is
    // read.
    check({
        {"a method it does not take and a bad length", "PUT", nullptr, "multipart/form-data", "",
         CGI_ERR_METHOD, {}, {}, "x", closing},
        {"a bad length and no boundary", "POST", nullptr, "multipart/form-data", "",
         CGI_ERR_LENGTH_RANGE, {}, {}, "x", closing},
        {"no boundary and a length above the limit", "POST", nullptr, "multipart/form-data", "",
         CGI_ERR_FORM, {}, {}, "9", closing},
        {"a bad length above the limit", "POST", nullptr, form, "", CGI_ERR_LENGTH_RANGE, {}, {},
         "+9", "a=2345678"},
    });
    // The limit outlives the test, so the default has to be restored.
    CGI_set_body_limit(67108864);
}

TEST_F(FormLoadTest, ALengthThatNoBlockCanHoldWithoutALimit)
{
    // With no limit, a length whose room for its NUL wraps to zero is still
    // refused before anything is read.
    CGI_set_body_limit(SIZE_MAX);
    // 18446744073709551615 plus one byte for the NUL is 0 in 64 bits, so a load that allocated the
    // sum unchecked would get a block far too small. The status is CGI_ERR_NO_MEMORY here, while
    // under a limit the same length gives CGI_ERR_TOO_LARGE.
    check({
        {"form-encoded", "POST", nullptr, form, "", CGI_ERR_NO_MEMORY, {}, {},
         "18446744073709551615", "a=2"},
        {"multipart", "POST", "q=1", multipart, "", CGI_ERR_NO_MEMORY, {}, {},
         "18446744073709551615", "--XyZ--"},
    });
    CGI_set_body_limit(67108864);
}

TEST_F(FormLoadTest, TypesAndTheUrlencodedBody)
{
    // The query and the body are decoded apart. After the query "a=%4" the body starts with "b", a
    // hex digit, so text run together would decode %4b to "K"; instead "%4" stays as it is. A NUL
    // ends the parameters of a body, but the bytes after it are still consumed.
    check({
        {"query first, then body", "POST", "q=1", form, "a=%41&b=+", CGI_SUCCESS,
         {{"q", "1"}, {"a", "A"}, {"b", " "}}, {}},
        {"the type's case and a charset", "POST", nullptr,
         " Application/X-WWW-Form-URLencoded ; charset=UTF-8", "a=1", CGI_SUCCESS, {{"a", "1"}},
         {}},
        {"the whole body, LF and all", "POST", nullptr, form, "a=1\nb=2&c=3\n", CGI_SUCCESS,
         {{"a", "1"}, {"b", "2"}}, {}},
        {"the body counts as far as a NUL", "POST", nullptr, form, "a=1&b\0&c=3"s, CGI_SUCCESS,
         {{"a", "1"}, {"b", {}}}, {}},
        {"a body that begins with a NUL", "POST", "q", form, "\0a=1"s, CGI_SUCCESS, {{"q", {}}},
         {}},
        {"an escape that the query's NUL ends", "POST", "a=%4", form, "b=%", CGI_SUCCESS,
         {{"a", "%4"}, {"b", "%"}}, {}},
        {"another type: the query, the body unread", "POST", "q=1", "text/plain", "", CGI_SUCCESS,
         {{"q", "1"}}, {}, "3", "a=1"},
        {"a type that only begins like the form type", "POST", "q=1",
         "application/x-www-form-urlencodedx", "", CGI_SUCCESS, {{"q", "1"}}, {}, "3", "a=1"},
        {"no type", "POST", "q=1", nullptr, "", CGI_SUCCESS, {{"q", "1"}}, {}, "3", "a=1"},
    });
}

// RFC 7578's example of a text field in a charset, with a file after it.
const std::string rfc_example =
    "--AaB03x\r\n"
    "content-disposition: form-data; name=\"field1\"\r\n"
    "content-type: text/plain;charset=windows-1250\r\n"
    "content-transfer-encoding: quoted-printable\r\n"
    "\r\n"
    "Joe owes =80100.\r\n"
    "--AaB03x\r\n"
    "content-disposition: form-data; name=\"pics\"; filename=\"file1.txt\"\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "...contents of file1.txt...\r\n"
    "--AaB03x--\r\n";

// Every line here comes close to the delimiter: "--Xy" is too short, "--XyZx" goes on, and
// "--XyZ-" has one dash of the closing two. The NULs at both ends show that the size, not a
// terminator, bounds the data.
const std::string binary = "\0\r\n--Xy\r\n--XyZx\r\n--XyZ-\r\n\r\n\xff\0"s;

TEST_F(FormLoadTest, MultipartBodies)
{
    // Seventy bytes is the longest boundary MIME allows; the malformed table tries 71.
    const std::string boundary70(70, 'b');
    // The types built with c_str() point into temporaries that live until this whole statement
    // ends, so the rows must stay inside the call. substr(7) cuts the "--XyZ\r\n" that field()
    // writes, since that row has already written it after the preamble. A backslash in a quoted
    // value is plain data, and a file input with an empty file name still counts as a file.
    check({
        {"the RFC's example", "POST", "q=1", "multipart/form-data; boundary=AaB03x", rfc_example,
         CGI_SUCCESS, {{"q", "1"}, {"field1", "Joe owes =80100."}, {"pics", "file1.txt"}},
         {{"pics", "file1.txt", "text/plain", "...contents of file1.txt..."}}},
        {"a quoted boundary, the type in upper case", "POST", nullptr,
         "Multipart/Form-Data; charset=x; BOUNDARY=\"a b:c\"",
         "--a b:c\r\nContent-Disposition: form-data; name=x\r\n\r\n1\r\n--a b:c--", CGI_SUCCESS,
         {{"x", "1"}}, {}},
        {"preamble and epilogue are ignored", "POST", nullptr, multipart,
         "preamble\r\n--XyZ\r\n" + field("a", "1").substr(7) +
             "--XyZ-- \t\r\nepilogue\r\n--XyZ\r\n",
         CGI_SUCCESS, {{"a", "1"}}, {}},
        {"blanks after a delimiter", "POST", nullptr, multipart,
         "--XyZ \t\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ--", CGI_SUCCESS,
         {{"a", "1"}}, {}},
        {"text as sent: no decoding, CR LF kept", "POST", nullptr, multipart,
         field("a b", "x+y%41\r\nz&=") + closing, CGI_SUCCESS, {{"a b", "x+y%41\r\nz&="}}, {}},
        {"an empty file input", "POST", nullptr, multipart,
         part("Content-Disposition: form-data; name=\"f\"; filename=\"\"\r\n"
              "Content-Type: application/octet-stream",
              "") + closing,
         CGI_SUCCESS, {{"f", ""}}, {{"f", "", "application/octet-stream", ""}}},
        {"binary data: NULs, CR LF, lines like the delimiter", "POST", nullptr, multipart,
         part("Content-Disposition: form-data; name=f; filename=b.bin\r\n"
              "Content-Type:  image/png ; x=1 ",
              binary) + closing,
         CGI_SUCCESS, {{"f", "b.bin"}}, {{"f", "b.bin", "image/png ; x=1", binary}}},
        {"no Content-Type: the default type", "POST", nullptr, multipart,
         part("Content-Disposition: form-data; name=f; filename=a", "1") + closing, CGI_SUCCESS,
         {{"f", "a"}}, {{"f", "a", "application/octet-stream", "1"}}},
        {"a second Content-Type is ignored", "POST", nullptr, multipart,
         part("Content-Disposition: form-data; name=f; filename=a\r\n"
              "Content-Type: text/plain\r\nContent-Type: image/png",
              "1") + closing,
         CGI_SUCCESS, {{"f", "a"}}, {{"f", "a", "text/plain", "1"}}},
        {"an empty Content-Type: the default type, a second one ignored", "POST", nullptr,
         multipart,
         part("Content-Disposition: form-data; name=f; filename=a\r\n"
              "Content-Type: \t \r\nContent-Type: image/png",
              "1") + closing,
         CGI_SUCCESS, {{"f", "a"}}, {{"f", "a", "application/octet-stream", "1"}}},
        {"several files under one name, among text fields", "POST", nullptr, multipart,
         field("t", "1") + part("Content-Disposition: form-data; name=m; filename=a", "A") +
             part("Content-Disposition: form-data; name=m; filename=b", "B") + field("t", "2") +
             closing,
         CGI_SUCCESS, {{"t", "1"}, {"m", "a"}, {"m", "b"}, {"t", "2"}},
         {{"m", "a", "application/octet-stream", "A"},
          {"m", "b", "application/octet-stream", "B"}}},
        {"names of headers and parameters in any case; other parameters pass", "POST", nullptr,
         multipart,
         part("CONTENT-DISPOSITION:form-data ;X=\"1\";  NAME = n\t; FileName=\"a\\\"", "1") +
             closing,
         CGI_SUCCESS, {{"n", "a\\"}}, {{"n", "a\\", "application/octet-stream", "1"}}},
        {"filename* alone makes no file", "POST", nullptr, multipart,
         part("Content-Disposition: form-data; name=a; filename*=UTF-8''x.txt", "1") + closing,
         CGI_SUCCESS, {{"a", "1"}}, {}},
        {"file names and values as sent", "POST", nullptr, multipart,
         part("Content-Disposition: form-data; name=\"%22\xc3\xa9\"; "
              "filename=\"a%22b \xe5\xad\x97\"",
              "1") + closing,
         CGI_SUCCESS, {{"%22\xc3\xa9", "a%22b \xe5\xad\x97"}},
         {{"%22\xc3\xa9", "a%22b \xe5\xad\x97", "application/octet-stream", "1"}}},
        {"a part whose empty line is also the delimiter's line end", "POST", nullptr, multipart,
         "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n--XyZ--", CGI_SUCCESS, {{"a", ""}},
         {}},
        {"only the closing delimiter: no parts", "POST", "q=1", multipart, "--XyZ--", CGI_SUCCESS,
         {{"q", "1"}}, {}},
        {"a boundary of 70 bytes", "POST", nullptr,
         ("multipart/form-data; boundary=" + boundary70).c_str(),
         "--" + boundary70 + "\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--" +
             boundary70 + "--",
         CGI_SUCCESS, {{"a", "1"}}, {}},
        {"bytes beyond the length stay", "POST", nullptr, multipart, field("a", "1") + "--XyZ--",
         CGI_SUCCESS, {{"a", "1"}}, {}, nullptr, "\r\nrest"},
    });
}

TEST_F(FormLoadTest, MalformedMultipartBodies)
{
    // A valid header line on its own, so that each row built on it fails only for what it adds.
    const std::string cd = "Content-Disposition: form-data; name=a";
    const std::string boundary71(71, 'b');
    // The rows about the boundary leave the body empty and list its bytes as unread, as the type
    // alone refuses them; for 71 bytes the length is 2 + 71 + 2 = 75. The rows after them do have
    // their body read, and nothing of it may reach the table or the files.
    check({
        // A type without a usable boundary is refused before the body is read.
        {"no boundary", "POST", "q=1", "multipart/form-data", "", CGI_ERR_FORM, {}, {}, "9",
         closing},
        {"an empty boundary", "POST", nullptr, "multipart/form-data; boundary=\"\"", "",
         CGI_ERR_FORM, {}, {}, "4", "----"},
        {"a boundary of 71 bytes", "POST", nullptr,
         ("multipart/form-data; boundary=" + boundary71).c_str(), "", CGI_ERR_FORM, {}, {}, "75",
         "--" + boundary71 + "--"},
        {"two boundaries", "POST", nullptr, "multipart/form-data; boundary=XyZ; boundary=b", "",
         CGI_ERR_FORM, {}, {}, "9", closing},
        {"a malformed parameter after the boundary", "POST", nullptr,
         "multipart/form-data; boundary=XyZ; x", "", CGI_ERR_FORM, {}, {}, "9", closing},
        {"a malformed parameter before the boundary", "POST", nullptr,
         "multipart/form-data; x; boundary=XyZ", "", CGI_ERR_FORM, {}, {}, "9", closing},
        {"no delimiter", "POST", nullptr, multipart, "a=1", CGI_ERR_FORM, {}, {}},
        {"a delimiter line that goes on is no delimiter", "POST", nullptr, multipart, "--XyZx--",
         CGI_ERR_FORM, {}, {}},
        {"no closing delimiter", "POST", nullptr, multipart, field("a", "1"), CGI_ERR_FORM, {}, {}},
        {"a closing delimiter that goes on", "POST", nullptr, multipart,
         field("a", "1") + "--XyZ--x", CGI_ERR_FORM, {}, {}},
        {"LF line ends", "POST", nullptr, multipart, "--XyZ\n" + cd + "\n\n1\n--XyZ--\n",
         CGI_ERR_FORM, {}, {}},
        {"no Content-Disposition", "POST", nullptr, multipart,
         part("Content-Type: text/plain", "1") + closing, CGI_ERR_FORM, {}, {}},
        {"no headers at all", "POST", nullptr, multipart, "--XyZ\r\n\r\n1\r\n--XyZ--", CGI_ERR_FORM,
         {}, {}},
        {"another disposition", "POST", nullptr, multipart,
         part("Content-Disposition: attachment; name=a", "1") + closing, CGI_ERR_FORM, {}, {}},
        {"no name", "POST", nullptr, multipart,
         part("Content-Disposition: form-data; filename=a", "1") + closing, CGI_ERR_FORM, {}, {}},
        {"the name twice", "POST", nullptr, multipart, part(cd + "; name=b", "1") + closing,
         CGI_ERR_FORM, {}, {}},
        {"two dispositions", "POST", nullptr, multipart, part(cd + "\r\n" + cd, "1") + closing,
         CGI_ERR_FORM, {}, {}},
        {"a quoted string that does not end", "POST", nullptr, multipart,
         part("Content-Disposition: form-data; name=\"a", "1") + closing, CGI_ERR_FORM, {}, {}},
        {"text after a quoted string", "POST", nullptr, multipart,
         part("Content-Disposition: form-data; name=\"a\"b", "1") + closing, CGI_ERR_FORM, {}, {}},
        {"a header line without a colon", "POST", nullptr, multipart,
         part(cd + "\r\nX-Note", "1") + closing, CGI_ERR_FORM, {}, {}},
        {"a folded header line", "POST", nullptr, multipart,
         part(cd + "\r\n ; filename=x", "1") + closing, CGI_ERR_FORM, {}, {}},
        {"a NUL in a header line", "POST", nullptr, multipart, part(cd + "\0b"s, "1") + closing,
         CGI_ERR_FORM, {}, {}},
        {"a bare LF in a header line", "POST", nullptr, multipart,
         part(cd + "\nX: 1", "1") + closing, CGI_ERR_FORM, {}, {}},
        {"a header block that never ends", "POST", nullptr, multipart, "--XyZ\r\n" + cd + "\r\n",
         CGI_ERR_FORM, {}, {}},
        {"a header block that runs into the next delimiter", "POST", nullptr, multipart,
         "--XyZ\r\n" + cd + "\r\n" + closing, CGI_ERR_FORM, {}, {}},
    });
}

TEST_F(FormLoadTest, Bounds)
{
    const std::string cd = "Content-Disposition: form-data; name=a";
    // Each line begins with its CR LF, so the text is appended to the disposition line: 1 + 63
    // makes the 64 header lines that are still accepted.
    std::string lines63;
    for (int i = 0; i < 63; i++)
        lines63 += "\r\nX: 1";
    // Parts with a name and empty data, to reach the bound on the number of parts with as few
    // bytes as possible.
    std::string many_parts;
    for (int i = 0; i < 65536; i++)
        many_parts += "--XyZ\r\nContent-Disposition: form-data; name=p\r\n\r\n\r\n";
    // The disposition line is 38 bytes and "; x=" is 4, so 16342 filler bytes make a line of
    // exactly 16384, and one more makes it too long.
    check({
        {"a header line of 16384 bytes", "POST", nullptr, multipart,
         part(cd + "; x=" + std::string(16384 - cd.size() - 4, 'x'), "1") + closing, CGI_SUCCESS,
         {{"a", "1"}}, {}},
        {"a header line of 16385 bytes", "POST", nullptr, multipart,
         part(cd + "; x=" + std::string(16385 - cd.size() - 4, 'x'), "1") + closing, CGI_ERR_FORM,
         {}, {}},
        {"64 header lines", "POST", nullptr, multipart, part(cd + lines63, "1") + closing,
         CGI_SUCCESS, {{"a", "1"}}, {}},
        {"65 header lines", "POST", nullptr, multipart,
         part(cd + lines63 + "\r\nX: 1", "1") + closing, CGI_ERR_FORM, {}, {}},
    });
    // The two large bodies are loaded directly instead of through check(), so they need their own
    // clean-up, and they run only in memory.
    CGI_cleanup();
    std::string body = many_parts + closing;
    request("POST", nullptr, std::to_string(body.size()).c_str(), multipart);
    stdin_file(body);
    EXPECT_EQ(CGI_save_form(), CGI_SUCCESS);
    EXPECT_EQ(CGI_number_of_parameters(), 65536);
    CGI_cleanup();
    // One more part makes 65537, the first count that is refused.
    body = many_parts + field("p", "") + closing;
    request("POST", nullptr, std::to_string(body.size()).c_str(), multipart);
    stdin_file(body);
    EXPECT_EQ(CGI_save_form(), CGI_ERR_FORM);
    // The 65536 good parts before the one too many must not stay in the table.
    EXPECT_EQ(CGI_number_of_parameters(), 0);
}

// The delimiter is found wherever it falls among the blocks that the scan
// tests at once, and a near miss (the delimiter's first and last bytes with
// others between) is data, in every position.
TEST_F(FormLoadTest, DelimitersAtEveryOffset)
{
    // Each step moves the delimiter after the file one byte further, so 80 sizes place it at every
    // offset of any block of up to 64 bytes.
    for (size_t size = 0; size < 80; size++) {
        SCOPED_TRACE(size);
        CGI_cleanup();
        std::string data;
        // Puts a CR at 3, 12, 21 and so on, and a Z at 7, 16, 25 and so on: the first and last
        // bytes of "\r\n--XyZ", spread through ordinary letters.
        for (size_t i = 0; i < size; i++)
            data += i % 9 == 3 ? '\r' : i % 9 == 7 ? 'Z' : static_cast<char>('a' + i % 26);
        // Two near misses right before the real delimiter: the first differs in its last byte, the
        // second lacks the "y".
        data += "\r\n--XyQ\r\n--XZ";
        // The text field grows with the same size, so the closing delimiter moves as well as the
        // one after the file.
        std::string body = part("Content-Disposition: form-data; name=f; filename=a", data) +
                           field("t", std::string(size, 'x')) + closing;
        request("POST", nullptr, std::to_string(body.size()).c_str(), multipart);
        stdin_file(body);
        ASSERT_EQ(CGI_save_form(), CGI_SUCCESS);
        // The parentheses keep the commas inside the braces from being taken as separate arguments
        // of the macro.
        ASSERT_EQ(loaded_files(),
                  (std::vector<File>{{"f", "a", "application/octet-stream", data}}));
        EXPECT_EQ(CGI_get_value("t"), std::string(size, 'x'));
    }
}

TEST_F(FormLoadTest, FileLookUps)
{
    std::string body = field("t", "1") +
                       part("Content-Disposition: form-data; name=m; filename=a", "A") +
                       part("Content-Disposition: form-data; name=m; filename=b", "B") + closing;
    request("POST", nullptr, std::to_string(body.size()).c_str(), multipart);
    stdin_file(body);
    ASSERT_EQ(CGI_save_form(), CGI_SUCCESS);
    EXPECT_EQ(CGI_number_of_files(), 2);
    // Compares pointers: of two files named "m" the look-up gives the first, and it is the same
    // record that the index gives.
    EXPECT_EQ(CGI_get_file("m"), CGI_get_file_at(0));
    // "t" exists as a parameter, but a text field is not a file, so this look-up gives null.
    EXPECT_EQ(CGI_get_file("t"), nullptr);
    EXPECT_EQ(CGI_get_file(nullptr), nullptr);
    EXPECT_EQ(CGI_get_file_at(-1), nullptr);
    EXPECT_STREQ(CGI_get_value("t"), "1");
    // Through the parameter table a file input yields its file name, here of the first "m", not
    // its bytes.
    EXPECT_STREQ(CGI_get_value("m"), "a");
    // The bytes are handed out where the table's strings lie: in one block.
    EXPECT_LT(CGI_get_value("t"), CGI_get_file_at(0)->data);
    EXPECT_LT(CGI_get_file_at(0)->data, CGI_get_file_at(1)->data);
    // After a clean-up the look-ups must give null, not records of the released load.
    CGI_cleanup();
    EXPECT_EQ(CGI_number_of_files(), 0);
    EXPECT_EQ(CGI_get_file("m"), nullptr);
    EXPECT_EQ(CGI_get_file_at(0), nullptr);
}

// A second load forgets the files, as it forgets the table; what it forgot
// stays readable.  (In a child, so that the forgotten blocks end with it.)
TEST_F(FormLoadTest, ASecondLoadForgetsTheFiles)
{
    std::string body = part("Content-Disposition: form-data; name=f; filename=a", "A") + closing;
    // The child reports by its exit status, since a failed expectation there would not be counted
    // in the parent. The numbers 1 to 4 tell which step went wrong.
    int status = in_child([&] {
        request("POST", "q=1", std::to_string(body.size()).c_str(), multipart);
        stdin_file(body);
        if (CGI_save_form() != CGI_SUCCESS)
            return 1;
        // Kept across the next load on purpose: the bytes behind it are read again once the
        // library no longer lists the file.
        const CGI_file *first = CGI_get_file_at(0);
        if (CGI_save_env() != CGI_SUCCESS || CGI_number_of_files() != 0 ||
            CGI_get_file("f") != nullptr)
            return 2;
        // The old file's data must still read "A" while the table already holds the query's "q".
        if (strcmp(first->data, "A") != 0 || strcmp(cgidata[0].name, "q") != 0)
            return 3;
        // A failed form load leaves nothing either.
        setenv("CONTENT_LENGTH", "x", 1);
        // The second load left one parameter and a query string, so zero and null show that the
        // failure cleared them and did not merely add nothing.
        if (CGI_save_form() != CGI_ERR_LENGTH_RANGE || CGI_number_of_parameters() != 0 ||
            CGI_get_query() != nullptr)
            return 4;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(FormLoadTest, APresetQueryMakesAGet)
{
    // The environment describes a POST with a three-byte body, which would load if the preset
    // query did not take its place.
    request("POST", "q=1", "3", form);
    stdin_file("a=1");
    CGI_set_query("x=%41");
    EXPECT_EQ(CGI_save_form(), CGI_SUCCESS);
    // The raw query keeps "%41" as it was set and only the table has the decoded "A". Neither the
    // environment's q=1 nor the body's a=1 is loaded, and the body stays on standard input.
    expect_store("x=%41", {{"x", "A"}}, "a=1");
}

} // namespace
} // namespace norvel_test
