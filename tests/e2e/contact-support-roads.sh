#!/usr/bin/env bash
# contact-support-roads.sh [BUILD_DIR]
# The contact-support window's roads end to end on a real display: a private session bus with
# the fake file manager, the fake B2 service as a process, Xvfb, and build/tests/contact_support_e2e
# clicking through the window (the support desk and a scripted B2 run inside it).
# Leaves in BUILD_DIR/e2e/contact-support: NN-step.png screenshots, upload-25.png and
# app-output.log ("OPENED <url>" from the program, "REVEALED <uri>" from the file manager).
# Then fetches the uploaded archive through its link and checks what it holds, and that the
# temporary folder ended empty.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
out="$build/e2e/contact-support"
source "$src/tests/support/e2e-home.sh"
e2e_home "$out"
mkdir -p "$out/harness"
log="$out/app-output.log"
: >"$log"
export TMPDIR="$out/harness" QRV_SOURCE_DIR="$src"
# A journal export that takes two seconds and finds nothing: the collecting sheet stays up.
printf '#!/bin/sh\nsleep 2\n' >"$out/harness/slow-journalctl"
chmod +x "$out/harness/slow-journalctl"
export QRV_E2E_JOURNAL="$out/harness/slow-journalctl"
export FAKE_FILEMANAGER1_LOG="$out/revealed.log" FAKE_B2="$build/tests/support/fake_b2"

# The program's temporary folder is its own, so that what it leaves there shows.
# Inside the bus and the fake B2: the program's run, then the archive fetched through its link.
inner='status=0
xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb TMPDIR="$2/tmp" "$1/tests/contact_support_e2e" || status=$?
link=$(sed -n "s/^LINK //p" "$2/program.log" | head -1)
if [ -n "$link" ]; then
    curl -sf "$link" -o "$2/fetched.zip" || echo "contact-support-roads: the link gave nothing" >&2
fi
exit $status'
status=0
dbus-run-session -- "$src/tests/support/with-fake-filemanager1" "$build/tests/support/fake_filemanager1" \
    "$src/tests/support/with-fake-b2" bash -c "$inner" e2e "$build" "$out" >"$out/program.log" 2>&1 || status=$?
cat "$out/program.log" >>"$log"
cat "$FAKE_FILEMANAGER1_LOG" >>"$log" 2>/dev/null || true
[ "$status" = 0 ] || { echo "contact-support-roads: the program's run failed ($status); see $log" >&2; exit 1; }

fail() { echo "contact-support-roads: $*" >&2; exit 1; }
grep -qE '^OPENED https://127\.0\.0\.1:[0-9]+/hc/en-us/requests/new\?tf_.*&az_06184841818336=http[^&]*$' "$log" ||
    fail "no new-request page with the form fields and the link last"
grep -qE '^REVEALED file:///.*\.zip$' "$log" || fail "the archive was not revealed"
[ -s "$out/fetched.zip" ] || fail "the uploaded archive could not be fetched"
listing=$(unzip -l "$out/fetched.zip")
for entry in SystemProfile.spx "dropped clip.mov" "panel notes.txt"; do
    grep -qF "$entry" <<<"$listing" || fail "the archive lacks $entry"
done
[ -z "$(ls -A "$out/tmp")" ] || fail "left in the temporary folder: $(ls -A "$out/tmp")"
if grep -q fake-secret- "$log"; then fail "a secret reached the output"; fi
ls "$out"/*start*.png "$out"/*warning*.png "$out"/*collecting*.png "$out"/*next-new-ticket*.png \
    "$out"/*next-collect*.png "$out"/upload-25.png >/dev/null
echo "contact-support-roads: passed"
