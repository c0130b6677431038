# SPDX-License-Identifier: MIT
# Sourced by every launcher and test that listens on a loopback TCP port:
# hands out ports that no other test can take at the same time, on the
# whole machine, whichever build tree or checkout it runs from.
#
# A port is reserved by an exclusive flock(1) on a file named after it in
# one directory that every test shares.  The lock belongs to the open file,
# so it lasts as long as any process holds that file open: the caller, and
# every server or responder it starts afterwards, which inherit the file.
# Reservation alone cannot stop a program outside the test suite from
# taking the port, so launchers still make sure that the server answering
# is theirs.
#
# Ports come from below the range the kernel hands outgoing connections
# (net.ipv4.ip_local_port_range), so that no client socket, of this test
# suite or of anything else, ever holds one of them by chance.

port_lock_directory() {
    # One fixed place, not under $TMPDIR: tests give the programs they start
    # a TMPDIR of their own (a spool directory, say), and every caller on
    # the machine must see the same locks.
    local directory=/tmp/norvel-test-ports
    if [ ! -d "$directory" ]; then
        mkdir -p "$directory" 2>/dev/null || true
        chmod 1777 "$directory" 2>/dev/null || true
    fi
    echo "$directory"
}

# The ports handed out: 20000 up to the first one the kernel may give an
# outgoing connection (32768 by default).
port_range() {
    local first=20000 last=32767 low _
    if read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null &&
        [ "$low" -gt $((first + 1000)) ]; then
        last=$((low - 1))
    fi
    echo "$first $last"
}

# reserve_port: sets reserved_port to a port that no other caller holds,
# and port_lock_fd to the descriptor that holds it; close that descriptor
# (release_port) to give the port back, or leave it to the processes that
# inherit it.  A port on which something already listens is passed over.
reserve_port() {
    local directory first last port fd _
    directory=$(port_lock_directory)
    read -r first last < <(port_range)
    for _ in $(seq 200); do
        port=$((first + (RANDOM * 32768 + RANDOM) % (last - first + 1)))
        (umask 0 && : >>"$directory/$port") 2>/dev/null || true
        exec {fd}<>"$directory/$port" || continue
        if flock -n "$fd"; then
            if ! port_answers_anywhere "$port"; then
                reserved_port=$port
                port_lock_fd=$fd
                return 0
            fi
        fi
        exec {fd}>&-
    done
    echo "${launcher:-reserve_port}: no port could be reserved in $first-$last" >&2
    return 1
}

release_port() {
    [ -z "${port_lock_fd:-}" ] || exec {port_lock_fd}>&-
    port_lock_fd=""
}

# Whether anything listens on port $1 of 127.0.0.1 or of the other
# loopback addresses the tests use.
port_answers_anywhere() {
    local host
    for host in 127.0.0.1 127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5; do
        (exec 3<>"/dev/tcp/$host/$1") 2>/dev/null && return 0
    done
    return 1
}
