#!/usr/bin/env bash
# desk-cli-test.sh QRV_DESK FAKE_DESK: the support-desk client end to end through qrv-desk and the
# fake desk as a process, in both answer shapes: search, listing, upload (a file name with "&" and
# a blank), a new request and a reply; the desk's token never reaches the output.
set -euo pipefail
D=$1
export FAKE_DESK=$2
here=$(cd "$(dirname "$0")" && pwd)
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
export HOME="$d/home" XDG_CONFIG_HOME="$d/config" XDG_STATE_HOME="$d/state" XDG_DATA_HOME="$d/data"
mkdir -p "$HOME"
head -c 3000000 /dev/urandom >"$d/l&g s.zip"

# expect LINE-PATTERN COMMAND...: the command's output has a line matching the pattern (read
# whole first, so an early grep never cuts the client short).
expect() {
    local pattern=$1 out
    shift
    out=$("$@") || true
    grep -q -- "$pattern" <<<"$out" || { echo "no line '$pattern' from: $*" >&2; return 1; }
}

run() {
    expect "^userInfoRetrieved state=1 userID=1001 organizationID=501$" "$D" search "a+b@example.com"
    expect "^ticketListingRetrieved count=3$" "$D" list "a+b@example.com"
    expect "^filesUploadedWithToken ." "$D" upload "$1/l&g s.zip"
    expect "^ticketFieldsInfoRetrievedWithFieldUniqueID tf_263331 options=2$" "$D" fields
    expect "^zendeskTicketSentSuccessFullyWithTicketUniqueID 4001$" \
        "$D" create "a+b@example.com" "It stops" "Since \"Monday\""
    expect "^zendeskTicketUpdatedSuccessFullyWithTicketUniqueID 3101$" "$D" update 3101 "a+b@example.com" "More"
    expect "^internalNoteSent$" "$D" update 3101 "a+b@example.com" "Note" --internal
    # A client error on the reply: the failure text, and the exit status says so.
    ! "$D" update 9999 "a+b@example.com" "More" >"$1/out"
    grep -q "^updateTicketFailedErrorDescription We could not update" "$1/out"
    "$D" list "a+b@example.com" >>"$1/out"
    ! grep -q -- "$QRV_DESK_TOKEN" "$1/out"
}
export -f run expect
export D
for shape in documented part; do
    "$here/with-fake-desk" --shape "$shape" bash -c 'set -euo pipefail; run "$0"' "$d" ||
        { echo "FAILED: $shape" >&2; exit 1; }
done
echo "qrv-desk: both shapes pass"
