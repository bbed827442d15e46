#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs the build into a staging folder whose prefix is then made
# read-only, as /usr is to a user, and runs the installed programs from
# there: settings and the log go to the XDG folders this test names, and the
# plug-ins are found in the installed folder.
#   installed_programs.sh BUILD_DIR PNG_FIXTURE
set -euo pipefail
build=$1
fixture=$2
work=$(mktemp -d /tmp/pavona-install-XXXXXX)
cleanup() { chmod -R u+w "$work" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# end_window PID NAME LOG: a window given 3 s to start is sent SIGTERM and
# must end by itself, within 10 s, with status 0.
end_window() {
  sleep 3
  kill -TERM "$1"
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && { kill -KILL "$1"; fail "$2 did not end on SIGTERM"; }
  wait "$1" || { cat "$3"; fail "$2: exit status"; }
}

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr/local >"$work/install.log" || {
  cat "$work/install.log"; fail "cmake --install"; }
prefix="$work/stage/usr/local"
for f in bin/MOSK bin/SifterPNG bin/ZOVIR bin/GLINT bin/VELA_ARC bin/KordoC \
         lib/pavona/libpavona_common.so lib/pavona/libKanso_Core.so lib/pavona/spi/qoi.spi \
         lib/pavona/pixia/samples/invert.so share/doc/pavona/README.md; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
chmod -R a-w "$prefix"
# What the prefix holds now; nothing may be added or changed below it.
prefix_listing() { (cd "$prefix" && find . -printf '%p %s %T@ %m\n' | sort); }
prefix_listing >"$work/prefix.before"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$work/pics"
cp "$fixture" "$work/pics/photo.png"

# The console tools run from the install, on its own libraries.
"$prefix/bin/ZOVIR" "$work/pics/photo.png" "$work/pics/z.png" -P16 >/dev/null || fail "ZOVIR"
[ -s "$work/pics/z.png" ] || fail "ZOVIR wrote nothing"
for tool in GLINT VELA_ARC KordoC; do
  "$prefix/bin/$tool" --help >/dev/null || fail "$tool --help"
done
# One version, printed by every program without a display.
version=$(sed -n 's/^#define PAVONA_VERSION "\(.*\)"$/\1/p' "$build/generated/common/version.h")
[ -n "$version" ] || fail "no project version in $build/generated/common/version.h"
for program in MOSK SifterPNG ZOVIR GLINT VELA_ARC KordoC; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$program" --version) ||
    fail "$program --version"
  [ "$out" = "$program $version" ] || fail "$program --version says '$out', not '$program $version'"
done

# The console tools read through the installed plug-ins too.
printf 'qoif\0\0\0\1\0\0\0\1\3\0\376\22\64\126\0\0\0\0\0\0\0\1' >"$work/pics/dot.qoi"
"$prefix/bin/ZOVIR" "$work/pics/dot.qoi" "$work/pics/dot.png" >/dev/null 2>"$work/zovir-qoi.err" || {
  cat "$work/zovir-qoi.err"; fail "ZOVIR did not read a QOI file through the installed plug-in"; }
[ -s "$work/pics/dot.png" ] || fail "ZOVIR made no PNG of the QOI file"

# SifterPNG reads its settings from the config folder and writes the log to
# the data folder; nothing lands beside the program.
mkdir -p "$XDG_CONFIG_HOME/pavona"
printf '[main]\r\nmake_log=1\r\nmain_ZOVIR=1\r\nmain_KordoC=1\r\nmain_OptiPNG=0\r\nmain_pngrewrite=0\r\n' \
  >"$XDG_CONFIG_HOME/pavona/SifterPNG2.ini"
"$prefix/bin/SifterPNG" --run "$work/pics/photo.png" >"$work/run.out" 2>"$work/run.err" || {
  cat "$work/run.err"; fail "SifterPNG --run"; }
[ -f "$work/pics/photo_SMC.png" ] || fail "SifterPNG made no photo_SMC.png (settings not read from $XDG_CONFIG_HOME)"
[ -f "$XDG_DATA_HOME/pavona/log.htm" ] || fail "no log in $XDG_DATA_HOME/pavona"
grep -q "log written to $XDG_DATA_HOME/pavona/log.htm" "$work/run.err" || fail "the log's place is not said"

# SifterPNG's window on SIGTERM closes as its own close does: its settings
# are written, to the config folder; pasted pictures default to the data
# folder, not the program's.
rm -f "$XDG_CONFIG_HOME/pavona/SifterPNG2.ini"
QT_QPA_PLATFORM=offscreen "$prefix/bin/SifterPNG" "$work/pics" >"$work/sifter.log" 2>&1 &
end_window $! "SifterPNG's window" "$work/sifter.log"
sini="$XDG_CONFIG_HOME/pavona/SifterPNG2.ini"
[ -f "$sini" ] || { cat "$work/sifter.log"; fail "SifterPNG's window wrote no settings on SIGTERM"; }
grep -q "^window_width=[1-9]" "$sini" || fail "the window's settings are not all in $sini"
tr -d '\r' <"$sini" | grep -qx "Clipboard_File_Folder=$XDG_DATA_HOME/pavona" ||
  { grep Clipboard "$sini"; fail "the clipboard folder is not the data folder"; }

# MOSK opens a QOI file through the installed plug-in, and on SIGTERM closes
# as its Close does, writing mosk.ini (with the file in its recent list) to
# the config folder.
QT_QPA_PLATFORM=offscreen "$prefix/bin/MOSK" "$work/pics/dot.qoi" >"$work/mosk.log" 2>&1 &
end_window $! MOSK "$work/mosk.log"
ini="$XDG_CONFIG_HOME/pavona/mosk.ini"
[ -f "$ini" ] || fail "no $ini"
grep -q "dot.qoi" "$ini" || { cat "$ini"; fail "the QOI file was not opened through the installed plug-in"; }
for f in mosk.ini SifterPNG2.ini log.htm; do
  [ ! -e "$prefix/bin/$f" ] || fail "$f written beside the installed program"
done
# The installed Pixia samples are found with the default settings.
grep -q "^pixia_plugin=.*/lib/pavona/pixia/\?" "$ini" || { grep pixia "$ini"; fail "MOSK's Pixia folder is not the install's"; }

# A user who is not root runs the programs from any folder with the same
# result, and neither writes anything under the prefix.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$work" "$work/stage" "$work/stage/usr"
  other="$work/other"
  mkdir -p "$other/home" "$other/pics"
  cp "$fixture" "$other/pics/photo.png"
  chown -R 65534:65534 "$other"
  as_user() { (cd "$other/pics" && exec setpriv --reuid=65534 --regid=65534 --clear-groups \
      env -i PATH=/usr/bin:/bin HOME="$other/home" "$@"); }
  as_user "$prefix/bin/ZOVIR" photo.png z.png -P16 || fail "ZOVIR as another user"
  as_user "$prefix/bin/SifterPNG" --run --log "$other/log.htm" photo.png >/dev/null 2>"$work/other.err" || {
    cat "$work/other.err"; fail "SifterPNG --run as another user"; }
  ls "$other/pics" | grep -q "^photo_S.*\.png$" || fail "SifterPNG --run made nothing as another user"
  # Started straight in the background (not through the function), so that
  # the signal below reaches MOSK itself.
  (cd "$other/pics" && exec setpriv --reuid=65534 --regid=65534 --clear-groups \
      env -i PATH=/usr/bin:/bin HOME="$other/home" QT_QPA_PLATFORM=offscreen "$prefix/bin/MOSK" photo.png) \
      >"$work/user-mosk.log" 2>&1 &
  end_window $! "MOSK as another user" "$work/user-mosk.log"
  [ -f "$other/home/.config/pavona/mosk.ini" ] || fail "MOSK as another user kept no settings in its home"
fi

prefix_listing >"$work/prefix.after"
diff "$work/prefix.before" "$work/prefix.after" >&2 || fail "something under the prefix changed"
echo "installed programs: settings, log and plug-ins in their places"
