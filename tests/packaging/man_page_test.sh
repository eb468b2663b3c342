#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages render without a warning from groff (and from man, when it
# is installed), have the sections a reader looks for, quillmere-cli(1)
# describes every option its --help lists, and quillmere-mpi(1), which leaves
# the options to quillmere-cli(1), names none that --help does not list.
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
        quillmere-mpi)
            sections=(NAME SYNOPSIS DESCRIPTION 'STARTING IT WITH MPIRUN' 'UNDER A SCHEDULER'
                OPTIONS 'EXIT STATUS' ENVIRONMENT FILES 'SEE ALSO')
            # The build fills in the month and the version.
            grep -qxE '\.TH QUILLMERE-MPI 1 "[A-Z][a-z]+ [0-9]{4}" "Quillmere [0-9]+\.[0-9]+\.[0-9]+" "User Commands"' \
                <<< "$source" || fail "$name: no .TH line for section 1 with its date and version"
            # The options it names are quillmere-cli's (the same program's
            # options), written \-\-name; the ones of each rank's own are
            # among them.
            options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' <<< "$source" \
                | grep -oE '\\-\\-[a-z]+(\\-[a-z]+)*' | sed 's/\\-/-/g' | sort -u)
            listed=$("$cli" --help | sed -n 's/^  \(-[a-z], \|    \)\(--[a-z-]*\).*/\2/p')
            for option in $options; do
                grep -qxF -- "$option" <<< "$listed" || fail "$name: $option is not an option of --help"
            done
            for option in --memory --temp-dir; do
                grep -qxF -- "$option" <<< "$options" || fail "$name: $option is not described"
            done
            grep -qF 'quillmere\-cli (1)' <<< "$source" || fail "$name: quillmere-cli(1) is not named"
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
