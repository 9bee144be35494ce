#!/bin/sh
# Builds the libFuzzer targets in build-fuzz (clang, -DQUARNWELL_FUZZ=ON) and runs each one for
# a bounded time: scripts/fuzz.sh [seconds per target, default 60]. Each target fuzz_packet_X
# starts from the seeds in tests/fuzz/corpus/X; findings land in build-fuzz/findings/.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$build" -DQUARNWELL_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build"

mkdir -p "$build/findings"
status=0
for target in "$build"/bin/fuzz_*; do
    name=$(basename "$target")
    form=${name#fuzz_packet_}
    seeds="$root/tests/fuzz/corpus/$form"
    work="$build/corpus/$form"
    mkdir -p "$work"
    echo "== $name for $seconds s"
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/findings/$name-" -print_final_stats=1 "$work" "$seeds"; then
        echo "$name: finding written to $build/findings/" >&2
        status=1
    fi
done
exit $status
