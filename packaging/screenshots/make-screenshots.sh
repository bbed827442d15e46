#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes MOSK.png and SifterPNG.png, the AppStream screenshots, from the
# installed programs (the package, so that their settings go to a scratch
# home, not beside the programs) on a virtual screen with a window manager:
#   xvfb-run -a -s "-screen 0 1280x900x24" sh packaging/screenshots/make-screenshots.sh
# Needs openbox, xdotool and imagemagick. The picture opened is one of the Kodak test
# photographs (tests/data/photos, free for any use). The PNGs are published at
# https://pavona.io/screenshots/, where the metainfo files point.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
photos="$here/../../tests/data/photos"
bin=${PAVONA_BIN:-/usr/bin}
export HOME=/tmp/home
mkdir -p "$HOME"
export LANG=C.UTF-8
# The pictures are listed from a short folder, as a user's would be.
site=/tmp/site
mkdir -p "$site"
cp "$photos"/kodim*_crop.png "$site/"

openbox >/dev/null 2>&1 &
wm=$!
sleep 2

shoot() { # name, window class, command...
  name=$1 class=$2
  shift 2
  "$@" >/dev/null 2>&1 &
  pid=$!
  sleep 6
  id=$(xdotool search --sync --onlyvisible --class "$class" | head -n 1)
  import -window "$id" -frame "$here/$name.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

shoot MOSK Pavona "$bin/MOSK" "$site/kodim23_crop.png" "$site/kodim03_crop.png"
shoot SifterPNG SifterPNG "$bin/SifterPNG" "$site"/kodim*_crop.png
kill "$wm"
rm -rf "$HOME" "$site"
