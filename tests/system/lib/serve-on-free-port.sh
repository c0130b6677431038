# SPDX-License-Identifier: MIT
# Sourced by the start-* launchers: the part they share, which starts a
# server at a free loopback port and makes sure that the server answering
# there is the one it started.
#
# The launcher sets, before it calls serve_on_free_port:
#   launcher   its name, for messages
#   state      the state directory (absolute), which receives "port" and "pid"
#   docroot    the directory the server serves files from at /
#   url_path   the path of the URL printed, e.g. / or /cgi-bin/
#   logs       an array of the files where the server reports a failed bind
# and defines start_server PORT, which starts the server in the background
# and sets server_pid.  The server inherits the port's reservation (see
# ports.sh) and holds it until it ends.

source "$(dirname "${BASH_SOURCE[0]}")/ports.sh"

link_programs() { # DIRECTORY PROGRAM...: a link to each under its own name
    local directory=$1 program
    shift
    for program in "$@"; do
        ln -sfn "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")" \
            "$directory/$(basename "$program")"
    done
}

port_answers() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Whether the server answering on port $1 serves this run's token: another
# server that took the port first answers too, while ours fails to bind.
answers_as_ours() {
    local response
    response=$(timeout 5 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
        printf "GET /%s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" "$2" >&3
        cat <&3' _ "$1" "$token_file" 2>/dev/null || true)
    [[ $response == *"$token"* ]]
}

# serve_on_free_port [PORT]: starts the server at PORT, or at a port that
# ports.sh reserves for it.  If something outside the test suite holds
# that port all the same, the server fails to bind and the whole start is
# tried again on another port, with fresh logs.  Prints the URL.
serve_on_free_port() {
    local wanted=${1:-} attempt port log
    token="norvel-$$-$RANDOM$RANDOM"
    token_file=server-token.txt
    echo "$token" >"$docroot/$token_file"
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        if [ -n "$wanted" ]; then
            if [ "$attempt" -gt 1 ] || port_answers "$wanted"; then
                echo "$launcher: port $wanted is in use" >&2
                return 1
            fi
            port=$wanted
        else
            reserve_port || return 1
            port=$reserved_port
        fi
        # A failed attempt's complaint about the port is no fault of the run.
        for log in "${logs[@]}"; do
            : >"$log"
        done
        start_server "$port"
        release_port # the server holds the reservation now
        # Patient while the server lives: a loaded machine starts it slowly.
        local pid=$server_pid _
        for _ in $(seq 600); do
            kill -0 "$pid" 2>/dev/null || break
            if answers_as_ours "$port"; then
                echo "$port" >"$state/port"
                echo "$pid" >"$state/pid"
                echo "http://127.0.0.1:$port$url_path"
                return 0
            fi
            sleep 0.05
        done
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        if ! grep -q "Address already in use" "${logs[@]}" 2>/dev/null; then
            echo "$launcher: the server did not start:" >&2
            cat "${logs[@]}" >&2 2>/dev/null || true
            return 1
        fi
    done
    echo "$launcher: no free port found" >&2
    return 1
}
