#!/usr/bin/env bash
# The app as a process: its command line, its self-check report on standard
# error, its exit code and its window, each case under an X server of its own.
#
#   app-process-test.sh <case> <app> <x11 probe> <self-check counter>
#
# Cases:
#   unattended-pass      --enable-tests --test-only: the full framed report, exit 0
#   unattended-failure   the same with the catalogue check unable to write: exit 3
#   threaded-pass        "--enable-tests" inside a longer argument: one notice,
#                        the pass in the background, the window stays until closed
#   threaded-failure     a background pass with failures: exit 3 when closed later
#   test-only-alone      --test-only without --enable-tests: no pass at all
#   window               the window: title, 971 x 600, not resizable (size hints
#                        and motif hints), its name and icon for the desktop,
#                        closes on request
set -euo pipefail

CASE="$1"
APP="$2"
PROBE="$3"
COUNTER="$4"
TITLE="Orvik Firmware Updater"

# shellcheck source=tests/app/xsession.sh
source "$(dirname "$0")/xsession.sh"

# The self-checks pick their mode from this variable too; the cases set the
# mode through the command line only.
unset VRX_TEST

RULE="$(printf '=%.0s' $(seq 65))"
COMPLETE_BANNER="                   RUNNING COMPLETE TEST SUITE                   "
TEST_FLAG_LINE="TEST FLAG provided: running tests"
PASS_SUMMARY_PATTERN='^(Full|Focused) TestSuite Passed with [0-9]+ tests$'
FAILURE_SUMMARY_PATTERN='^!!! TestSuite Failures !!! : [0-9]+ failed out of [0-9]+$'
SUMMARY_PATTERN="($PASS_SUMMARY_PATTERN)|($FAILURE_SUMMARY_PATTERN)"

# Generous: the unattended pass alone takes about 45 s, paced in real time.
PASS_SECONDS=240
WINDOW_SECONDS=30

fail() {
    echo "FAIL: $*" >&2
    [ -n "$APP_ERR" ] && [ -f "$APP_ERR" ] && xsession_show_app_output
    exit 1
}

expect_equal() {
    local what="$1" expected="$2" actual="$3"
    [ "$expected" = "$actual" ] || fail "$what: expected \"$expected\", got \"$actual\""
}

count_lines() {
    grep -cxF -- "$1" "$APP_ERR" || true
}

# The self-checks run outside the app, in the given mode ("unattended" or
# "threaded") and with the catalogue check's folder "writable" or
# "unwritable", alongside the app (both take the same real-time pace);
# collect_expected_figures then sets CHECK_NAMES, EXPECTED_PASSES and
# EXPECTED_FAILURES.
start_counting() {
    local mode="$1" folder="$XSESSION_DIR/counter"
    COUNTER_OUT="$XSESSION_DIR/counter.out"
    # In a folder of its own, like the app's copies: the catalogue's check
    # writes into "Resources" beside the program's folder, which concurrent
    # cases must not share.
    mkdir -p "$folder/bin"
    ln "$COUNTER" "$folder/bin/" 2>/dev/null || cp "$COUNTER" "$folder/bin/"
    [ "$2" = writable ] || echo "not a folder" >"$folder/Resources"
    LD_PRELOAD="${ORVIK_APP_PRELOAD:-}" "$folder/bin/$(basename "$COUNTER")" "$mode" \
        >"$COUNTER_OUT" 2>"$XSESSION_DIR/counter.err" &
    COUNTER_PID=$!
    xsession_track "$COUNTER_PID"
}

collect_expected_figures() {
    xsession_wait_pid "$COUNTER_PID" "$PASS_SECONDS"
    local rc="$WAIT_RC"
    [ "$rc" -ne 124 ] || fail "the self-checks outside the app did not end within $PASS_SECONDS s"
    xsession_untrack "$COUNTER_PID"
    COUNTER_PID=""

    CHECK_NAMES=()
    EXPECTED_PASSES=0
    EXPECTED_FAILURES=0
    local name passes failures
    while IFS=$'\t' read -r name passes failures; do
        CHECK_NAMES+=("$name")
        EXPECTED_PASSES=$(( EXPECTED_PASSES + passes ))
        EXPECTED_FAILURES=$(( EXPECTED_FAILURES + failures ))
    done <"$COUNTER_OUT"

    # Exit 1 is the counter's "some check failed", which the figures show.
    [ "$rc" -eq 0 ] || [ "$rc" -eq 1 ] || { cat "$XSESSION_DIR/counter.err" >&2; fail "the self-check counter failed (exit $rc)"; }
    [ "${#CHECK_NAMES[@]}" -eq 3 ] || fail "expected three registered self-checks, found: ${CHECK_NAMES[*]:-none}"
    echo "self-checks outside the app: ${CHECK_NAMES[*]}; $EXPECTED_PASSES passes, $EXPECTED_FAILURES failures"
}

