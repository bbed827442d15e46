#!/bin/bash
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

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr/local >"$work/install.log" || {
  cat "$work/install.log"; fail "cmake --install"; }
prefix="$work/stage/usr/local"
for f in bin/MOSK bin/SifterPNG bin/ZOVIR bin/GLINT bin/VELA_ARC bin/KordoC \
         lib/pavona/libpavona_common.so lib/pavona/libKanso_Core.so lib/pavona/spi/qoi.spi \
         lib/pavona/pixia/samples/invert.so share/doc/pavona/README.md; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
chmod -R a-w "$prefix"

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$HOME" "$work/pics"
cp "$fixture" "$work/pics/photo.png"

# The console tools run from the install, on its own libraries.
"$prefix/bin/ZOVIR" "$work/pics/photo.png" "$work/pics/z.png" -P16 >/dev/null || fail "ZOVIR"
[ -s "$work/pics/z.png" ] || fail "ZOVIR wrote nothing"
for tool in GLINT VELA_ARC KordoC; do
  "$prefix/bin/$tool" --help >/dev/null || fail "$tool --help"
done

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

# MOSK opens a QOI file through the installed plug-in, and on SIGTERM closes
# as its Close does, writing mosk.ini (with the file in its recent list) to
# the config folder.
printf 'qoif\0\0\0\1\0\0\0\1\3\0\376\22\64\126\0\0\0\0\0\0\0\1' >"$work/pics/dot.qoi"
QT_QPA_PLATFORM=offscreen "$prefix/bin/MOSK" "$work/pics/dot.qoi" >"$work/mosk.log" 2>&1 &
mosk=$!
sleep 3
kill -TERM "$mosk"
for _ in $(seq 100); do kill -0 "$mosk" 2>/dev/null || break; sleep 0.1; done
kill -0 "$mosk" 2>/dev/null && { kill -KILL "$mosk"; fail "MOSK did not end on SIGTERM"; }
wait "$mosk" || { cat "$work/mosk.log"; fail "MOSK exit status"; }
ini="$XDG_CONFIG_HOME/pavona/mosk.ini"
[ -f "$ini" ] || fail "no $ini"
grep -q "dot.qoi" "$ini" || { cat "$ini"; fail "the QOI file was not opened through the installed plug-in"; }
for f in mosk.ini SifterPNG2.ini log.htm; do
  [ ! -e "$prefix/bin/$f" ] || fail "$f written beside the installed program"
done
echo "installed programs: settings, log and plug-ins in their places"
