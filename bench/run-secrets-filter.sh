#!/usr/bin/env bash
# The secrets filter's address masking on an address crafted to chain its logins (60 KB and
# 600 KB), against the older masking that repeated its passes until nothing changed; one run.
# The older form takes minutes on the larger address.
set -euo pipefail
cd "$(dirname "$0")/.."
B=${BUILD_DIR:-build}
"$B/bench/secrets_filter_bench"
