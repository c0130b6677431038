// The parameter store: look-ups, the query preset and the clean-up.
#include "support/cgi_fixture.h"

#include <stdio.h>

namespace norvel_test {
namespace {

class StoreTest : public CgiTest {};

TEST_F(StoreTest, EmptyBeforeAnyLoad)
{
    EXPECT_EQ(CGI_number_of_parameters(), 0);
    EXPECT_EQ(cgidata, nullptr);
    EXPECT_EQ(CGI_get_value("a"), nullptr);
    EXPECT_EQ(CGI_get_query(), nullptr);
    char *name = const_cast<char *>("sentinel");
    char *value = name;
    EXPECT_EQ(CGI_get_name_value_pair(0, &name, &value), nullptr);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(value, nullptr);
}

TEST_F(StoreTest, CleanupFlushesStandardOutputFirst)
{
    std::string written = captured_stdout([] {
        fputs("unflushed", stdout);
        CGI_cleanup();
    });
    EXPECT_EQ(written, "unflushed");
}

} // namespace
} // namespace norvel_test
