#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tries hostile inputs through quillmere-cli and prints one table row per
# case: what was tried, whether the command kept its promises, and what it
# did. Exit status: the number of cases that broke a promise.
#
#   tests/reliability/hostile_inputs.sh path/to/quillmere-cli [--quick|--big]
#
# --quick leaves out the cases that take time or depend on timing (a folder
# removed and a file grown while the command runs); --big adds a file of a
# single 2 GiB line (needs about 4 GiB of disk and 6 GiB of memory).
set -u
cli=$(realpath "${1:?usage: hostile_inputs.sh QUILLMERE_CLI [--quick|--big]}")
mode=${2:-}
[ -x "$cli" ] || { echo "hostile_inputs.sh: no command at $cli" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmere-hostile-XXXXXX")
trap 'rm -rf "$work"' EXIT
broken=0

row() {  # case, verdict (ok or BROKEN), what happened
  printf '| %s | %s | %s |\n' "$1" "$2" "$3"
  [ "$2" = ok ] || broken=$((broken + 1))
}

# Runs the command in $work, bounded in time; sets rc and err (first line).
run() {
  err=$(cd "$work" && timeout 120 "$cli" -q --eol=crlf "$@" 2>&1 >/dev/null)
  rc=$?
  err=${err%%$'\n'*}
}

fresh() { rm -rf "$work"/*; mkdir -p "$work/out"; }

# Whether a file holds exactly the bytes printf makes of the format given.
holds() { cmp -s "$1" <(printf "$2"); }

printf '| Input | Promise kept | What happened |\n|---|---|---|\n'

fresh
printf 'a\0b\nc\na\0b\n\0\n' > "$work/nul.txt"
run --output-dir=out nul.txt
if [ $rc -eq 0 ] && holds "$work/out/nul.txt" 'a\0b\r\nc\r\n\0\r\n'; then
  row "NUL bytes" ok "exit 0; NUL bytes kept, the repeated line with NULs removed"
else
  row "NUL bytes" BROKEN "exit $rc: $err"
fi

fresh
printf '\xc3(X\n\xc3(x\n\xe2\x82\n\xed\xa0\x80\n\xe2\x82\n' > "$work/bad.txt"
run --output-dir=out --ignore-case bad.txt
if [ $rc -eq 0 ] && holds "$work/out/bad.txt" '\xc3(X\r\n\xe2\x82\r\n\xed\xa0\x80\r\n'; then
  row "invalid UTF-8" ok "exit 0; bytes written as read; with --ignore-case the ASCII letters beside bad bytes still fold"
else
  row "invalid UTF-8" BROKEN "exit $rc: $err"
fi

fresh
# BOM, "a", a lone high surrogate, LF, a lone low surrogate, LF, one odd byte.
printf '\xff\xfea\x00\x00\xd8\n\x00\x00\xdc\n\x00z' > "$work/u16.txt"
run --output-dir=out u16.txt
if [ $rc -eq 0 ] && holds "$work/out/u16.txt" '\xff\xfea\x00?\x00\r\x00\n\x00?\x00\r\x00\n\x00'; then
  row "UTF-16, odd length, unpaired surrogates" ok "exit 0; each unpaired surrogate and the odd byte became \"?\", the result written in UTF-16 like its input"
else
  row "UTF-16, odd length, unpaired surrogates" BROKEN "exit $rc: $err"
fi

fresh
{ printf 'B'; head -c 4194304 /dev/urandom; } > "$work/bin.dat"
run --in-place bin.dat
first_rc=$rc
cp "$work/bin.dat" "$work/once.dat"
run --in-place bin.dat
if [ $first_rc -eq 0 ] && [ $rc -eq 0 ] && cmp -s "$work/bin.dat" "$work/once.dat"; then
  row "binary file (4 MiB random)" ok "exit 0; in place; a second run changes nothing"
else
  row "binary file (4 MiB random)" BROKEN "exit $first_rc then $rc: $err"
fi

fresh
mkfifo "$work/fifo.txt"
printf 'x\ny\nx\n' > "$work/after.txt"
( printf 'x\nz\nx\n' > "$work/fifo.txt" & )
run --output-dir=out fifo.txt after.txt
if [ $rc -eq 0 ] && holds "$work/out/fifo.txt" 'x\r\nz\r\n' &&
   holds "$work/out/after.txt" 'y\r\n' && [ -p "$work/fifo.txt" ]; then
  row "a FIFO as input" ok "exit 0; read as a stream, as standard input is; the FIFO stays a FIFO"
else
  row "a FIFO as input" BROKEN "exit $rc: $err"
fi

fresh
mkdir "$work/folder.txt"
printf 'x\ny\nx\n' > "$work/after.txt"
run --in-place folder.txt after.txt
if [ $rc -eq 1 ] && [[ $err == *"Is a directory"* ]] && holds "$work/after.txt" 'x\r\ny\r\n'; then
  row "a folder as input" ok "exit 1: \"$err\"; the next file done"
else
  row "a folder as input" BROKEN "exit $rc: $err"
fi

fresh
printf 'x\ny\nx\n' > "$work/a.txt"
mkdir "$work/out/a.txt"
mkfifo "$work/out/a_temp.txt"
run --output-dir=out a.txt
if [ $rc -eq 0 ] && [ -d "$work/out/a.txt" ] && [ -p "$work/out/a_temp.txt" ] &&
   holds "$work/out/a1.txt" 'x\r\ny\r\n'; then
  row "a folder and a FIFO where the result and its temporary would go" ok "exit 0; result in out/a1.txt, the folder and the FIFO untouched"
else
  row "a folder and a FIFO where the result and its temporary would go" BROKEN "exit $rc: $err"
fi

fresh
names=($'new\nline.txt' 'two  spaces .txt' 'ünïcödé ñame.txt' '-dash.txt' 'no extension')
i=0
for n in "${names[@]}"; do printf '%s\ny\n%s\n' $i $i > "$work/$n"; i=$((i + 1)); done
run --in-place -- "${names[@]}"
ok=1
holds "$work/${names[0]}" '0\r\ny\r\n' || ok=0
i=1
for n in "${names[@]:1}"; do holds "$work/$n" "$i\\r\\n" || ok=0; i=$((i + 1)); done
left=$(find "$work" -name '.quillmere-*' | wc -l)
if [ $rc -eq 0 ] && [ $ok -eq 1 ] && [ "$left" -eq 0 ]; then
  row "names with a newline, spaces, non-ASCII letters, a leading dash, no extension" ok "exit 0; every file rewritten in place under its own name, nothing left over"
else
  row "names with a newline, spaces, non-ASCII letters, a leading dash, no extension" BROKEN "exit $rc, files ok: $ok, leftovers: $left: $err"
fi

fresh
mkdir -p "$work/tree/sub"
printf 'x\ny\nx\n' > "$work/tree/sub/a.txt"
ln -s .. "$work/tree/sub/up"
ln -s self "$work/tree/self"
run --in-place tree/sub/up/sub/up/sub/a.txt tree/self/b.txt
if [ $rc -eq 1 ] && holds "$work/tree/sub/a.txt" 'x\r\ny\r\n' && [ -L "$work/tree/self" ]; then
  row "a folder tree with a link loop" ok "exit 1; a path through the loop is processed, a link to itself fails: \"$err\""
else
  row "a folder tree with a link loop" BROKEN "exit $rc: $err"
fi

if [ "$mode" != --quick ]; then
  # Large enough that the command is still writing when the folder goes.
  fresh
  for n in a b c; do
    seq -f "$n%.0f line of some length to make the file big" 1 2000000 > "$work/$n.txt"
  done
  sums=$(cd "$work" && md5sum a.txt b.txt c.txt)
  (cd "$work" && exec "$cli" -q --output-dir=out a.txt b.txt c.txt 2> "$work/err.log") &
  pid=$!
  for _ in $(seq 1 2000); do
    compgen -G "$work/out/.quillmere-*" > /dev/null && break
    sleep 0.005
  done
  rm -rf "$work/out"
  wait $pid
  rc=$?
  err=$(head -n 1 "$work/err.log")
  if [ $rc -eq 1 ] && [ "$(cd "$work" && md5sum a.txt b.txt c.txt)" = "$sums" ] && [ ! -e "$work/out" ]; then
    row "the output folder removed during a run" ok "exit 1; inputs untouched, nothing recreated: \"$err\""
  else
    row "the output folder removed during a run" BROKEN "exit $rc: $err"
  fi

  # The command is stopped once it has read the whole file and before its
  # result replaces it; the line is appended then, and the command goes on.
  fresh
  seq -f "%.0f line of some length to make the file big" 1 3000000 > "$work/grow.txt"
  size=$(stat -c %s "$work/grow.txt")
  (cd "$work" && exec "$cli" -q --in-place grow.txt 2> "$work/err.log") &
  pid=$!
  caught=0
  input_fd=
  while kill -0 $pid 2> /dev/null; do
    if [ -z "$input_fd" ]; then
      for fd in /proc/$pid/fd/*; do
        [ "$(readlink "$fd" 2> /dev/null)" = "$work/grow.txt" ] && input_fd=${fd##*/}
      done
      continue
    fi
    pos=$(sed -n 's/^pos:[[:space:]]*//p' "/proc/$pid/fdinfo/$input_fd" 2> /dev/null)
    if [ "${pos:-$size}" -ge "$size" ]; then
      kill -STOP $pid
      compgen -G "$work/.quillmere-*" > /dev/null && caught=1
      [ $caught -eq 1 ] && echo "appended during the run" >> "$work/grow.txt"
      kill -CONT $pid
      break
    fi
  done
  wait $pid
  rc=$?
  if [ $caught -eq 0 ]; then
    row "an input appended to during an in-place run" BROKEN "not tried: the command finished before it could be caught between reading and replacing"
  elif grep -q "appended during the run" "$work/grow.txt"; then
    row "an input appended to during an in-place run" ok "exit $rc; the appended line is still there"
  else
    row "an input appended to during an in-place run" BROKEN "exit $rc; the line appended after the file was read is gone: the result of what was read replaced the file"
  fi
fi

if [ "$mode" = --big ]; then
  fresh
  { head -c 2147483648 /dev/zero | tr '\0' 'x'; printf '\nshort\nshort\n'; } > "$work/long.txt"
  /usr/bin/time -f '%M %e' -o "$work/time.txt" "$cli" -q --output-dir="$work/out" "$work/long.txt" 2> "$work/err.log"
  rc=$?
  read -r rss secs < "$work/time.txt"
  size=$(stat -c %s "$work/out/long.txt" 2>/dev/null || echo 0)
  if [ $rc -eq 0 ] && [ "$size" -eq $((2147483648 + 2 + 7)) ] &&
     [ "$(tail -c 7 "$work/out/long.txt")" = $'short\r' ]; then
    row "a single 2 GiB line" ok "exit 0 in ${secs} s, peak memory $((rss / 1024)) MiB; the line written whole, the repeat removed"
  else
    row "a single 2 GiB line" BROKEN "exit $rc, output $size bytes: $(head -n 1 "$work/err.log")"
  fi
fi

exit $broken
