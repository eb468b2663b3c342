#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# bash-completion finds each program's completion where it was installed, as
# the shell does on the first Tab: its loader looks the file up by the name
# of the command, sources it, and the command then completes its options.
#
#   tests/packaging/completion_load_test.sh BASH_COMPLETION COMPLETIONS_DIR COMMAND...
set -u
usage='usage: completion_load_test.sh BASH_COMPLETION COMPLETIONS_DIR COMMAND...'
loader=${1:?$usage}
dir=${2:?$usage}
shift 2
(($# > 0)) || { echo "$usage"; exit 2; }
if [[ ${dir##*/} != completions ]]; then
    # The loader looks in DIR/completions of the user's folder; another
    # folder cannot be handed to it.
    echo "$dir is not a folder named completions: the loading is not checked"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

for command in "$@"; do
    # A fresh shell each time, with no other place to find completions:
    # the user's folder is the installed one, the system's are left out.
    # shellcheck disable=SC2016 # the inner shell expands its own variables
    got=$(cd "$work" && env -i PATH="$PATH" HOME="$work" BASH_COMPLETION_USER_DIR="${dir%/*}" \
        XDG_DATA_DIRS="$work/none" COMMAND="$command" LOADER="$loader" bash --norc --noprofile -c '
            source "$LOADER" > /dev/null 2>&1
            _completion_loader "$COMMAND"
            registered=$(complete -p "$COMMAND" 2> /dev/null)
            [[ $registered =~ -F\ ([^ ]+) ]] || { echo "no completion"; exit; }
            function=${BASH_REMATCH[1]}
            COMP_WORDS=("$COMMAND" --e)
            COMP_CWORD=1
            COMPREPLY=()
            "$function"
            echo "$function: ${COMPREPLY[*]}"')
    if [[ $got != _quillmere_cli:\ --eol= ]]; then
        echo "FAIL $command: expected '_quillmere_cli: --eol=' after loading from $dir, got '$got'"
        failures=$((failures + 1))
    fi
done

if ((failures > 0)); then
    echo "$failures completion loading check(s) failed"
    exit 1
fi
echo "bash-completion loads the completion of $* from $dir"
