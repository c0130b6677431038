// SPDX-License-Identifier: MIT
// The connection set in the test's own process: a connection dropped while
// another descriptor still refers to its socket, as one handed over
// between workers does for a moment, is never reported again.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "fastcgi/connection_set.h"

namespace nf = norvel::fastcgi;

TEST(ConnectionSet, ADroppedConnectionWhoseSocketLivesOnIsNotReported)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // The copy that the worker handing the connection over still holds.
    int elsewhere = dup(pair[1]);
    ASSERT_GE(elsewhere, 0);
    nf::connection *conn = nf::add_connection(pair[1], 1000);
    ASSERT_NE(conn, nullptr);
    nf::drop_connection(conn);
    ASSERT_EQ(write(pair[0], "x", 1), 1);
    nf::wait_for_readiness_within(200);
    nf::connection *reported = nullptr;
    EXPECT_EQ(nf::next_in_batch(&reported), nf::source::none);
    EXPECT_EQ(reported, nullptr);
    nf::drop_every_connection();
    close(elsewhere);
    close(pair[0]);
}
