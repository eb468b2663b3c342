#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shows the Debian package that `make package` built to lintian and fails on
# any error it reports. What lintian still says, and why it stays, is in
# docs/packaging.md. Without lintian there is nothing to check.
#
#   tests/packaging/package_check.sh BUILD_FOLDER
set -euo pipefail
build=${1:?usage: package_check.sh BUILD_FOLDER}
if ! command -v lintian > /dev/null; then
    echo "lintian is not installed (make deps installs it): the package is not checked"
    exit 0
fi
deb=$(ls -t "$build"/quillmere_*.deb 2> /dev/null | head -n 1)
if [[ -z $deb ]]; then
    echo "no package in $build: run make package first"
    exit 1
fi
status=0
report=$(lintian --fail-on error --pedantic --display-info --tag-display-limit 0 "$deb" 2>&1) || status=$?
printf '%s\n' "$report" | grep -v '^running with root privileges' || true
if ((status != 0)) || grep -q '^E: ' <<< "$report"; then
    echo "lintian reports errors in $deb"
    exit 1
fi
echo "lintian: no errors in $deb"
