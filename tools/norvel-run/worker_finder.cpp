// SPDX-License-Identifier: MIT
#include "worker_finder.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace norvel_run {
namespace {

// The inode of the socket at the other end of FD, asked of the kernel's
// socket diagnostics; 0 when it cannot be told.
unsigned peer_inode(int fd)
{
    // For a socket, st_ino is the socket's own inode number, which is the key the query below
    // looks it up by.
    struct stat about;
    if (fstat(fd, &about) != 0)
        return 0;
    int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0)
        return 0;
    struct {
        struct nlmsghdr header;
        struct unix_diag_req request;
    } question;
    memset(&question, 0, sizeof question);
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.request.sdiag_family = AF_UNIX;
    // Every socket state is accepted, and the all-ones cookie further down tells the kernel not to
    // check one, so the inode alone selects the socket.
    question.request.udiag_states = ~0U;
    question.request.udiag_ino = static_cast<unsigned>(about.st_ino);
    question.request.udiag_show = UDIAG_SHOW_PEER;
    question.request.udiag_cookie[0] = question.request.udiag_cookie[1] = ~0U;
    unsigned peer = 0;
    alignas(struct nlmsghdr) char answer[8192];
    // Stays -1 when the question could not be sent whole, so the loop below is skipped and the
    // result is 0.
    ssize_t got = -1;
    if (send(diag, &question, sizeof question, 0) == static_cast<ssize_t>(sizeof question))
        got = recv(diag, answer, sizeof answer, 0);
    close(diag);
    for (struct nlmsghdr *header = reinterpret_cast<struct nlmsghdr *>(answer);
         got > 0 && NLMSG_OK(header, static_cast<unsigned>(got));
         header = NLMSG_NEXT(header, got)) {
        // A refusal comes back as a message of another type, which leaves the peer at 0.
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
            break;
        auto *message = static_cast<struct unix_diag_msg *>(NLMSG_DATA(header));
        // What remains after the fixed part of the message is a run of attributes; RTA_NEXT lowers
        // this count as it steps through them.
        int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *message));
        for (struct rtattr *attribute = reinterpret_cast<struct rtattr *>(message + 1);
             RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
            if (attribute->rta_type == UNIX_DIAG_PEER &&
                RTA_PAYLOAD(attribute) >= sizeof(unsigned))
                memcpy(&peer, RTA_DATA(attribute), sizeof peer);
        }
    }
    return peer;
}

bool holds_socket(pid_t pid, const std::string &link)
{
    std::string directory = "/proc/" + std::to_string(pid) + "/fd";
    DIR *entries = opendir(directory.c_str());
    // A process that has ended, or whose descriptors may not be listed, counts as not holding the
    // socket.
    if (entries == nullptr)
        return false;
    bool found = false;
    while (struct dirent *entry = readdir(entries)) {
        char target[64];
        std::string path = directory + "/" + entry->d_name;
        ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        // readlink() adds no NUL, so the length bounds the comparison. For "." and "..", which are
        // not links, it returns -1 and they are passed over.
        if (length > 0 && link.compare(0, std::string::npos, target,
                                       static_cast<size_t>(length)) == 0) {
            found = true;
            break;
        }
    }
    closedir(entries);
    return found;
}

} // namespace

std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> children;
    // A process's main thread has the same ID as the process, hence PID twice in the path.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                     "/children");
    long child;
    // If the file could not be opened, the first read fails and the list stays empty.
    while (in >> child)
        children.push_back(static_cast<pid_t>(child));
    return children;
}

pid_t holder_of_peer(int fd, const std::vector<pid_t> &candidates)
{
    unsigned peer = peer_inode(fd);
    if (peer == 0)
        return -1;
    // This is the text a socket's entry under /proc links to, for example "socket:[4711]" for
    // inode 4711.
    std::string link = "socket:[" + std::to_string(peer) + "]";
    // When several candidates share the socket, as after a fork, the first in the list is
    // returned.
    for (pid_t pid : candidates) {
        if (holds_socket(pid, link))
            return pid;
    }
    return -1;
}

} // namespace norvel_run
