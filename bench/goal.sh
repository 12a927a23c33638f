# Sourced by the benchmarks' run scripts: one line per goal, ending in "met" or "missed".
#   goal NAME "WHAT WAS MEASURED" VALUE OP LIMIT
goal() {
  awk -v n="$1" -v t="$2" -v v="$3" -v op="$4" -v l="$5" 'BEGIN {
    if (v == "") { printf "%s: not measured (goal %s %s) missed\n", n, op, l; exit }
    ok = (op == "<=") ? v <= l : (op == ">=") ? v >= l : (op == "<") ? v < l : v > l
    printf "%s: %s (goal %s %s) %s\n", n, t, op, l, ok ? "met" : "missed"
  }'
}
# The number after a label on the first line of FILE that contains PATTERN (the Nth number).
number_in() { grep -m1 -- "$2" "$1" | grep -oE '[0-9]+(\.[0-9]+)?' | sed -n "${3:-1}p"; }
