#!/usr/bin/env bash
# Makes the machine-wide presets folder that every user of the machine and every program of the
# library share: mode 1777, as /tmp is. Everyone may add presets; the sticky bit lets each user
# replace or delete only their own files, so nobody can swap another user's preset for one that
# sends that user's stream key to a server of their own. An existing folder without the sticky
# bit gains it.
set -euo pipefail
presets="${QRV_SYSTEM_SUPPORT_DIR:-/var/lib}/Quorvel/Streaming Presets"
# Through sudo only where this user may not do it: make the folder where the nearest existing
# folder is not writable, or change a folder this user does not own.
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  existing="$presets"
  while [ ! -e "$existing" ]; do existing="$(dirname "$existing")"; done
  if [ "$existing" = "$presets" ]; then
    [ -O "$presets" ] || sudo="sudo"
  else
    [ -w "$existing" ] || sudo="sudo"
  fi
fi
if [ ! -d "$presets" ]; then
  $sudo install -d -m 1777 "$presets"
elif [ ! -k "$presets" ]; then
  $sudo chmod +t "$presets"
fi
