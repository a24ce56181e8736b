#!/usr/bin/env bash
# Tries the program as a new user would: a fresh clone of this checkout, an
# empty home folder, ./run.sh under a virtual X display; saves an image of
# the first start as build/screenshots/first-start.png and ends the program
# with SIGTERM.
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

cat > "$work/session.sh" <<INNER
set -e
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
    "$work/clone/run.sh" > "$work/run.log" 2>&1 &
pid=\$!
for i in \$(seq 1 600); do
    [ -e "$work/home/Documents/Kyrona/Kyrona.kydb" ] && break
    sleep 1
done
sleep 3
"$root/build/tests/app/shell/grabscreen" "$root/build/screenshots/first-start.png"
kill -TERM \$(pgrep -P \$pid || echo \$pid) 2>/dev/null || true
wait \$pid || true
INNER
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/session.sh"
echo "image: $root/build/screenshots/first-start.png"
tail -5 "$work/run.log"
