#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The AppStream metadata passes appstreamcli's pedantic validation with no
# remark at all but one: the validator does not know the top-level domain of
# the id (docs/packaging.md says why it is so).
#
#   tests/packaging/metainfo_test.sh APPSTREAMCLI METAINFO
set -u
appstreamcli=${1:?usage: metainfo_test.sh APPSTREAMCLI METAINFO}
metainfo=${2:?usage: metainfo_test.sh APPSTREAMCLI METAINFO}
report=$("$appstreamcli" validate --no-net --pedantic "$metainfo" 2>&1)
status=$?
printf '%s\n' "$report"
remarks=$(grep -E '^[EWIP]: ' <<< "$report" | grep -v ': cid-maybe-not-rdns ')
if ((status != 0)) || [[ -n $remarks ]]; then
    echo "FAIL appstreamcli has remarks on $metainfo"
    exit 1
fi
