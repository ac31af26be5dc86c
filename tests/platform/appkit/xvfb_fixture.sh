#!/bin/sh
# Starts or stops the private X server of the x11 tests.
#   xvfb_fixture.sh start <folder>: Xvfb picks a free display itself (-displayfd), listens on no
#     TCP port, and its display name goes into <folder>/display, its process id into <folder>/pid.
#   xvfb_fixture.sh stop <folder>: ends that process by its id.
set -eu
action=$1
folder=$2
case "$action" in
start)
    mkdir -p "$folder"
    rm -f "$folder/display" "$folder/pid" "$folder/displayfd"
    mkfifo "$folder/displayfd"
    # -noreset: the server would otherwise restart, refusing connections, whenever the last
    # client of one test leaves before the next one connects.
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 +extension MIT-SHM \
        3>"$folder/displayfd" </dev/null >"$folder/xvfb.log" 2>&1 &
    echo $! >"$folder/pid"
    # The server writes its display number once it accepts connections.
    number=$(timeout 20 head -n 1 "$folder/displayfd") || true
    rm -f "$folder/displayfd"
    if [ -z "$number" ]; then
        kill "$(cat "$folder/pid")" 2>/dev/null || true
        echo "Xvfb did not start; see $folder/xvfb.log" >&2
        exit 1
    fi
    echo ":$number" >"$folder/display"
    ;;
stop)
    if [ -f "$folder/pid" ]; then
        kill "$(cat "$folder/pid")" 2>/dev/null || true
        rm -f "$folder/pid" "$folder/display"
    fi
    ;;
*)
    echo "usage: $0 start|stop <folder>" >&2
    exit 2
    ;;
esac