# The framed report, line for line: a rule, the banner, a rule, the runner's
# lines (each self-check's among them), a rule, the summary, a rule; the
# notice of the flag once, before all of it. Sets SUMMARY.
check_report() {
    local lines=() i banner=-1 summary=-1 rules=0 flag=-1
    mapfile -t lines <"$APP_ERR"

    for i in "${!lines[@]}"; do
        case "${lines[$i]}" in
            "$TEST_FLAG_LINE")  [ "$flag" -lt 0 ] || fail "the flag's notice is written more than once"; flag=$i ;;
            "$COMPLETE_BANNER") [ "$banner" -lt 0 ] || fail "the banner is written more than once"; banner=$i ;;
            "$RULE")            rules=$(( rules + 1 )) ;;
        esac
        if [[ "${lines[$i]}" =~ $SUMMARY_PATTERN ]]; then
            [ "$summary" -lt 0 ] || fail "more than one summary line"
            summary=$i
        fi
    done

    [ "$flag" -ge 0 ] || fail "no \"$TEST_FLAG_LINE\" line"
    [ "$banner" -gt "$flag" ] || fail "no complete-suite banner after the flag's notice"
    [ "$summary" -gt "$banner" ] || fail "no summary line after the banner"
    expect_equal "rule lines" 4 "$rules"
    expect_equal "line before the banner" "$RULE" "${lines[$(( banner - 1 ))]}"
    expect_equal "line after the banner" "$RULE" "${lines[$(( banner + 1 ))]}"
    expect_equal "line before the summary" "$RULE" "${lines[$(( summary - 1 ))]}"
    expect_equal "line after the summary" "$RULE" "${lines[$(( summary + 1 ))]:-}"

    local runnerLines=("${lines[@]:$(( banner + 2 )):$(( summary - banner - 3 ))}")
    # Searched as one text, not through a pipe: under pipefail, "grep -q"
    # leaving at the first match can make the writer die of SIGPIPE and the
    # search count as failed.
    local runnerText name
    runnerText="$(printf '%s\n' "${runnerLines[@]}")"
    for name in "${CHECK_NAMES[@]}"; do
        grep -q "^Starting tests in: $name / " <<<"$runnerText" \
            || fail "the runner's lines show no run of $name"
    done

    SUMMARY="${lines[$summary]}"
    echo "summary: $SUMMARY"
}

# The window, once the app paints it: its start-up is over and its message
# loop handles what arrives.
wait_for_window() {
    WINDOW="$("$PROBE" find-window "$TITLE" $(( WINDOW_SECONDS * 1000 )))" || fail "no window titled \"$TITLE\""
    "$PROBE" wait-painted "$WINDOW" $(( WINDOW_SECONDS * 1000 )) || fail "the app never painted its window"
}

close_window_and_expect_exit() {
    local expected="$1"
    "$PROBE" close "$WINDOW" || fail "cannot send the close request"
    xsession_wait_app 20
    [ "$APP_RC" -ne 124 ] || fail "the app did not end within 20 s of the close request"
    expect_equal "exit code after the close request" "$expected" "$APP_RC"
}

# A copy of the app in a folder layout of its own, where the catalogue's
# self-check cannot write its data: its folder "Resources" (beside the
# executable's folder) is a plain file. Permissions would not stop root.
make_unwritable_layout() {
    local layout="$XSESSION_DIR/layout"
    mkdir -p "$layout/bin"
    ln "$APP" "$layout/bin/$TITLE" 2>/dev/null || cp "$APP" "$layout/bin/$TITLE"
    echo "not a folder" >"$layout/Resources"
    LAYOUT_APP="$layout/bin/$TITLE"
}

