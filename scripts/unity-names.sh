#!/usr/bin/env bash
# The unity build's check of file-local names (ctest: unity_names, label lint).
#   scripts/unity-names.sh BUILD_DIR
# Each batch of a target's sources is one object, so a file-local name (anonymous namespace)
# defined in two objects of one target is two sources of that target with the same helper:
# it compiles only while the two land in different batches, and breaks the build as soon as
# a source added or removed brings them together. Lists every such name with its objects;
# rename one of them after its file, or move a shared one into the area's header.
set -uo pipefail
dir=${1:?build folder}
status=0
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
# target <TAB> name <TAB> object, for every batch object the build has now (build.ninja; a
# source kept alone never merges, so its names cannot clash).
sed -n 's/^build \([^:]*\/CMakeFiles\/[^:]*\.dir\/Unity\/[^:]*\.o\): .*/\1/p' "$dir/build.ninja" |
while read -r obj; do
  target=${obj%%.dir/Unity/*}
  target=${target##*/}
  [ -f "$dir/$obj" ] || continue
  # Defined symbols only (undefined ones are references), demangled.
  nm -C --defined-only "$dir/$obj" 2>/dev/null |
    grep -o '(anonymous namespace)::[A-Za-z_][A-Za-z0-9_]*' |
    sed 's/^(anonymous namespace):://' | sort -u |
    awk -v t="$target" -v o="$obj" '{ print t "\t" $0 "\t" o }'
done > "$tmp"
dups=$(awk -F'\t' '{ k = $1 "\t" $2; n[k]++; objs[k] = objs[k] " " $3 }
  END { for (k in n) if (n[k] > 1) print k "\t" objs[k] }' "$tmp" | sort)
if [ -n "$dups" ]; then
  echo "File-local names defined by two sources of one target (they clash once merged):"
  echo "$dups" | awk -F'\t' '{ printf "  %s: %s in%s\n", $1, $2, $3 }'
  status=1
fi
exit $status
