#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the web picture set that bench_web_kinds reads: five kinds of real
# PNG picture, 24 of each, taken from Debian 12 (bookworm) packages.
#
#   bench/fetch_web_set.sh DEST
#
# Each package is fetched with `apt-get download` into a temporary folder
# (no root needed) and unpacked there with `dpkg-deb -x`; nothing is
# installed. About 128 MB is downloaded in all.
#
#   DEST/icons        oxygen-icon-theme: the base icons, 16 to 256 px
#   DEST/clipart      pingus-data: the game's RGBA sprites with soft edges
#   DEST/screenshots  gnumeric-doc: the English manual's window screenshots
#   DEST/charts       python-pandas-doc: the plots and diagrams of the manual
#   DEST/photos       mate-backgrounds (nature/) and lomiri-wallpapers-16.04:
#                     photographs shipped as JPEG, converted to PNG with
#                     ImageMagick and scaled down so that the long side is at
#                     most 1024 px (a web size)
#
# Rules, in this order, for every kind: the package's candidate files sorted
# by path (LC_ALL=C); kept when the PNG is truecolour (colour type 2 or 6 in
# IHDR, i.e. not already palette or gray) and each side is 16 to 2048 px;
# the kind's own rule below; then 24 spread evenly over what is left, index
# floor(i * count / 24) for i = 0..23. Kind rules:
#   icons        colour type 6 (with alpha); the 8x8 icons fall out by size
#   clipart      colour type 6, at least 1% of the pixels fully transparent
#                and at least 1% partly transparent (antialiased edges)
#   screenshots  at least 300 px wide and 200 px high (no cropped widgets)
#   charts       at least 200 px on each side
#   photos       every JPEG in the two folders except umang_by_Abhishek_Mudgal
#                (a drawn colour gradient, not a photograph); the size rule
#                is checked on the converted PNG
#
# Each file is copied as DEST/KIND/NN_<basename>.png (NN from 01), and
# DEST/MANIFEST.txt lists kind, file, package, version and path inside the
# package for each. When DEST already holds a complete set (a MANIFEST with
# 120 entries) the script does nothing. Needs apt-get, dpkg-deb, od, perl
# and ImageMagick's convert; the package lists must be current (apt-get
# update).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DEST" >&2
  exit 2
fi
DEST=$1
PER_KIND=24
KINDS=(icons clipart screenshots charts photos)
export LC_ALL=C

manifest_entries() {
  grep -vc '^#' "$1" 2>/dev/null || true
}

