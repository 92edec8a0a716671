# Sourced by scripts/run.sh (and its test, scripts/ini-set-test.sh).
# ini_set FILE SECTION KEY VALUE: KEY of [SECTION] becomes VALUE (CR LF lines, names compared
# without regard to case or blanks around them, a repeated key dropped), added with its section
# when missing; every other line stays as it is. The file is replaced, whole, only when its
# text changes.
ini_set() {
  local file=$1 tmp
  [ -f "$file" ] || : > "$file"
  tmp=$(mktemp "$file.XXXXXX")
  chmod --reference="$file" "$tmp" 2>/dev/null || true
  LC_ALL=C awk -v sec="$2" -v key="$3" -v val="$4" '
    BEGIN { lsec = "[" tolower(sec) "]"; lkey = tolower(key) "=" }
    function put() { if (!done) printf "%s=%s\r\n", key, val; done = 1 }
    { line = $0; sub(/\r$/, "", line); name = line; sub(/^[ \t]+/, "", name) }
    name ~ /^\[/ { if (inside) put(); sub(/[ \t]+$/, "", name); inside = tolower(name) == lsec; print; next }
    inside && index(name, "=") { sub(/[ \t]*=.*/, "", name); if (tolower(name) "=" == lkey) { put(); next } }
    { print }
    END { if (!done) { if (!inside) printf "[%s]\r\n", sec; put() } }' "$file" > "$tmp"
  if cmp -s "$tmp" "$file"; then rm -f "$tmp"; else mv -f "$tmp" "$file"; fi
}
