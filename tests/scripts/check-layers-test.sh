#!/usr/bin/env bash
# The layer check passes on the tree as it is and fails on an include that runs
# up a layer (the user list including the document controller's header) and on
# two folders of one layer that include each other (the user form including
# the document window, which opens it).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp -r "$root/app" "$work/app"
cp "$root/scripts/app-layers.txt" "$work/scripts/"

python3 "$root/scripts/check-layers.py" --root "$work"

echo '#include "documentcontroller.h"' >>"$work/app/users/usermodel.cpp"
if out=$(python3 "$root/scripts/check-layers.py" --root "$work"); then
    echo "an include of a higher layer passed the check" >&2
    exit 1
fi
grep -F "app/users/usermodel.cpp" <<<"$out" |
    grep -qF "includes documentcontroller.h of layer 3 (document) from layer 1 (users)"
echo "the probe include was refused"

cp "$root/app/users/usermodel.cpp" "$work/app/users/usermodel.cpp"
python3 "$root/scripts/check-layers.py" --root "$work"
echo '#include "document.h"' >>"$work/app/users/userform.cpp"
if out=$(python3 "$root/scripts/check-layers.py" --root "$work"); then
    echo "a circle between two folders passed the check" >&2
    exit 1
fi
grep -qF "folders include each other in a circle: document:3, users:3" <<<"$out"
grep -qF "users:3 -> document:3: app/users/userform.cpp" <<<"$out"
echo "the probe circle was refused"
