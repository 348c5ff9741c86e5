#!/usr/bin/env bash
# A program with a window (the app or the test rig) started where no window
# can be opened: DISPLAY unset, empty, or naming an X server that is not
# there; plainly, with the unattended self-checks, and with VRX_TEST=gitlab.
# Each run must end at once with exit code 1 and exactly one line on
# standard error, which names the display and what to do: never a crash,
# never the self-checks' exit codes 0 or 3.
#
#   no-display-test.sh <program> [--quiet-stdout]
#
# --quiet-stdout: the program must also write nothing on standard output
# (the product; the rig reports its own set-up there).
set -euo pipefail

PROGRAM="$1"
QUIET_STDOUT="${2:-}"
SECONDS_ALLOWED=30

[ -x "$PROGRAM" ] || { echo "FAIL: not an executable: $PROGRAM" >&2; exit 1; }

# A display number with no server: neither its socket nor its lock exists.
ABSENT=""
for n in $(seq 1999 2099); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        ABSENT=":$n"
        break
    fi
done
[ -n "$ABSENT" ] || { echo "FAIL: no free display number between :1999 and :2099" >&2; exit 1; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvik-nodisplay.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

FAILURES=0

# run_case <display: "unset", "" or a name> <line pattern (extended regex)> [env assignments --] [args...]
run_case() {
    local display="$1" pattern="$2"
    shift 2
    local assignments=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do assignments+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    local args=("$@")

    local envArgs=(-u DISPLAY -u VRX_TEST)
    [ "$display" = unset ] || envArgs+=("DISPLAY=$display")
    [ -n "${ORVIK_APP_PRELOAD:-}" ] && envArgs+=("LD_PRELOAD=$ORVIK_APP_PRELOAD")
    envArgs+=("${assignments[@]}")

    local what="DISPLAY=${display} ${assignments[*]} ${args[*]}"
    local rc=0
    timeout -s KILL "$SECONDS_ALLOWED" env "${envArgs[@]}" "$PROGRAM" "${args[@]}" \
        >"$WORK/out" 2>"$WORK/err" || rc=$?

    local problems=()
    [ "$rc" -eq 1 ] || problems+=("exit code $rc, expected 1")
    # A debug build of JUCE (the sanitizer builds) announces itself first.
    grep -vxE 'JUCE v[0-9.]+' "$WORK/err" >"$WORK/err.own" || true
    mv "$WORK/err.own" "$WORK/err"
    local lines
    lines="$(wc -l <"$WORK/err")"
    [ "$lines" -eq 1 ] || problems+=("$lines lines on standard error, expected 1")
    grep -qE -- "$pattern" "$WORK/err" || problems+=("standard error does not match: $pattern")
    if [ "$QUIET_STDOUT" = --quiet-stdout ] && [ -s "$WORK/out" ]; then
        problems+=("standard output is not empty")
    fi

    if [ "${#problems[@]}" -eq 0 ]; then
        echo "ok   $what: $(cat "$WORK/err")"
    else
        FAILURES=$(( FAILURES + 1 ))
        echo "FAIL $what: $(IFS=';'; echo "${problems[*]}")" >&2
        echo "--- standard output ---" >&2; cat "$WORK/out" >&2
        echo "--- standard error ---" >&2; cat "$WORK/err" >&2
        echo "---" >&2
    fi
}

UNSET='DISPLAY is not set.*set DISPLAY'
EMPTY='DISPLAY is empty.*set DISPLAY'
ABSENT_PATTERN="DISPLAY=$ABSENT cannot be reached.*set DISPLAY"

for display in unset "" "$ABSENT"; do
    case "$display" in
        unset) pattern="$UNSET" ;;
        "")    pattern="$EMPTY" ;;
        *)     pattern="$ABSENT_PATTERN" ;;
    esac
    run_case "$display" "$pattern" --
    run_case "$display" "$pattern" -- --enable-tests --test-only
    run_case "$display" "$pattern" VRX_TEST=gitlab -- --enable-tests
done

if [ "$FAILURES" -ne 0 ]; then
    echo "FAIL: $FAILURES case(s)" >&2
    exit 1
fi
echo "PASS"
