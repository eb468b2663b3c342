#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion of quillmere-cli and quillmere-mpi, sourced and called
# the way bash calls it (the function `complete` registered for the command,
# COMP_WORDS and COMP_CWORD set, COMPREPLY read), in a scratch folder with
# one folder and one file. Every case runs for both programs.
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

# The function bash calls to complete the command $1, as `complete` holds it.
function_for() {
    local registered
    registered=$(complete -p "$1" 2> /dev/null) || return 1
    [[ $registered =~ -F\ ([^ ]+) ]] && echo "${BASH_REMATCH[1]}"
}

programs=(quillmere-cli quillmere-mpi)
for program in "${programs[@]}"; do
    if ! function_for "$program" > /dev/null; then
        echo "FAIL the completion does not complete $program"
        failures=$((failures + 1))
    fi
done

# expect NAME EXPECTED WORD...: completes the last WORD after the program's
# name, for quillmere-cli and again for quillmere-mpi; EXPECTED is the sorted
# replies joined by "|".
expect() {
    local name=$1 expected=$2
    shift 2
    local program complete_function got
    for program in "${programs[@]}"; do
        complete_function=$(function_for "$program") || continue
        COMP_WORDS=("$program" "$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        "$complete_function"
        got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|')
        if [[ $got != "$expected" ]]; then
            echo "FAIL $program, $name: expected '$expected', got '$got'"
            failures=$((failures + 1))
        fi
    done
}

expect 'option by its start' '--eol=' --e
expect 'options that share a start' '--ignore-case|--ignore-line-breaks|--ignore-space' --ignore-
expect 'normal forms after "="' 'nfc|nfkc|none' --normalize = ''
expect 'full case folding when "=" breaks no word' '--ignore-case=full' --ignore-case=f
expect 'no values to offer for a field list' '' --key = 
expect 'eol values after "="' 'crlf|lf' --eol = ''
expect 'eol value by its start' 'lf' --eol = l
expect 'eol values when "=" breaks no word' '--eol=crlf' --eol=c
expect 'eol values as the next word' 'crlf|lf' a.txt --eol ''
expect 'output folder: folders only' 'out dir|spill' --output-dir = ''
expect 'temp folder by its start' 'spill' --temp-dir s
expect 'removed file: files and folders' 'list.txt|my words.txt|out dir|spill' \
    --removed-file = ''
expect 'removed file when "=" breaks no word' '--removed-file=list.txt' \
    --removed-file=l
expect 'inputs: files and folders' 'list.txt|my words.txt|out dir|spill' --tabs ''
expect 'input with a space in its name' 'my words.txt' my
expect 'no values to offer for a separator' '' --separator = ''
expect 'after "--" no options' '' -- --t
expect 'after "--" files' 'list.txt' -- l

# The options offered are exactly those --help lists (quillmere-mpi's
# --help is quillmere-cli's under its own name).
listed=$("$cli" --help | sed -n 's/^  \(-[a-z], \|    \)\(--[a-z-]*\).*/\2/p' | sort)
for program in "${programs[@]}"; do
    complete_function=$(function_for "$program") || continue
    COMP_WORDS=("$program" --)
    COMP_CWORD=1
    COMPREPLY=()
    "$complete_function"
    offered=$(printf '%s\n' "${COMPREPLY[@]%=}" | sort)
    if [[ $offered != "$listed" || -z $listed ]]; then
        echo "FAIL $program: the options offered differ from those of --help:"
        diff <(echo "$offered") <(echo "$listed")
        failures=$((failures + 1))
    fi
done

if ((failures > 0)); then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "all completion cases passed"
