#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages render without a warning from groff (and from man, when it
# is installed), have the sections a reader looks for, and quillmere-cli(1)
# describes every option its --help lists.
#
#   tests/packaging/man_page_test.sh QUILLMERE_CLI PAGE.1.gz...
set -u
cli=${1:?usage: man_page_test.sh QUILLMERE_CLI PAGE.1.gz...}
shift
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
export LC_ALL=C.UTF-8 MANWIDTH=80

for page in "$@"; do
    name=$(basename "$page" .1.gz)
    source=$(zcat "$page") || { fail "$page: not gzip"; continue; }
    warnings=$(printf '%s\n' "$source" | groff -man -Tutf8 -ww -b -z 2>&1)
    [[ -z $warnings ]] || fail "$name: groff warns: $warnings"
    if command -v man > /dev/null; then
        warnings=$(man --warnings -l "$page" 2>&1 > /dev/null)
        [[ -z $warnings ]] || fail "$name: man warns: $warnings"
    fi
    case $name in
        quillmere-cli)
            sections=(NAME SYNOPSIS DESCRIPTION EXAMPLES 'EXIT STATUS' SAFETY ENCODINGS
                ENVIRONMENT FILES COPYRIGHT 'SEE ALSO')
            # help2man writes an option as \-\-name.
            for option in $("$cli" --help | sed -n 's/^  \(-[a-z], \|    \)\(--[a-z-]*\).*/\2/p'); do
                grep -qF -- "${option//-/\\-}" <<< "$source" || fail "$name: $option is not described"
            done
            grep -q '^\.TH QUILLMERE-CLI "1"' <<< "$source" || fail "$name: no .TH line for section 1"
            ;;
        quillmere)
            sections=(NAME SYNOPSIS DESCRIPTION OPTIONS ENCODINGS FILES 'SEE ALSO')
            ;;
        *)
            sections=(NAME SYNOPSIS DESCRIPTION)
            ;;
    esac
    for section in "${sections[@]}"; do
        grep -qxE "\.SH \"?$section\"?" <<< "$source" || fail "$name: no section $section"
    done
    # A section help2man would otherwise fill with the --help text must be
    # there once: the examples replace, not follow, those of --help.
    [[ $(grep -c '^\.SH EXAMPLES' <<< "$source") -le 1 ]] || fail "$name: EXAMPLES twice"
done

if ((failures > 0)); then
    echo "$failures manual page check(s) failed"
    exit 1
fi
echo "manual pages render cleanly: $*"