#==============================================================================
case_unattended_pass() {
    start_counting unattended writable
    xsession_launch "$APP" --enable-tests --test-only
    xsession_wait_app "$PASS_SECONDS"
    [ "$APP_RC" -ne 124 ] || fail "the unattended pass did not end the app within $PASS_SECONDS s"
    expect_equal "exit code" 0 "$APP_RC"

    collect_expected_figures
    expect_equal "failures outside the app" 0 "$EXPECTED_FAILURES"
    check_report
    expect_equal "summary" "Full TestSuite Passed with $EXPECTED_PASSES tests" "$SUMMARY"
}

case_unattended_failure() {
    start_counting unattended unwritable
    make_unwritable_layout
    xsession_launch "$LAYOUT_APP" --enable-tests --test-only
    xsession_wait_app "$PASS_SECONDS"
    [ "$APP_RC" -ne 124 ] || fail "the unattended pass did not end the app within $PASS_SECONDS s"
    expect_equal "exit code" 3 "$APP_RC"

    collect_expected_figures
    [ "$EXPECTED_FAILURES" -gt 0 ] || fail "the unwritable folder made no check fail outside the app"
    check_report
    # The second figure counts the passed checks only, not passed plus failed.
    expect_equal "summary" "!!! TestSuite Failures !!! : $EXPECTED_FAILURES failed out of $EXPECTED_PASSES" "$SUMMARY"
}

case_threaded_pass() {
    start_counting threaded writable
    # The flag is found anywhere in the command line, here inside a longer argument.
    xsession_launch "$APP" --enable-tests=yes
    wait_for_window
    # The notice is written before the window is shown.
    expect_equal "flag notices once the window is up" 1 "$(count_lines "$TEST_FLAG_LINE")"
    xsession_wait_for_pattern "$SUMMARY_PATTERN" "$PASS_SECONDS" || fail "the background pass wrote no summary"
    xsession_is_running_child "$APP_PID" || fail "the app ended after a background pass; only an unattended pass quits"
    "$PROBE" find-window "$TITLE" 0 >/dev/null || fail "the window is gone after the background pass"

    close_window_and_expect_exit 0
    collect_expected_figures
    expect_equal "failures outside the app" 0 "$EXPECTED_FAILURES"
    check_report
    expect_equal "summary" "Full TestSuite Passed with $EXPECTED_PASSES tests" "$SUMMARY"
}

case_threaded_failure() {
    start_counting threaded unwritable
    make_unwritable_layout
    xsession_launch "$LAYOUT_APP" --enable-tests
    wait_for_window
    # The notice is written before the window is shown.
    expect_equal "flag notices once the window is up" 1 "$(count_lines "$TEST_FLAG_LINE")"
    xsession_wait_for_pattern "$SUMMARY_PATTERN" "$PASS_SECONDS" || fail "the background pass wrote no summary"
    xsession_is_running_child "$APP_PID" || fail "the app ended after a background pass with failures"

    # The failure's exit code takes effect whenever the user quits.
    close_window_and_expect_exit 3
    collect_expected_figures
    check_report
    expect_equal "summary" "!!! TestSuite Failures !!! : $EXPECTED_FAILURES failed out of $EXPECTED_PASSES" "$SUMMARY"
}

case_test_only_alone() {
    xsession_launch "$APP" --test-only
    wait_for_window
    # Had a pass been scheduled, its message was posted before the window
    # existed, so it would be delivered before the close request below: an
    # unattended pass would then write its report and quit by itself.
    close_window_and_expect_exit 0
    expect_equal "flag notices" 0 "$(count_lines "$TEST_FLAG_LINE")"
    expect_equal "report rules" 0 "$(count_lines "$RULE")"
}

