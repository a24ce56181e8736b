#!/usr/bin/env bash
# Tries the program as a new user would: a fresh clone of this checkout, an
# empty home folder, ./run.sh under a virtual X display; saves an image of
# the first start as build/screenshots/first-start.png and ends the program
# with SIGTERM. Then gives the new database a user (with sqlite3, as the
# user form would) and starts again: build/screenshots/with-a-user.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/kyfirst.XXXXXX")"
trap 'rm -rf "$work"' EXIT

git clone -q "$root" "$work/clone"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
cmake -S "$root" -B "$root/build" -G Ninja -DKY_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build "$root/build" --target grabscreen > /dev/null
mkdir -p "$root/build/screenshots"

database="$work/home/Documents/Kyrona/Kyrona.kydb"
cat > "$work/session.sh" <<INNER
set -e
start() {
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
        "$work/clone/run.sh" >> "$work/run.log" 2>&1 &
    pid=\$!
    for i in \$(seq 1 600); do
        [ -e "$database" ] && break
        sleep 1
    done
    sleep 4
    "$root/build/tests/app/shell/grabscreen" "$root/build/screenshots/\$1"
    kill -TERM \$pid 2>/dev/null || true
    wait \$pid || true
}
start first-start.png
sqlite3 "$database" "insert into User (FirstName, LastName, Email, DOB, Sex, DateCreated,
    DateUpdated, DefaultChallengeLevel, BRecent, UserUuid, CloudStatus, TimeCorrection)
    values ('Ada', 'Test', 'ada@example.org', 0, 0, strftime('%s', 'now'),
    strftime('%s', 'now'), 1, 1, '5ea83b2d-dfbc-4c63-8158-d52b4986e61e', 0, 0)"
start with-a-user.png
INNER
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/session.sh"
echo "images: $root/build/screenshots/first-start.png, with-a-user.png"
tail -5 "$work/run.log"
