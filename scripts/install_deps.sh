#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the program use. Does nothing
# when all of them are there already, so it is cheap to run again. Runs apt-get through sudo
# when not run as root.
set -euo pipefail

packages=(
    qt6-base-dev
    firebird3.0-server-core firebird3.0-utils firebird3.0-server firebird-dev libfbclient2
    libexpat1-dev zlib1g-dev
    cmake ninja-build g++
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi

# The Firebird server package would start its service while it is installed; the program
# and the tests need no running server (they use the embedded engine, and the server tests
# start a private one). A policy-rc.d that refuses keeps the install working also in a
# container or chroot without an init system. It is removed again afterwards.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
    "${as_root[@]}" chmod 755 "$policy"
    trap '"${as_root[@]}" rm -f "$policy"' EXIT
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    --no-install-recommends "${missing[@]}"
