#!/usr/bin/env bash
# The support-desk client against curl on one in-process fake desk, one run: a 50 MB upload
# (ours streams the file, curl --data-binary reads it whole first) and a 20-page listing.
set -euo pipefail
cd "$(dirname "$0")/.."
export http_proxy= https_proxy= HTTP_PROXY= HTTPS_PROXY= all_proxy= ALL_PROXY=
build/bench/desk_bench
