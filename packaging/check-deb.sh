#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the Debian package from a build folder and checks it as a Debian
# maintainer would:
#   check-deb.sh CMAKE CPACK BUILD_DIR WORK_DIR CHECK_SCRIPT READELF MAINTAINER
# - the control data are the control file and md5sums only: no maintainer
#   scripts, no ldconfig trigger, no shlibs (the libraries are private);
# - Depends was worked out (dpkg-shlibdeps) and Maintainer is MAINTAINER;
# - every program and library in the package is hardened (check.cmake);
# - lintian reports no error and no warning.
# Exits 77 (skipped) when lintian is not installed.
set -eu

if ! command -v lintian >/dev/null 2>&1; then
  echo "lintian is not installed: the package is not checked"
  exit 77
fi

cmake=$1 cpack=$2 build=$3 work=$4 check=$5 readelf=$6 maintainer=$7

rm -rf "$work"
mkdir -p "$work"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "cpack failed"
  exit 1
fi
set -- "$work"/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "cpack made no single .deb in $work: $*"
  exit 1
fi
deb=$1
echo "made $deb"
status=0

control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||; /^$/d' | sort | tr '\n' ' ')
if [ "$control" != "control md5sums " ]; then
  echo "FAIL: the control data hold more than control and md5sums: $control"
  status=1
fi

depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libc6*) ;;
  *) echo "FAIL: Depends does not come from the programs: '$depends'"; status=1 ;;
esac
if [ "$(dpkg-deb -f "$deb" Maintainer)" != "$maintainer" ]; then
  echo "FAIL: Maintainer is '$(dpkg-deb -f "$deb" Maintainer)', not '$maintainer'"
  status=1
fi

dpkg-deb -x "$deb" "$work/root"
if ! "$cmake" -DCHECK=hardening -DREADELF="$readelf" -DTREE="$work/root" -P "$check"; then
  status=1
fi

# Every tag is printed (info and pedantic too, for the log); errors and
# warnings fail, and so does lintian failing to run.
lintian_status=0
lintian --fail-on error,warning --display-info --pedantic --no-tag-display-limit "$deb" \
  >"$work/lintian.log" 2>&1 || lintian_status=$?
cat "$work/lintian.log"
if [ $lintian_status -ne 0 ] || grep -E '^[EW]: ' "$work/lintian.log" >/dev/null; then
  echo "FAIL: lintian reports errors or warnings (status $lintian_status)"
  status=1
fi
exit $status
