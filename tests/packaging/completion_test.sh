#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion of quillmere-cli, sourced and called the way bash calls
# it (COMP_WORDS and COMP_CWORD set, COMPREPLY read), in a scratch folder with
# one folder and one file.
#
#   tests/packaging/completion_test.sh COMPLETION_FILE QUILLMERE_CLI
set -u
completion=$(realpath "${1:?usage: completion_test.sh COMPLETION_FILE QUILLMERE_CLI}")
cli=$(realpath "${2:?usage: completion_test.sh COMPLETION_FILE QUILLMERE_CLI}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir 'out dir' spill
touch list.txt 'my words.txt'

# shellcheck source=/dev/null
source "$completion"
failures=0

# expect NAME EXPECTED WORD...: completes the last WORD; EXPECTED is the
# sorted replies joined by "|".
expect() {
    local name=$1 expected=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quillmere_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|')
    if [[ $got != "$expected" ]]; then
        echo "FAIL $name: expected '$expected', got '$got'"
        failures=$((failures + 1))
    fi
}

expect 'option by its start' '--eol=' quillmere-cli --e
expect 'options that share a start' '--ignore-case|--ignore-line-breaks' quillmere-cli --ignore-
expect 'eol values after "="' 'crlf|lf' quillmere-cli --eol = ''
expect 'eol value by its start' 'lf' quillmere-cli --eol = l
expect 'eol values when "=" breaks no word' '--eol=crlf' quillmere-cli --eol=c
expect 'eol values as the next word' 'crlf|lf' quillmere-cli a.txt --eol ''
expect 'output folder: folders only' 'out dir|spill' quillmere-cli --output-dir = ''
expect 'temp folder by its start' 'spill' quillmere-cli --temp-dir s
expect 'removed file: files and folders' 'list.txt|my words.txt|out dir|spill' \
    quillmere-cli --removed-file = ''
expect 'removed file when "=" breaks no word' '--removed-file=list.txt' \
    quillmere-cli --removed-file=l
expect 'inputs: files and folders' 'list.txt|my words.txt|out dir|spill' quillmere-cli --tabs ''
expect 'input with a space in its name' 'my words.txt' quillmere-cli my
expect 'no values to offer for a separator' '' quillmere-cli --separator = ''
expect 'after "--" no options' '' quillmere-cli -- --t
expect 'after "--" files' 'list.txt' quillmere-cli -- l

# The options offered are exactly those --help lists.
COMP_WORDS=(quillmere-cli --)
COMP_CWORD=1
_quillmere_cli
offered=$(printf '%s\n' "${COMPREPLY[@]%=}" | sort)
listed=$("$cli" --help | sed -n 's/^  \(-[a-z], \|    \)\(--[a-z-]*\).*/\2/p' | sort)
if [[ $offered != "$listed" || -z $listed ]]; then
    echo "FAIL the options offered differ from those of --help:"
    diff <(echo "$offered") <(echo "$listed")
    failures=$((failures + 1))
fi

if ((failures > 0)); then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "all completion cases passed"
