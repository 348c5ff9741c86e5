# shellcheck shell=bash
# Shell functions for running the app under an X server of its own.
# Sourced by the app's process tests and by tools/screenshots.sh and
# tools/measure-startup.sh; needs bash.
#
#   xsession_start <probe> [scratch base]   starts Xvfb, exports DISPLAY, prepares the atoms
#   xsession_launch <app> [args...]         starts the app: APP_PID, APP_OUT, APP_ERR
#   xsession_wait_pid <pid> <seconds>       waits for a process to end: WAIT_RC (124 = still running)
#   xsession_wait_app <seconds>             the same for the app: APP_RC
#   xsession_track <pid>                    another process to end with the session
#   xsession_untrack <pid>                  ... once the caller has waited for it
#   xsession_stop                           ends the app (if running) and Xvfb; registered on EXIT
#
# Everything started here is ended by its own process id when the calling
# script exits, however it exits; nothing is left behind.

XSESSION_DIR=""
XVFB_PID=""
APP_PID=""
APP_RC=""
APP_OUT=""
APP_ERR=""
XSESSION_PIDS=()

# The screen is larger than the window, so the window is never clipped.
XSESSION_SCREEN="${XSESSION_SCREEN:-1280x800x24}"

xsession_fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The state letter of a child of this shell ("Z" once it has ended but is
# not yet collected), or nothing: once the shell has collected a finished
# child, its id may belong to someone else's process.
xsession_child_state() {
    local stat state ppid
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
    # The command name is in parentheses and may hold spaces; after it come
    # the state and the parent's id.
    read -r state ppid _ <<<"${stat##*) }"
    if [ "$ppid" = "$$" ]; then echo "$state"; fi
}

xsession_is_running_child() {
    local state
    state="$(xsession_child_state "$1")"
    [ -n "$state" ] && [ "$state" != Z ]
}

# Ends one process of ours: politely, then firmly. Never by name. Its exit
# status is of no interest here (the shell may already have collected it).
xsession_end_process() {
    local pid="$1"
    [ -n "$pid" ] || return 0
    if xsession_is_running_child "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 50); do
            xsession_is_running_child "$pid" || break
            sleep 0.1
        done
        if xsession_is_running_child "$pid"; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    fi
    wait "$pid" 2>/dev/null || true
}

xsession_track() {
    XSESSION_PIDS+=("$1")
}

# For a tracked process that the caller has waited for: its id may be reused.
xsession_untrack() {
    local pid kept=()
    for pid in "${XSESSION_PIDS[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    XSESSION_PIDS=("${kept[@]}")
}

xsession_stop() {
    # Runs as the EXIT trap, also after a failure under "set -e": every step
    # must run, whatever the one before it returned.
    set +e
    local pid
    for pid in "${XSESSION_PIDS[@]}"; do
        xsession_end_process "$pid"
    done
    XSESSION_PIDS=()
    xsession_end_process "$APP_PID"
    APP_PID=""
    xsession_end_process "$XVFB_PID"
    XVFB_PID=""
    if [ -n "$XSESSION_DIR" ] && [ -z "${XSESSION_KEEP:-}" ]; then
        rm -rf "$XSESSION_DIR"
    fi
    XSESSION_DIR=""
}

# Starts Xvfb on a free display. -displayfd makes the server pick the first
# free display number itself and report it once it accepts connections, which
# avoids the race of choosing a number and starting a server on it separately.
# -noreset keeps the atoms interned below alive after the probe disconnects.
xsession_start() {
    local probe="$1" base="${2:-${TMPDIR:-/tmp}}"
    command -v Xvfb >/dev/null || xsession_fail "Xvfb is not installed (bash tools/install-deps.sh)"
    [ -x "$probe" ] || xsession_fail "the X11 probe is not built: $probe"

    mkdir -p "$base"
    XSESSION_DIR="$(mktemp -d "$base/orvik-x.XXXXXX")"
    trap xsession_stop EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    # -br: a black root, against which the app's first paint shows (see the
    # probe's wait-painted).
    Xvfb -displayfd 3 -screen 0 "$XSESSION_SCREEN" -br -noreset -nolisten tcp \
        3>"$XSESSION_DIR/display" >"$XSESSION_DIR/xvfb.log" 2>&1 &
    XVFB_PID=$!

    local display=""
    for _ in $(seq 200); do
        display="$(head -n1 "$XSESSION_DIR/display" 2>/dev/null || true)"
        [ -n "$display" ] && break
        xsession_is_running_child "$XVFB_PID" || { cat "$XSESSION_DIR/xvfb.log" >&2; xsession_fail "Xvfb did not start"; }
        sleep 0.05
    done
    [ -n "$display" ] || xsession_fail "Xvfb reported no display within 10 s"
    export DISPLAY=":$display"

    "$probe" intern-wm-atoms || xsession_fail "cannot prepare the window-manager atoms on $DISPLAY"
}

# ORVIK_APP_PRELOAD, when set, is the app's LD_PRELOAD (the sanitizer builds'
# tests set it).
xsession_launch() {
    APP_OUT="$XSESSION_DIR/app.out"
    APP_ERR="$XSESSION_DIR/app.err"
    APP_RC=""
    if [ -n "${ORVIK_APP_PRELOAD:-}" ]; then
        LD_PRELOAD="$ORVIK_APP_PRELOAD" "$@" >"$APP_OUT" 2>"$APP_ERR" &
    else
        "$@" >"$APP_OUT" 2>"$APP_ERR" &
    fi
    APP_PID=$!
}

# Waits up to the given seconds for a process of ours to end; sets WAIT_RC
# to its exit code, or to 124 if it is still running.
xsession_wait_pid() {
    local pid="$1" seconds="$2" ticks
    ticks=$(( seconds * 10 ))
    for _ in $(seq "$ticks"); do
        xsession_is_running_child "$pid" || break
        sleep 0.1
    done
    if xsession_is_running_child "$pid"; then
        WAIT_RC=124
        return 0
    fi
    WAIT_RC=0
    wait "$pid" || WAIT_RC=$?
}

# The same for the app: APP_RC; a running app is left to xsession_stop.
xsession_wait_app() {
    xsession_wait_pid "$APP_PID" "$1"
    APP_RC="$WAIT_RC"
    [ "$APP_RC" -eq 124 ] || APP_PID=""
}

# Waits until a line of the app's standard error matches the extended regular
# expression (or until the app ends, or the seconds pass). Returns 0 on a match.
xsession_wait_for_pattern() {
    local pattern="$1" seconds="$2" ticks
    ticks=$(( seconds * 10 ))
    for _ in $(seq "$ticks"); do
        grep -qE -- "$pattern" "$APP_ERR" && return 0
        xsession_is_running_child "$APP_PID" || break
        sleep 0.1
    done
    grep -qE -- "$pattern" "$APP_ERR"
}

xsession_show_app_output() {
    echo "--- app standard output ---" >&2
    cat "$APP_OUT" >&2 || true
    echo "--- app standard error ---" >&2
    cat "$APP_ERR" >&2 || true
    echo "---" >&2
}
