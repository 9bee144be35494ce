#!/bin/sh
# Stops the private Firebird server that fbserver_start.sh started in FOLDER, by its PID.
#   scripts/fbserver_stop.sh FOLDER
set -eu
pidfile=$1/firebird.pid
[ -f "$pidfile" ] || exit 0
pid=$(cat "$pidfile")
if kill "$pid" 2>/dev/null; then
    tries=0
    while kill -0 "$pid" 2>/dev/null; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            kill -9 "$pid" 2>/dev/null || true
            break
        fi
        sleep 0.1
    done
fi
rm -f "$pidfile"
