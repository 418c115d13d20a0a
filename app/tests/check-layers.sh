#!/usr/bin/env bash
# check-layers.sh [--self-test] [APP_DIR]
# Checks that no layer of the program includes a header of a layer above it or of a sibling:
#   program  →  presets, support  →  support-clients  →  shell
# with support/wizard/ on support/ (and reached as "wizard/…"). Quoted includes are resolved
# as the compiler does: the including file's folder first (so "../presets/X.h" lands in
# presets/), then the include folders of the layers. Names every offending line; exits 1 when
# there is one. --self-test copies APP_DIR, adds upward includes by hand and expects each to be
# caught.
set -euo pipefail

declare -A allowed=(
    [shell]="shell"
    [support-clients]="support-clients shell"
    [presets]="presets shell"
    [support]="support support-clients shell"
    [support/wizard]="support/wizard support support-clients shell"
    [program]="program presets support support/wizard support-clients shell"
)
layers=(shell support-clients presets support support/wizard program)

# The include folder of a layer: its own, except the wizard's, which is reached as "wizard/…".
include_dir() {
    [ "$1" = support/wizard ] && echo support || echo "$1"
}

# The layer of a path relative to the app folder; nothing outside the layers.
layer_of() {
    case "$1" in
    support/wizard/*) echo support/wizard ;;
    support-clients/*) echo support-clients ;;
    shell/* | presets/* | support/* | program/*) echo "${1%%/*}" ;;
    esac
}

# A path with its ".." and "." folded away (only those need the outside tool).
normalized() {
    case "$1" in
    *..* | */./*) realpath -m "$1" ;;
    *) echo "$1" ;;
    esac
}

# The layer holding the header a file of folder dir gets for include name, into $owner (nothing
# for a header outside the layers). Remembered per folder and name: headers are few.
declare -A owners=()
find_owner() {
    local app="$1" dir="$2" name="$3" path layer key="$2|$3"
    if [ -n "${owners[$key]+set}" ]; then
        owner="${owners[$key]}"
        return
    fi
    owner=""
    path="$(normalized "$app/$dir/$name")"
    if [ -f "$path" ] && [ "${path#"$app"/}" != "$path" ]; then
        owner="$(layer_of "${path#"$app"/}")"
    else
        for layer in "${layers[@]}"; do
            path="$(normalized "$app/$(include_dir "$layer")/$name")"
            if [ -f "$path" ]; then
                owner="$(layer_of "${path#"$app"/}")"
                break
            fi
        done
    fi
    owners[$key]="$owner"
}

check() {
    local app status=0 layer file dir name owner
    app="$(realpath "$1")"
    owners=()
    for layer in "${layers[@]}"; do
        [ -d "$app/$layer" ] || continue
        while IFS= read -r -d '' file; do
            dir="$(dirname "${file#"$app"/}")"
            while IFS= read -r name; do
                find_owner "$app" "$dir" "$name"
                if [ -n "$owner" ] && [[ " ${allowed[$layer]} " != *" $owner "* ]]; then
                    echo "${file#"$app"/}: includes \"$name\" of $owner/, which $layer/ may not use" >&2
                    status=1
                fi
            done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
        done < <(find "$app/$layer" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
    done
    return $status
}

self_test() {
    local app copy failures=0
    app="$(realpath "$1")"
    copy="$(mktemp -d "${TMPDIR:-/tmp}/check-layers.XXXXXX")"
    trap 'rm -rf "$copy"' RETURN
    check "$app" || { echo "self-test: the tree itself does not pass" >&2; return 1; }
    # Each case: the file that gains the include, the include, a word the report must name.
    local cases=(
        'shell/Bundle.h|#include "AppDelegate.h"|program/'
        'shell/Bundle.cpp|#include "../presets/PresetsArrayController.h"|presets/'
        'presets/PresetImages.cpp|#include "ContactSupportWindowController.h"|support/'
        'support/MainView.cpp|#include "../program/QuorvelApplication.h"|program/'
    )
    local row file line word out layer
    for row in "${cases[@]}"; do
        IFS='|' read -r file line word <<<"$row"
        rm -rf "$copy/app" && mkdir "$copy/app"
        for layer in shell support-clients presets support program; do
            [ ! -d "$app/$layer" ] || cp -r "$app/$layer" "$copy/app/"
        done
        printf '%s\n' "$line" >>"$copy/app/$file"
        if out="$(check "$copy/app" 2>&1)" || [[ "$out" != *"$file: includes"*"$word"* ]]; then
            echo "self-test: not caught: $line in $file (${out:-no report})" >&2
            failures=1
        fi
    done
    [ $failures = 0 ] && echo "self-test: every upward include was caught"
    return $failures
}

if [ "${1:-}" = --self-test ]; then
    self_test "${2:-$(dirname "$0")/..}"
else
    check "${1:-$(dirname "$0")/..}" && echo "layers: no upward include"
fi
