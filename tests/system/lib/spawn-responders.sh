# SPDX-License-Identifier: MIT
# Sourced by launchers that serve FastCGI responders they do not start
# themselves: each program is started by spawn-fcgi, one process each, and
# its PID is added to $state/more-pids, which stop-server reads.  Needs
# serve-on-free-port.sh (port_answers, and the reservations of ports.sh).

find_spawn_fcgi() {
    spawn_fcgi=$(command -v spawn-fcgi || true)
    [ -n "$spawn_fcgi" ] || [ ! -x /usr/bin/spawn-fcgi ] || spawn_fcgi=/usr/bin/spawn-fcgi
    if [ -z "$spawn_fcgi" ]; then
        echo "$launcher: spawn-fcgi is missing; on Debian: apt-get install spawn-fcgi" >&2
        exit 1
    fi
}

# Waits until a Unix socket or TCP port accepts connections, for as long
# as the process lives (up to half a minute, for a loaded machine).
wait_listening() { # ADDRESS PID
    local _
    for _ in $(seq 1500); do
        kill -0 "$2" 2>/dev/null || return 1
        case $1 in
            /*) [ -S "$1" ] && return 0 ;;
            *) port_answers "${1##*:}" && return 0 ;;
        esac
        sleep 0.02
    done
    return 1
}

# spawn_responder unix|tcp PROGRAM: starts PROGRAM in its own directory on
# a Unix socket in $state (open to every user, for servers whose workers
# run as another) or at a free loopback port, and sets responder_address
# to the socket's path or to 127.0.0.1:PORT.  The port is reserved for the
# responder (ports.sh), and another is tried if something outside the test
# suite holds it after all.
spawn_responder() {
    local kind=$1 program=$2 name listen attempt
    name=$(basename "$program")
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        if [ "$kind" = unix ]; then
            responder_address=$state/${name//[^A-Za-z0-9]/_}.sock
            listen=(-s "$responder_address" -M 0666)
        else
            reserve_port || exit 1
            local port=$reserved_port
            responder_address=127.0.0.1:$port
            listen=(-a 127.0.0.1 -p "$port")
        fi
        : >"$state/spawn.out"
        # -n: spawn-fcgi becomes the program, so that its PID is the program's.
        (cd "$(dirname "$program")" && exec "$spawn_fcgi" -n "${listen[@]}" -- "./$name") \
            </dev/null >>"$state/spawn.out" 2>&1 &
        local pid=$!
        release_port # the responder holds the reservation now
        if wait_listening "$responder_address" "$pid"; then
            echo "$pid" >>"$state/more-pids"
            cat "$state/spawn.out" >>"$state/helper.out"
            return 0
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        grep -q "Address already in use" "$state/spawn.out" || break
    done
    echo "$launcher: $name did not start as a responder:" >&2
    cat "$state/spawn.out" >&2
    exit 1
}
