#!/usr/bin/env bash
# Launches the app under an X server of its own and saves a PNG of every
# screen it can reach, walking the wizard with synthesised clicks.
#
#   tools/screenshots.sh [--product] [output folder]     default: build/screenshots
#   tools/screenshots.sh --keyboard [output folder]      default: build/screenshots-keyboard
#
# By default it shoots the test rig (tests/rig): the app over a catalogue of
# all four models served on 127.0.0.1, with emulated instruments on their
# ports, so every one of the eleven screens is reached: the start screen
# with the instruments connected, each model's route through "More
# Connection Options", a whole update of each model to the completion
# screen, and a release with a wrong digest to the error screen. With
# --product it shoots the built app itself, which reaches only the screens
# that need neither a MIDI port nor the network.
#
# Each route starts the app afresh and clicks through the screens at the
# bounds the screens are laid out with. A step whose click changes nothing
# on the window ends its route, and the script says so.
#
# With --keyboard it walks the rig's wizard with keys alone (Tab, Return,
# space, the arrows) and saves each screen with the focus ring where the
# keyboard put it: every Tab stop of the start, instrument, port, version,
# confirmation, progress, completion and error screens.
#
# Another program can be shot instead with
#   ORVIK_SCREENSHOT_APP=<its binary>           the program to launch
#   ORVIK_SCREENSHOT_APP_ARGS="..."             its arguments
#   ORVIK_SCREENSHOT_MODELS="Aurelin Dunmere Kestrin-8 Solvane"
#                                               its catalogue's models, by name (the lists sort them)
#   ORVIK_SCREENSHOT_CONNECTED=1                it shows an instrument as connected (the start
#                                               screen's own route)
#
#   ORVIK_BUILD_DIR                             build folder (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

PRODUCT=""
KEYBOARD=""
if [ "${1:-}" = "--product" ]; then PRODUCT=1; shift; fi
if [ "${1:-}" = "--keyboard" ]; then KEYBOARD=1; shift; fi

BUILD_DIR="${ORVIK_BUILD_DIR:-build}"
OUT="${1:-$BUILD_DIR/screenshots${KEYBOARD:+-keyboard}}"
RIG="$BUILD_DIR/tests/orvik_test_rig_artefacts/RelWithDebInfo/Orvik Firmware Updater Test Rig"
PRODUCT_APP="$BUILD_DIR/src/OrvikFirmwareUpdater_artefacts/RelWithDebInfo/Orvik Firmware Updater"
if [ -n "${ORVIK_SCREENSHOT_APP:-}" ]; then
    APP="$ORVIK_SCREENSHOT_APP"
    read -r -a APP_ARGS <<<"${ORVIK_SCREENSHOT_APP_ARGS:-}"
    # Without a list, the built-in index's models, which every app lists
    # even when their version lists cannot be reached.
    read -r -a MODELS <<<"${ORVIK_SCREENSHOT_MODELS:-Dunmere Solvane}"
    BUILD_TARGET=""
elif [ -n "$PRODUCT" ]; then
    APP="$PRODUCT_APP"
    APP_ARGS=()
    MODELS=(Dunmere Solvane)
    BUILD_TARGET=OrvikFirmwareUpdater
else
    APP="$RIG"
    APP_ARGS=()   # its recording folder is set once the session's folder exists
    USE_RIG=1
    MODELS=(Aurelin Dunmere Kestrin-8 Solvane)
    ORVIK_SCREENSHOT_CONNECTED=1
    ORVIK_SCREENSHOT_ERROR_ROUTE=1
    BUILD_TARGET=orvik_test_rig
fi
PROBE="$BUILD_DIR/tests/app/bin/orvik_x11_probe"
TITLE="Orvik Firmware Updater"
IMPORT=/usr/bin/import
COMPARE=/usr/bin/compare

bash tools/install-deps.sh
[ -d "$BUILD_DIR" ] || cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --target orvik_x11_probe $BUILD_TARGET

