#!/usr/bin/env bash
# One private keyring per run: saving the secrets of presets (two items each) and reading them
# back fresh, the library against python3-secretstorage doing the same, at 100 and 2,000 items.
set -euo pipefail
cd "$(dirname "$0")/.."
for presets in 50 1000; do
    ours=$(tests/support/with-keyring build/bench/keyring_presets "$presets" 2>/dev/null)
    theirs=$(tests/support/with-keyring /usr/bin/python3 bench/keyring_secretstorage.py "$presets" 2>/dev/null)
    echo "$((presets * 2)) items: library save ${ours% *} ops/s, read ${ours#* } ops/s;" \
        "secretstorage save ${theirs% *} ops/s, read ${theirs#* } ops/s"
done