if [ -f "$DEST/MANIFEST.txt" ] && [ "$(manifest_entries "$DEST/MANIFEST.txt")" -eq $((PER_KIND * ${#KINDS[@]})) ]; then
  echo "fetch_web_set: $DEST already holds the complete set"
  exit 0
fi

for tool in apt-get apt-cache dpkg-deb od convert perl; do
  if ! command -v "$tool" >/dev/null; then
    echo "fetch_web_set: $tool is needed (scripts/install-deps installs it)" >&2
    exit 1
  fi
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/pavona_web_set.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

declare -A VERSION ROOT

# Downloads a package into WORK and unpacks it into WORK/root-PACKAGE.
fetch() {
  local package=$1
  if [ -z "$(apt-cache policy "$package" 2>/dev/null | awk '/Candidate:/ && $2 != "(none)" {print $2}')" ]; then
    echo "fetch_web_set: apt does not know $package; run apt-get update first" >&2
    exit 1
  fi
  local size
  size=$(apt-cache show --no-all-versions "$package" | awk '/^Size:/ {printf "%.1f MB", $2 / 1e6; exit}')
  echo "fetch_web_set: downloading $package ($size)"
  (cd "$WORK" && apt-get download -q "$package")
  local deb
  deb=$(ls "$WORK/${package}"_*.deb)
  VERSION[$package]=$(dpkg-deb -f "$deb" Version)
  ROOT[$package]=$WORK/root-$package
  mkdir -p "${ROOT[$package]}"
  dpkg-deb -x "$deb" "${ROOT[$package]}"
  rm -f "$deb"
}

# Reads PNG paths on standard input and prints those that are truecolour
# (with "alpha": colour type 6; with "any": 2 or 6) and whose sides are
# from MIN_W and MIN_H up to 2048 px, as their IHDR says. (perl, which
# every Debian system has, reads the 26 header bytes of thousands of files
# in one process.)
png_filter() {
  perl -e '
    my ($need, $min_w, $min_h) = @ARGV;
    while (my $path = <STDIN>) {
      chomp $path;
      open(my $in, "<:raw", $path) or next;
      read($in, my $head, 26) == 26 or next;
      my ($signature, $name, $w, $h, $depth, $type) = unpack("a8 x4 a4 N N C C", $head);
      next unless $signature eq "\x89PNG\r\n\x1a\n" && $name eq "IHDR";
      next unless $type == 6 || ($need eq "any" && $type == 2);
      print "$path\n" if $w >= $min_w && $h >= $min_h && $w <= 2048 && $h <= 2048;
    }' "$@"
}

# True when at least 1% of the pixels are fully transparent and at least 1%
# partly transparent.
soft_alpha() {
  convert "$1" -alpha extract -depth 8 gray:- | od -An -v -tu1 |
    awk '{ for (i = 1; i <= NF; ++i) { ++n; if ($i == 0) ++clear; else if ($i < 255) ++soft } }
         END { exit !(n > 0 && clear * 100 >= n && soft * 100 >= n) }'
}

# Reads candidate lines on standard input, sorted, and prints PER_KIND of
# them spread evenly.
spread() {
  awk -v want="$PER_KIND" '{ c[NR - 1] = $0 }
    END {
      if (NR < want) { printf "only %d candidates, %d wanted\n", NR, want > "/dev/stderr"; exit 1 }
      for (i = 0; i < want; ++i) print c[int(i * NR / want)]
    }'
}

# Copies the chosen files of a kind into DEST/KIND and adds them to the
# manifest. Lines on standard input: PACKAGE PATH [PNG to copy instead].
place() {
  local kind=$1 n=0 package path source name
  mkdir -p "$DEST/$kind"
  while read -r package path source; do
    n=$((n + 1))
    name=$(printf '%02d_%s.png' "$n" "$(basename "${path%.*}")")
    cp "${source:-${ROOT[$package]}/$path}" "$DEST/$kind/$name"
    printf '%s\t%s\t%s\t%s\t%s\n' "$kind" "$kind/$name" "$package" "${VERSION[$package]}" "/$path" >>"$DEST/MANIFEST.new"
  done
  if [ "$n" -ne "$PER_KIND" ]; then
    echo "fetch_web_set: $kind has $n files, not $PER_KIND" >&2
    exit 1
  fi
  echo "fetch_web_set: $kind: $n files"
}

# Files under FOLDER of a package's root whose names match PATTERN, as
# paths relative to the root, sorted.
list_files() {
  local package=$1 folder=$2 pattern=$3
  (cd "${ROOT[$package]}" && find "$folder" -type f -name "$pattern" -size +25c | sort)
}

# The PNGs under FOLDER of a package that png_filter keeps (NEED MIN_W MIN_H).
candidates() {
  local package=$1 folder=$2
  shift 2
  list_files "$package" "$folder" '*.png' | (cd "${ROOT[$package]}" && png_filter "$@")
}

mkdir -p "$DEST"
for kind in "${KINDS[@]}"; do rm -rf "${DEST:?}/$kind"; done
rm -f "$DEST/MANIFEST.txt" "$DEST/MANIFEST.new"

# Icons.
fetch oxygen-icon-theme
candidates oxygen-icon-theme usr/share/icons/oxygen/base alpha 16 16 | spread | sed 's/^/oxygen-icon-theme /' | place icons

# Clip art and sprites.
fetch pingus-data
candidates pingus-data usr/share/games/pingus/data/images alpha 16 16 | while read -r p; do
  if soft_alpha "${ROOT[pingus-data]}/$p"; then echo "$p"; fi
done | spread | sed 's/^/pingus-data /' | place clipart

# Screenshots.
fetch gnumeric-doc
candidates gnumeric-doc usr/share/help/C/gnumeric/figures any 300 200 | spread | sed 's/^/gnumeric-doc /' | place screenshots

# Charts, plots and diagrams.
fetch python-pandas-doc
candidates python-pandas-doc usr/share/doc/python-pandas-doc/html/_images any 200 200 | spread | sed 's/^/python-pandas-doc /' | place charts

# Photographs: JPEG in the packages, so converted here. jpeg:size lets the
# decoder scale down while reading (ImageMagick's pixel cache limit stops
# full-size reads of the larger ones); -resize then gives the long side of
# at most 1024 px, PNG24 keeps it truecolour, -strip drops the metadata.
fetch mate-backgrounds
fetch lomiri-wallpapers-16.04
mkdir -p "$WORK/photos"
{
  list_files mate-backgrounds usr/share/backgrounds/mate/nature '*.jpg' | sed 's/^/mate-backgrounds /'
  list_files lomiri-wallpapers-16.04 usr/share/backgrounds '*.jpg' | grep -v '/umang_by_Abhishek_Mudgal\.jpg$' |
    sed 's/^/lomiri-wallpapers-16.04 /'
} | sort -k2 | while read -r package p; do
  png=$WORK/photos/$(basename "${p%.*}").png
  convert -define jpeg:size=2048x2048 "${ROOT[$package]}/$p" -auto-orient -resize '1024x1024>' -strip "PNG24:$png"
  if [ -n "$(echo "$png" | png_filter any 16 16)" ]; then echo "$package $p $png"; fi
done | spread | place photos

{
  echo "# Web picture set made by bench/fetch_web_set.sh from Debian 12 packages."
  echo "# kind	file	package	version	path in the package (photos: JPEG converted to PNG, long side <= 1024 px)"
  cat "$DEST/MANIFEST.new"
} >"$DEST/MANIFEST.txt"
rm -f "$DEST/MANIFEST.new"
echo "fetch_web_set: $(manifest_entries "$DEST/MANIFEST.txt") files in $DEST"
