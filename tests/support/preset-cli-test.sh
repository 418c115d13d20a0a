#!/usr/bin/env bash
# preset-cli-test.sh QRV_PRESET: the preset store end to end through the command line, inside
# with-keyring: secrets reach the keyring and never a file; a name cannot leave the folder;
# an export opens only with its password and brings its secrets back under a new identity; a
# keyring loaded locked from its file keeps a preset whole.
set -euo pipefail
T=$1
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
export QRV_SYSTEM_SUPPORT_DIR="$d/support"
presets="$d/support/Quorvel/Streaming Presets"
fail() { echo "FAIL: $*" >&2; exit 1; }
# The keyring's items of one account, whole (grep -q on a pipe would cut secret-tool short).
items() { secret-tool search --all account "$1" 2>/dev/null || true; }

"$T" save Acc rtmp://h/app SK-7731 --login user --password PW-7731
! grep -rq -e SK-7731 -e PW-7731 "$d" || fail "a secret reached a file"
python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],"rb")); assert "key" not in d and "password" not in d' \
    "$presets/Acc.plist" || fail "plistlib"
id=$("$T" id Acc)
[[ $(items "$id") == *"secret = SK-7731"* ]] || fail "stream key not in the keyring"
[[ $("$T" list) == *"Acc	$id"* ]] || fail "list"

! "$T" save ../evil rtmp://h/a k 2>/dev/null || fail "a name with a slash was saved"
test ! -e "$d/support/Quorvel/evil.plist" || fail "a file outside the folder"

mkdir "$d/out"
exported=$("$T" export Acc "export pw" "$d/out")
! grep -q -e SK-7731 -e PW-7731 "$exported" || fail "a secret in clear in the export"
! "$T" import "$exported" "wrong pw" 2>/dev/null || fail "a wrong password imported"
"$T" delete Acc
test ! -e "$presets/Acc.plist" || fail "the file stayed"
[[ $(items "$id") != *secret* ]] || fail "the secrets stayed"

"$T" import "$exported" "export pw"
newid=$("$T" id Acc)
test "$newid" != "$id" || fail "the export kept the identity"
[[ $(items "$newid") == *"secret = PW-7731"* ]] || fail "password not back"
[[ $(items "$newid") == *"secret = SK-7731"* ]] || fail "stream key not back"

# A login keyring loaded locked from its file shows its items only hashed: a delete must fail on
# the locked key, keeping it and the file, never take it for "no key".
"$T" save Kept rtmp://h/app SK-4410
keptid=$("$T" id Kept)
"$(dirname "$0")/keyring-locked-on-disk" || fail "no keyring locked on disk"
! "$T" delete Kept 2>/dev/null || fail "a delete on a locked keyring succeeded"
test -e "$presets/Kept.plist" || fail "the file went while its key stayed locked"
locked=$(secret-tool search --all service "com.quorvelmedia.Velloria.$keptid.streamKey" account "$keptid" 2>&1 || true)
[[ $locked == *"[/"* ]] || fail "the locked key went"
echo "preset CLI: ok"
