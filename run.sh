#!/usr/bin/env bash
# Builds the program (installing what is missing, as test.sh does) and starts
# it with the arguments given:
#
#   ./run.sh                 the newest recent database, or Kyrona.kydb
#   ./run.sh file.kydb       that database (a relative path means from here)
#
# KYRONA_VIRTUAL_DEVICE plugs in a virtual sensor, as for the tests.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DKY_BUILD_BENCHMARKS=OFF
cmake --build "$root/build" --parallel "$(nproc)" --target KyronaMac

exec "$root/build/app/KyronaMac" "$@"