# shellcheck source=tests/app/xsession.sh
source "$ROOT/tests/app/xsession.sh"

mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
rm -f "$OUT"/*.png
PROBE="$ROOT/$PROBE"
[ "${APP:0:1}" = / ] || APP="$ROOT/$APP"

#==============================================================================
# Bounds (x y w h) of what the routes click, in window coordinates.
START_LIST_ROW0="60 60 469 35"
START_CONTINUE="752 414 169 46"
START_MORE_CONNECTION_OPTIONS="575 414 346 46"
OTHER_DEVICES_ROW0="60 60 469 35"
OTHER_DEVICES_CONTINUE="758 414 168 46"
MIDI_DEVICES_ROW0="60 60 469 35"
MIDI_DEVICES_CONTINUE="752 414 169 46"
VERSION_ROW0="60 94 146 35"
VERSION_ROW_WRONG_DIGEST="60 164 146 35"   # the rig's third release, "1.9.9-bad"
VERSION_CONTINUE="753 414 169 46"
KESTRIN8_ROW0="24 155 120 35"
KESTRIN8_LOAD="805 517 150 24"
CONFIRM_AND_UPDATE="202 408 201 46"

# Row i of a list whose first row has the given bounds (rows are 35 high).
row() {
    local x y w h
    read -r x y w h <<<"$1"
    echo "$x $(( y + 35 * $2 )) $w $h"
}

#==============================================================================
SETTLE_SECONDS=10
SHOT_INDEX=0
PREVIOUS=""

# Captures the window into the file, once two captures a quarter of a second
# apart are equal (the spinner and the progress bar move; a screen that never
# settles is taken as it is after SETTLE_SECONDS).
capture_settled() {
    local file="$1" scratch="$XSESSION_DIR/settle.png" i
    # The pointer away from the window, so that no button shows its hover colour.
    xdotool mousemove 2 2
    "$IMPORT" -window "$WINDOW" "$file"
    for i in $(seq $(( SETTLE_SECONDS * 4 ))); do
        sleep 0.25
        "$IMPORT" -window "$WINDOW" "$scratch"
        same "$file" "$scratch" && return 0
        mv "$scratch" "$file"
    done
    echo "  (still moving after $SETTLE_SECONDS s; taken as it was)"
}

same() {
    "$COMPARE" -metric AE "$1" "$2" null: >/dev/null 2>&1
}

# A screen shown by a click takes no click for a double-click's time and a
# margin (400 + 250 ms), so that the second half of a double-click never
# acts on it: each click waits that long after the screen's last change.
click() {
    local x y w h
    read -r x y w h <<<"$1"
    sleep 0.7
    xdotool mousemove --window "$WINDOW" $(( x + w / 2 )) $(( y + h / 2 )) click 1
}

start_app() {
    xsession_launch "$APP" "${APP_ARGS[@]}"
    WINDOW="$("$PROBE" find-window "$TITLE" 30000)" || { xsession_show_app_output; xsession_fail "no window"; }
    "$PROBE" wait-painted "$WINDOW" 30000 || xsession_fail "the window was never painted"
    PREVIOUS=""
}

stop_app() {
    xsession_end_process "$APP_PID"
    APP_PID=""
}

# shot <name> [bounds to click first]: clicks, then saves the screen as
# NN-<name>.png. Returns 1 (and saves nothing) when the click changed nothing.
shot() {
    local name="$1" bounds="${2:-}" file
    [ -z "$bounds" ] || click "$bounds"
    file="$XSESSION_DIR/candidate.png"
    capture_settled "$file"
    if [ -n "$PREVIOUS" ] && same "$PREVIOUS" "$file"; then
        echo "  $name: not reached (the click changed nothing)"
        return 1
    fi
    SHOT_INDEX=$(( SHOT_INDEX + 1 ))
    local target
    target="$OUT/$(printf '%02d' "$SHOT_INDEX")-$name.png"
    mv "$file" "$target"
    PREVIOUS="$target"
    echo "  $(basename "$target")"
}

# go <bounds>: a click on the way to a screen already saved; 1 when it
# changed nothing.
go() {
    local file="$XSESSION_DIR/passing.png"
    click "$1"
    capture_settled "$file"
    if [ -n "$PREVIOUS" ] && same "$PREVIOUS" "$file"; then
        echo "  not reached (the click changed nothing)"
        return 1
    fi
    mv "$file" "$XSESSION_DIR/passed.png"
    PREVIOUS="$XSESSION_DIR/passed.png"
}

# wait_screen <name> <seconds>: with the rig, which prints "screen <name>"
# whenever a screen is shown, waits for that screen to come up after the
# lines already printed (mark_screens sets the mark); 1 after the time-out.
# With another program it just lets the time pass that a capture needs.
mark_screens() {
    SCREEN_MARK="$(grep -c '^screen ' "$APP_OUT" 2>/dev/null || true)"
}

wait_screen() {
    local name="$1" seconds="$2" i
    [ -n "${USE_RIG:-}" ] || return 0
    for i in $(seq $(( seconds * 10 ))); do
        # grep reads to the end (no -q): under pipefail, leaving at the first
        # match could kill the writers with SIGPIPE and the match count as none.
        if grep '^screen ' "$APP_OUT" | tail -n +"$(( SCREEN_MARK + 1 ))" | grep -xF "screen $name" >/dev/null; then
            sleep 0.3   # its first paint
            return 0
        fi
        sleep 0.1
    done
    echo "  $name: not shown within $seconds s"
    return 1
}

# From a version screen on: choose the first release, confirm, follow the
# update to its end. Needs a catalogue with releases (and, to finish, an
# instrument that answers): the hook above.
update_route() {
    local model="$1"
    if [ "$model" = "Kestrin-8" ]; then
        shot "$model-release-chosen" "$KESTRIN8_ROW0" || return 0
        shot "ConfirmPanel" "$KESTRIN8_LOAD" || return 0
    else
        shot "$model-release-chosen" "$VERSION_ROW0" || return 0
        shot "ConfirmPanel" "$VERSION_CONTINUE" || return 0
    fi
    # The progress screen moves: taken shortly after the start, not settled.
    mark_screens
    click "$CONFIRM_AND_UPDATE"
    sleep 1
    SHOT_INDEX=$(( SHOT_INDEX + 1 ))
    "$IMPORT" -window "$WINDOW" "$OUT/$(printf '%02d' "$SHOT_INDEX")-ProgressPanel.png"
    echo "  $(printf '%02d' "$SHOT_INDEX")-ProgressPanel.png"
    # Once more while the instrument restarts, and at the end of the update:
    # the completion screen.
    if [ -n "${USE_RIG:-}" ]; then
        for i in $(seq 600); do
            grep -q "^label ProgressPanel/progress Waiting for" "$APP_OUT" && break
            sleep 0.1
        done
        sleep 0.3
        SHOT_INDEX=$(( SHOT_INDEX + 1 ))
        "$IMPORT" -window "$WINDOW" "$OUT/$(printf '%02d' "$SHOT_INDEX")-ProgressPanel-waiting.png"
        echo "  $(printf '%02d' "$SHOT_INDEX")-ProgressPanel-waiting.png"
        wait_screen QuitPanel 180 || return 0
    fi
    SETTLE_SECONDS=120 shot "$model-update-ended" || true
}

#==============================================================================
# The keyboard's routes (the rig only: it reports where the focus is).

# wait_focus <screen/control>: waits until the rig's last focus line names it.
wait_focus() {
    local i
    for i in $(seq 300); do
        [ "$(grep '^focus ' "$APP_OUT" | tail -n 1)" = "focus $1" ] && return 0
        sleep 0.1
    done
    echo "  the focus never reached $1 (last: $(grep '^focus ' "$APP_OUT" | tail -n 1))"
    return 1
}

# key_shot <key> <screen/control> [name]: presses the key, waits for the
# focus to land there and saves the screen (as NN-kbd-<name>.png).
key_shot() {
    xdotool windowfocus "$WINDOW" key "$1"
    wait_focus "$2" || return 1
    [ -z "${3:-}" ] || kbd_shot "$3"
}

kbd_shot() {
    local file="$XSESSION_DIR/candidate.png" target
    capture_settled "$file"
    SHOT_INDEX=$(( SHOT_INDEX + 1 ))
    target="$OUT/$(printf '%02d' "$SHOT_INDEX")-kbd-$1.png"
    mv "$file" "$target"
    echo "  $(basename "$target")"
}

keyboard_routes() {
    echo "The connected instruments' route, keys only:"
    start_app
    wait_focus "StartPanel/deviceSelect" || return 0
    # The ring shows from the first key on.
    key_shot Tab "StartPanel/More Connection Options" "StartPanel-More-Connection-Options" || return 0
    key_shot shift+Tab "StartPanel/deviceSelect" "StartPanel-list" || return 0
    key_shot Down "StartPanel/deviceSelect" "StartPanel-row-chosen" || return 0
    key_shot Tab "StartPanel/More Options" "StartPanel-More-Options" || return 0
    key_shot Tab "StartPanel/Continue" "StartPanel-Continue" || return 0
    key_shot Return "Aurelin/firmwareListBox" "Aurelin-list" || return 0
    key_shot Down "Aurelin/firmwareListBox" "Aurelin-release-chosen" || return 0
    key_shot Tab "Aurelin/Go Back" "Aurelin-Go-Back" || return 0
    key_shot Tab "Aurelin/Continue" "Aurelin-Continue" || return 0
    key_shot Return "ConfirmPanel/Cancel" "ConfirmPanel-Cancel" || return 0
    key_shot Tab "ConfirmPanel/Confirm and Update" "ConfirmPanel-Confirm" || return 0
    # The progress screen moves: taken as it is.
    key_shot Return "ProgressPanel/none" || return 0
    sleep 1
    SETTLE_SECONDS=0 kbd_shot "ProgressPanel-no-focus"
    key_shot Tab "ProgressPanel/Cancel" || return 0
    SETTLE_SECONDS=0 kbd_shot "ProgressPanel-Cancel"
    wait_focus "QuitPanel/Quit Updater" && kbd_shot "QuitPanel-Quit-Updater"
    stop_app

    echo "The error screen, keys only:"
    start_app
    wait_focus "StartPanel/deviceSelect" || return 0
    key_shot Down "StartPanel/deviceSelect" || return 0
    key_shot Return "Aurelin/firmwareListBox" || return 0
    key_shot Down "Aurelin/firmwareListBox" && key_shot Down "Aurelin/firmwareListBox" && key_shot Down "Aurelin/firmwareListBox" || return 0
    key_shot Return "ConfirmPanel/Cancel" || return 0
    key_shot Tab "ConfirmPanel/Confirm and Update" || return 0
    key_shot Return "ErrorPanel/Start Over" "ErrorPanel-Start-Over" || return 0
    key_shot Tab "ErrorPanel/Quit" "ErrorPanel-Quit" || return 0
    stop_app

    echo "Through \"More Connection Options\" to the Kestrin-8, keys only:"
    start_app
    wait_focus "StartPanel/deviceSelect" || return 0
    key_shot Tab "StartPanel/More Connection Options" || return 0
    key_shot Return "OtherDevices/new component" "OtherDevices-list" || return 0
    key_shot Down "OtherDevices/new component" && key_shot Down "OtherDevices/new component" \
        && key_shot Down "OtherDevices/new component" "OtherDevices-Kestrin-8-chosen" || return 0
    key_shot Tab "OtherDevices/Go Back" "OtherDevices-Go-Back" || return 0
    key_shot Tab "OtherDevices/Continue" "OtherDevices-Continue" || return 0
    key_shot Return "MidiDevicesPanel/new component" "MidiDevicesPanel-list" || return 0
    key_shot Down "MidiDevicesPanel/new component" || return 0
    key_shot Tab "MidiDevicesPanel/Go Back" "MidiDevicesPanel-Go-Back" || return 0
    key_shot Tab "MidiDevicesPanel/Continue" "MidiDevicesPanel-Continue" || return 0
    key_shot Return "Kestrin-8/firmwareListBox" "Kestrin-8-list" || return 0
    key_shot Down "Kestrin-8/firmwareListBox" || return 0
    key_shot Tab "Kestrin-8/LOAD" "Kestrin-8-LOAD" || return 0
    key_shot Tab "Kestrin-8/BACK" "Kestrin-8-BACK" || return 0
    stop_app
}

#==============================================================================
xsession_start "$PROBE"
[ -z "${USE_RIG:-}" ] || APP_ARGS=(--received "$XSESSION_DIR/received")
echo "Screens of $APP on $DISPLAY into $OUT"

if [ -n "$KEYBOARD" ]; then
    [ -n "${USE_RIG:-}" ] || { echo "--keyboard needs the rig" >&2; exit 2; }
    keyboard_routes
    echo "Saved $SHOT_INDEX screenshots in $OUT"
    exit 0
fi

# The start screen, its spinner while the catalogue and the first port scan
# are pending (the first paint), then at rest.
start_app
SHOT_INDEX=$(( SHOT_INDEX + 1 ))
"$IMPORT" -window "$WINDOW" "$OUT/$(printf '%02d' "$SHOT_INDEX")-StartPanel-first-paint.png"
echo "  $(printf '%02d' "$SHOT_INDEX")-StartPanel-first-paint.png"
shot "StartPanel"

# The route for a connected instrument: its row, then its version screen.
if [ -n "${ORVIK_SCREENSHOT_CONNECTED:-}" ]; then
    if shot "StartPanel-instrument-chosen" "$START_LIST_ROW0" && shot "version-screen-of-connected" "$START_CONTINUE"; then
        update_route "connected"
    fi
    stop_app
    start_app
    shot "StartPanel-again"
fi

# A release whose archive does not match its digest: the error screen.
if [ -n "${ORVIK_SCREENSHOT_ERROR_ROUTE:-}" ]; then
    echo "Route to the error screen:"
    capture_settled "$XSESSION_DIR/start.png"
    PREVIOUS="$XSESSION_DIR/start.png"
    if go "$START_LIST_ROW0" && go "$START_CONTINUE" && go "$VERSION_ROW_WRONG_DIGEST" && go "$VERSION_CONTINUE"; then
        mark_screens
        click "$CONFIRM_AND_UPDATE"
        wait_screen ErrorPanel 60 && shot "ErrorPanel" || true
    fi
    stop_app
    start_app
fi

# The route for every other connection, once per model.
for i in "${!MODELS[@]}"; do
    model="${MODELS[$i]}"
    echo "Route through \"More Connection Options\" with $model:"
    if [ "$i" -eq 0 ]; then
        shot "OtherDevices" "$START_MORE_CONNECTION_OPTIONS" || continue
    else
        stop_app
        start_app
        capture_settled "$XSESSION_DIR/start.png"
        PREVIOUS="$XSESSION_DIR/start.png"
        go "$START_MORE_CONNECTION_OPTIONS" || continue
    fi
    shot "OtherDevices-$model-chosen" "$(row "$OTHER_DEVICES_ROW0" "$i")" || continue
    shot "MidiDevicesPanel-for-$model" "$OTHER_DEVICES_CONTINUE" || continue
    shot "MidiDevicesPanel-port-chosen" "$MIDI_DEVICES_ROW0" \
        || { echo "  (no MIDI port to choose: the version screens and those after them need the hook above)"; continue; }
    shot "$model" "$MIDI_DEVICES_CONTINUE" || continue
    update_route "$model"
done

stop_app
echo "Saved $SHOT_INDEX screenshots in $OUT"
