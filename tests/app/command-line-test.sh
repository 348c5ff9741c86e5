#!/usr/bin/env bash
# The app's command line as a user meets it: --help, -h, --version and
# arguments it does not take, each with a display and without one. Each is
# answered before any window: the output on the right stream, nothing on the
# other, the exit code. Had the app started instead, it would either open a
# window (and be killed after the time allowed) or, without a display, write
# the display error with exit code 1: both fail here.
#
#   command-line-test.sh <app> <project version>
#
# "With a display" is the DISPLAY this test runs under (ctest runs under
# xvfb-run); without one, a display number that no server answers.
set -euo pipefail

APP="$1"
VERSION="$2"
SECONDS_ALLOWED=30

[ -x "$APP" ] || { echo "FAIL: not an executable: $APP" >&2; exit 1; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvik-cmdline.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

WITH_DISPLAY="${DISPLAY:-}"
if [ -z "$WITH_DISPLAY" ]; then
    for n in $(seq 1999 2099); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then WITH_DISPLAY=":$n"; break; fi
    done
fi

HELP_WORDS=(--enable-tests --test-only --help -h --version VRX_TEST)
FAILURES=0

# run_case <display: "unset" or a name> <expected exit code> <expected stream: out, err> <check> -- <args...>
#   check "help":    the output holds the usage line and every option and VRX_TEST
#   check "version": the output is exactly the version line
#   check "refused:<argument>": one line naming the argument and --help
run_case() {
    local display="$1" expectedRc="$2" stream="$3" check="$4"
    shift 5
    local envArgs=(-u DISPLAY -u VRX_TEST)
    [ "$display" = unset ] || envArgs+=("DISPLAY=$display")
    [ -n "${ORVIK_APP_PRELOAD:-}" ] && envArgs+=("LD_PRELOAD=$ORVIK_APP_PRELOAD")

    local rc=0
    timeout -s KILL "$SECONDS_ALLOWED" env "${envArgs[@]}" "$APP" "$@" >"$WORK/out" 2>"$WORK/err" || rc=$?

    # A debug build of JUCE (the sanitizer builds) announces itself before main.
    grep -vxE 'JUCE v[0-9.]+' "$WORK/err" >"$WORK/err.own" || true
    mv "$WORK/err.own" "$WORK/err"

    local problems=() text other
    if [ "$stream" = out ]; then text="$WORK/out"; other="$WORK/err"; else text="$WORK/err"; other="$WORK/out"; fi
    [ "$rc" -eq "$expectedRc" ] || problems+=("exit code $rc, expected $expectedRc")
    [ -s "$other" ] && problems+=("the other stream is not empty")

    case "$check" in
        help)
            head -n 1 "$text" | grep -q '^Usage: orvik-firmware-updater ' || problems+=("no usage line first")
            local word
            for word in "${HELP_WORDS[@]}"; do
                grep -qE -- "(^|[ ,|[])$word([] ,=|]|$)" "$text" || problems+=("the help does not mention $word")
            done ;;
        version)
            [ "$(cat "$text")" = "Orvik Firmware Updater $VERSION" ] || problems+=("not the version line") ;;
        refused:*)
            local argument="${check#refused:}"
            [ "$(wc -l <"$text")" -eq 1 ] || problems+=("not one line")
            grep -qF -- "\"$argument\"" "$text" || problems+=("does not name $argument")
            grep -qF -- "--help" "$text" || problems+=("does not point at --help") ;;
    esac

    local what="DISPLAY=$display $*"
    if [ "${#problems[@]}" -eq 0 ]; then
        echo "ok   $what: exit $rc, $(head -n 1 "$text")"
    else
        FAILURES=$(( FAILURES + 1 ))
        echo "FAIL $what: $(IFS=';'; echo "${problems[*]}")" >&2
        echo "--- standard output ---" >&2; cat "$WORK/out" >&2
        echo "--- standard error ---" >&2; cat "$WORK/err" >&2
        echo "---" >&2
    fi
}

for display in "$WITH_DISPLAY" unset; do
    run_case "$display" 0 out help                      -- --help
    run_case "$display" 0 out help                      -- -h
    run_case "$display" 0 out version                   -- --version
    run_case "$display" 2 err "refused:--enable-test"   -- --enable-test
    run_case "$display" 2 err "refused:--bogus"         -- --enable-tests --bogus --help
    run_case "$display" 2 err "refused:firmware.syx"    -- firmware.syx
done

if [ "$FAILURES" -ne 0 ]; then
    echo "FAIL: $FAILURES case(s)" >&2
    exit 1
fi
echo "PASS"
