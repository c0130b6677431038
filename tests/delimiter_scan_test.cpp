// SPDX-License-Identifier: MIT
// The delimiter scan that runs while a body streams into the spool: for
// bodies cut into pieces of every size, the lines it finds are those a scan
// of the whole body finds, and the parser given them cuts the body as it
// does on its own.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "export.h"
#include "intake/delimiter_scan.h"
#include "intake/multipart.h"
#include "support/delimiter_model.h"

namespace {

using norvel::delimiter_index;
using norvel::delimiter_scan;

const std::string boundary = "XyZ";

// The scan of BODY in pieces of PIECE bytes.
delimiter_index scanned(const std::string &body, size_t piece)
{
    delimiter_scan scan;
    norvel::start_scan(&scan, {boundary.data(), boundary.size()});
    std::vector<char> buffer(norvel::delimiter_scan_room + piece);
    for (size_t at = 0; at < body.size(); at += piece) {
        size_t size = std::min(piece, body.size() - at);
        memcpy(buffer.data() + norvel::delimiter_scan_room, body.data() + at, size);
        EXPECT_TRUE(norvel::scan_piece(&scan, buffer.data() + norvel::delimiter_scan_room, size));
    }
    EXPECT_TRUE(norvel::finish_scan(&scan));
    return scan.index;
}

std::vector<size_t> lines_of(const std::string &body)
{
    return norvel_test::delimiter_lines(body, boundary);
}

std::string parsed(const std::string &body, const delimiter_index *known)
{
    return norvel_test::parsed_parts(body, boundary, known);
}

TEST(DelimiterScan, PiecesOfEverySize)
{
    const std::string cd = "Content-Disposition: form-data; name=";
    const std::vector<std::string> bodies = {
        "--XyZ\r\n" + cd + "a\r\n\r\n1\r\n--XyZ--",
        "preamble\r\n--XyZ\r\n" + cd + "a\r\n\r\n1\r\n--XyZ \t \r\n" + cd +
            "b; filename=f\r\n\r\n\r\n--XyZx\r\n--XyZ-\r\n--XyZ \r\r\n--XyZ\r--XyZ\r\n\r\n"
            "--XyZ--  \r\nepilogue\r\n--XyZ\r\n",
        "\r\n--XyZ\r\n" + cd + "a\r\n\r\n\r\n--XyZ\r\n--XyZ\r\n" + cd + "b\r\n\r\nx\r\n--XyZ--",
        "--XyZ\r\n" + cd + "a\r\n\r\n1\r\n--XyZ--\t",
        "--XyZ\r\n" + cd + "a\r\n\r\n1\r\n--XyZ-",
        "--XyZ\r\n" + cd + "a\r\n\r\n1\r\n--XyZ  ",
        "--XyZ\r\n" + cd + "a\r\n\r\n1\r\n--XyZ\r",
        "\r\n--XyZ--",
        "--XyZ\r\n" + cd + "a\r\n\r\n" + std::string(300, '-') + "\r\n--XyZ--\r\n",
    };
    size_t lines = 0;
    for (const std::string &body : bodies) {
        SCOPED_TRACE(body);
        std::vector<size_t> expected = lines_of(body);
        lines += expected.size();
        std::string whole = parsed(body, nullptr);
        for (size_t piece = 1; piece <= body.size() + 1; piece++) {
            SCOPED_TRACE(piece);
            delimiter_index index = scanned(body, piece);
            EXPECT_FALSE(index.overflow);
            EXPECT_EQ(std::vector<size_t>(index.starts, index.starts + index.count), expected);
            EXPECT_EQ(parsed(body, &index), whole);
            free(index.starts);
        }
    }
    EXPECT_EQ(lines, 11u);
}

// More delimiter lines than a body within the bounds can have mark the
// index, and the parser refuses the body, as it does a body of too many
// parts on its own.
TEST(DelimiterScan, TheBoundOnLines)
{
    std::string part = "\r\n--XyZ\r\nContent-Disposition: form-data; name=p\r\n\r\n";
    std::string within;
    for (size_t i = 0; i < norvel::max_form_parts; i++)
        within += part;
    within += "\r\n--XyZ--";
    // One part too many the parser refuses itself; the index marks the
    // body where one more line would not fit.
    std::string one_more = part + within;
    std::string beyond = part + part + within;
    delimiter_index index = scanned(within, 65536);
    EXPECT_FALSE(index.overflow);
    EXPECT_EQ(parsed(within, &index), parsed(within, nullptr));
    EXPECT_EQ(parsed(within, &index).substr(0, 2), std::string("0\0", 2));
    free(index.starts);
    index = scanned(one_more, 65536);
    EXPECT_FALSE(index.overflow);
    EXPECT_EQ(parsed(one_more, &index), std::to_string(CGI_ERR_FORM));
    free(index.starts);
    index = scanned(beyond, 65536);
    EXPECT_TRUE(index.overflow);
    EXPECT_EQ(parsed(beyond, &index), std::to_string(CGI_ERR_FORM));
    EXPECT_EQ(parsed(beyond, nullptr), std::to_string(CGI_ERR_FORM));
    free(index.starts);
}

} // namespace
