#!/usr/bin/env bash
# The run script's ini_set over a table of files: the key replaced where it is, added to its
# section or with a new section, other sections' keys of the same name and every other line
# left alone, and an unchanged file not written again.
set -u
. "$(dirname "$0")/ini-set.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
# before | section | key | value | after (printf formats, CR LF written out)
cases=(
  '[Server]\r\nPort=1\r\nHost=a\r\n|Server|Port|9|[Server]\r\nPort=9\r\nHost=a\r\n'
  '[server]\r\n port = 1\r\n|Server|Port|9|[server]\r\nPort=9\r\n'
  '[A]\r\nPort=1\r\n[Server]\r\nHost=a\r\n\r\n[B]\r\nPort=2\r\n|Server|Port|9|[A]\r\nPort=1\r\n[Server]\r\nHost=a\r\n\r\nPort=9\r\n[B]\r\nPort=2\r\n'
  '[A]\r\nX=1\r\n|Proxy|Enable|1|[A]\r\nX=1\r\n[Proxy]\r\nEnable=1\r\n'
  '|Proxy|Server|127.0.0.1:80|[Proxy]\r\nServer=127.0.0.1:80\r\n'
  '[Server sim1]\r\nPort=1\r\nPort=2\r\nName=模拟\r\n|Server sim1|Port|9|[Server sim1]\r\nPort=9\r\nName=模拟\r\n'
  '[CFMMC]\r\nURLX=keep\r\nURL=http://old/\r\n|CFMMC|URL|http://127.0.0.1:5/a.do|[CFMMC]\r\nURLX=keep\r\nURL=http://127.0.0.1:5/a.do\r\n'
  '[Server]\nPort=1\n|Server|Port|9|[Server]\nPort=9\r\n'
)
n=0
for c in "${cases[@]}"; do
  n=$((n + 1))
  IFS='|' read -r before sec key val after <<< "$c"
  f="$dir/case$n.ini"
  # shellcheck disable=SC2059
  printf "$before" > "$f"
  ini_set "$f" "$sec" "$key" "$val"
  # shellcheck disable=SC2059
  printf "$after" > "$dir/want"
  if ! cmp -s "$f" "$dir/want"; then
    echo "case $n ([$sec] $key=$val): got"; od -c "$f" | head -20; echo "wanted"; od -c "$dir/want" | head -20
    fail=1
  fi
  # The same value again: the file is not written (its inode stays), nothing left beside it.
  ino=$(stat -c %i "$f")
  ini_set "$f" "$sec" "$key" "$val"
  [ "$(stat -c %i "$f")" = "$ino" ] || { echo "case $n: rewritten though unchanged"; fail=1; }
  [ -z "$(ls "$dir" | grep -v '^case[0-9]*\.ini$\|^want$')" ] || { echo "case $n: temporary files left: $(ls "$dir")"; fail=1; }
done
[ $fail = 0 ] && echo "ini_set: $n cases hold"
exit $fail
