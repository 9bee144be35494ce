#!/bin/bash
# Starts a private Firebird server for tests that need a real login or a lost connection:
#   QUARNWELL_TEST_SYSDBA_PASSWORD=... scripts/fbserver_start.sh FOLDER PORT
# FOLDER (created if needed) receives copies of the machine's configuration and its own
# security database; the server listens on 127.0.0.1:PORT only and its PID goes to
# FOLDER/firebird.pid. The machine's own Firebird settings and passwords are never touched.
# The SYSDBA password comes from the environment so it shows in no process list.
set -eu
folder=$1
port=$2
password=${QUARNWELL_TEST_SYSDBA_PASSWORD:?set QUARNWELL_TEST_SYSDBA_PASSWORD}
conf=/etc/firebird/3.0
engine=/usr/lib/x86_64-linux-gnu/firebird/3.0

mkdir -p "$folder/lock"
folder=$(cd "$folder" && pwd)
cp "$conf"/*.conf "$folder/"
cp /var/lib/firebird/3.0/system/security3.fdb "$folder/security3.fdb"
cp "$engine/firebird.msg" "$folder/firebird.msg"

# Our settings replace the machine's lines of the same name.
sed -i -e '/^[[:space:]]*RemoteServicePort[[:space:]]*=/d' \
       -e '/^[[:space:]]*RemoteBindAddress[[:space:]]*=/d' \
       -e '/^[[:space:]]*SecurityDatabase[[:space:]]*=/d' \
       -e '/^[[:space:]]*ServerMode[[:space:]]*=/d' "$folder/firebird.conf"
cat >> "$folder/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $folder/security3.fdb
ServerMode = Super
CONF
sed -i -e "s|^security.db = .*|security.db = $folder/security3.fdb|" "$folder/databases.conf"

export FIREBIRD="$folder"
export FIREBIRD_LOCK="$folder/lock"
export FIREBIRD_MSG="$folder"

# The password is set on our copy, in the embedded engine, before the server holds the file.
isql-fb -q -b <<SQL >"$folder/isql.log" 2>&1
CONNECT '$folder/security3.fdb' USER 'SYSDBA';
CREATE OR ALTER USER SYSDBA PASSWORD '$password' USING PLUGIN Srp;
COMMIT;
SQL

/usr/sbin/firebird >"$folder/server.log" 2>&1 &
echo $! >"$folder/firebird.pid"

# Ready when the port answers.
tries=0
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$(cat "$folder/firebird.pid")" 2>/dev/null; then
        echo "Firebird server did not start on port $port" >&2
        cat "$folder/server.log" >&2
        exit 1
    fi
    sleep 0.1
done
