# Sourced by the load and fault scripts: start-lighttpd, made sure of.
#
# start-lighttpd waits until something answers on the port it chose; on a
# busy machine another server may already hold that port, and then ours
# fails to bind while the other one answers.  A document with a token of
# our own tells the two apart.

# start_checked_lighttpd STATEDIR PROGRAM...: starts the server, trying a
# new port until the one that answers is ours.
start_checked_lighttpd() {
    local state=$1 lib
    lib=$(cd "$(dirname "${BASH_SOURCE[0]}")/lib" && pwd)
    mkdir -p "$state/docroot"
    local token="norvel-$$-$RANDOM$RANDOM"
    echo "$token" >"$state/docroot/token.txt"
    local attempt response
    for attempt in 1 2 3 4 5; do
        "$lib/start-lighttpd" "$@" >/dev/null
        response=$(timeout 5 bash -c 'exec 4<>"/dev/tcp/127.0.0.1/$1"
            printf "GET /token.txt HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" >&4
            cat <&4' _ "$(cat "$state/port")" || true)
        if [[ $response == *"$token"* ]]; then
            return 0
        fi
        "$lib/stop-server" "$state"
    done
    echo "lighttpd: another server answered on every port tried" >&2
    return 1
}
