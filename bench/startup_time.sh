#!/bin/bash
# Start-up time of the desktop program: milliseconds from launch until its main window is mapped,
# on a virtual display with a fresh home directory. Needs Xvfb and xdotool.
#   xvfb-run -a bench/startup_time.sh build-ui/ui/telvanis [runs]
set -u
program=$1
runs=${2:-5}
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
for ((run = 1; run <= runs; run++)); do
    home=$(mktemp -d)
    start=$(date +%s%N)
    HOME=$home "$program" >/dev/null 2>&1 &
    pid=$!
    shown=""
    for ((i = 0; i < 2000; i++)); do
        if [ -n "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)" ]; then
            shown=$(date +%s%N)
            break
        fi
        sleep 0.005
    done
    if [ -n "$shown" ]; then
        echo "run $run: main window shown after $(((shown - start) / 1000000)) ms"
    else
        echo "run $run: no window within the wait"
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    rm -rf "$home"
done
