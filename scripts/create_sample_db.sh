#!/usr/bin/env bash
# Creates the sample database with isql-fb on the embedded engine (no server).
#   scripts/create_sample_db.sh [path]     default: build/POS_ZEL.GDB
# An existing file is left as it is, so the script is safe to run again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
target=${1:-$here/../build/POS_ZEL.GDB}
mkdir -p "$(dirname "$target")"
target=$(cd "$(dirname "$target")" && pwd)/$(basename "$target")

if [ -e "$target" ]; then
    echo "$target exists; left as it is"
    exit 0
fi

isql=$(command -v isql-fb || echo /usr/lib/firebird/3.0/bin/isql)
# Built under a temporary name and moved into place at the end: an interrupted run leaves no
# half-filled file that a rerun would then keep.
partial="$target.partial.$$"
trap 'rm -f "$partial"' EXIT
{
    echo "CREATE DATABASE '$partial' USER 'SYSDBA' DEFAULT CHARACTER SET NONE;"
    cat "$here/sample_db.sql"
} | "$isql" -q -b -user SYSDBA
mv "$partial" "$target"
trap - EXIT
echo "created $target"
