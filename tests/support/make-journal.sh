#!/usr/bin/env bash
# make-journal.sh IN.export OUT.journal: builds a journal file from an export-format fixture with
# the real systemd-journal-remote, so journalctl reads it with --file. OUT must end in ".journal".
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 IN.export OUT.journal" >&2
    exit 2
fi
case "$2" in
*.journal) ;;
*)
    echo "$0: the output name must end in .journal" >&2
    exit 2
    ;;
esac
rm -f "$2"
/lib/systemd/systemd-journal-remote --output="$2" "$1" 2>/dev/null