case_window() {
    xsession_launch "$APP"
    wait_for_window

    local facts
    facts="$("$PROBE" describe "$WINDOW")" || fail "cannot read the window's properties"
    echo "$facts"
    fact() { sed -n "s/^$1=//p" <<<"$facts"; }

    expect_equal "title" "$TITLE" "$(fact title)"
    expect_equal "pid of the window" "$APP_PID" "$(fact pid)"
    expect_equal "content size" "971x600" "$(fact size)"

    # Not resizable: the size hints give 971 x 600 as both the minimum and
    # the maximum; the motif hints, which window managers follow for the
    # functions and handles they offer, have no resize function and no resize
    # handle, and the allowed actions no resize.
    local hints
    hints=",$(fact normal-hints),"
    [[ "$hints" == *,PMinSize,* ]] || fail "no minimum size hint (normal hints: $(fact normal-hints))"
    [[ "$hints" == *,PMaxSize,* ]] || fail "no maximum size hint (normal hints: $(fact normal-hints))"
    expect_equal "minimum size hint" "971x600" "$(fact min-size)"
    expect_equal "maximum size hint" "971x600" "$(fact max-size)"
    local functions decorations
    functions="$(fact motif-functions)"
    decorations="$(fact motif-decorations)"
    [ -n "$functions" ] || fail "no motif hints on the window"
    local MWM_FUNC_RESIZE=2 MWM_FUNC_MINIMIZE=8 MWM_FUNC_MAXIMIZE=16 MWM_FUNC_CLOSE=32 MWM_DECOR_RESIZEH=4
    expect_equal "motif resize function" 0 $(( functions & MWM_FUNC_RESIZE ))
    expect_equal "motif resize handle" 0 $(( decorations & MWM_DECOR_RESIZEH ))
    # All three title-bar buttons.
    expect_equal "motif close function" $MWM_FUNC_CLOSE $(( functions & MWM_FUNC_CLOSE ))
    expect_equal "motif minimise function" $MWM_FUNC_MINIMIZE $(( functions & MWM_FUNC_MINIMIZE ))
    expect_equal "motif maximise function" $MWM_FUNC_MAXIMIZE $(( functions & MWM_FUNC_MAXIMIZE ))
    case ",$(fact allowed-actions)," in
        *,_NET_WM_ACTION_RESIZE,*) fail "the window allows resizing" ;;
        *,_NET_WM_ACTION_CLOSE,*) ;;
        *) fail "the window does not allow closing" ;;
    esac
    case ",$(fact protocols)," in
        *,WM_DELETE_WINDOW,*) ;;
        *) fail "the window does not take part in WM_DELETE_WINDOW" ;;
    esac

    check_window_identity

    close_window_and_expect_exit 0
    expect_equal "flag notices" 0 "$(count_lines "$TEST_FLAG_LINE")"
}

# What a task bar and Alt+Tab read: the UTF-8 title, the class that ties the
# window to its desktop entry, and the icon at every size, each image the
# installed PNG's. (ORVIK_DESKTOP_ENTRY, ORVIK_ICON_DIR and ORVIK_ICON_SIZES
# come from the build.)
check_window_identity() {
    expect_equal "_NET_WM_NAME" "$TITLE" "$(fact net-wm-name)"
    expect_equal "type of _NET_WM_NAME" UTF8_STRING "$(fact net-wm-name-type)"
    expect_equal "WM_NAME" "$TITLE" "$(fact wm-name)"
    expect_equal "WM_CLASS against the desktop entry's StartupWMClass" \
        "$(sed -n 's/^StartupWMClass=//p' "$ORVIK_DESKTOP_ENTRY")" "$(fact wm-class)"

    local size sizes=",$(fact icon-sizes),"
    for size in $ORVIK_ICON_SIZES; do
        [[ "$sizes" == *",${size}x${size},"* ]] || fail "no ${size}x${size} image in _NET_WM_ICON (it has: $(fact icon-sizes))"
    done

    # Flattened onto grey: JUCE keeps images premultiplied, so a nearly
    # transparent edge pixel comes back with its colour rounded.
    "$PROBE" save-icons "$WINDOW" "$XSESSION_DIR" || fail "cannot read _NET_WM_ICON"
    local differing
    for size in $ORVIK_ICON_SIZES; do
        convert "$XSESSION_DIR/icon-${size}x${size}.pam" -background grey50 -flatten "$XSESSION_DIR/window-icon.png"
        convert "$ORVIK_ICON_DIR/app-icon-$size.png" -background grey50 -flatten "$XSESSION_DIR/installed-icon.png"
        differing="$(compare -metric AE -fuzz 2% "$XSESSION_DIR/window-icon.png" "$XSESSION_DIR/installed-icon.png" null: 2>&1 || true)"
        expect_equal "pixels of the ${size}x${size} icon that differ from app-icon-$size.png" 0 "$differing"
    done
}

#==============================================================================
xsession_start "$PROBE" "$PWD"

case "$CASE" in
    unattended-pass)    case_unattended_pass ;;
    unattended-failure) case_unattended_failure ;;
    threaded-pass)      case_threaded_pass ;;
    threaded-failure)   case_threaded_failure ;;
    test-only-alone)    case_test_only_alone ;;
    window)             case_window ;;
    *) echo "unknown case: $CASE" >&2; exit 2 ;;
esac

echo "PASS: $CASE"
