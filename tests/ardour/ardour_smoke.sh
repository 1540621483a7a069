#!/usr/bin/env bash
# Smoke test in a DAW we did not write: Ardour's headless Lua session tool, on Ardour's dummy
# backend (no sound card, no server), runs the built LV2 and VST3. For each format it records a
# few seconds of noise onto a track, exports it without the plug-in, then active, bypassed by the
# host's bypass, by the plug-in's own "Bypass" and deactivated; every bypassed export must line up
# with the plain one at lag 0 (Ardour compensates the reported latency) and match it. Then it
# saves the session with non-default values, reopens it, checks Ardour shows those values (VST3;
# see session.lua for the LV2), and the reopened session must sound as it did before saving.
# Last, a factory preset must be in Ardour's own preset list (the LV2's presets, the VST3's
# .vstpreset files where Ardour looks for them); the LV2's is loaded, and the session must sound
# different from both the defaults and the values it had. (Ardour 7.3 hangs loading any VST3
# preset file of the framework's plug-ins, see session.lua; the host tests load those files.)
#
# Usage: ardour_smoke.sh LV2_BUNDLE VST3_BUNDLE WAV_CHECK PLUGIN_URI VST3_PRESET_FOLDER
# Exits 0 when every check held, 77 (skip) when Ardour's Lua tool is missing, 1 otherwise.
# Ardour runs with a private home in a temporary folder, removed on every way out (kept for a
# look when TARVOCK_KEEP is set).
set -u

lv2Bundle="$(realpath -m "$1")"
vst3Bundle="$(realpath -m "$2")"
wavCheck="$(realpath -m "$3")"
uri="$4"
vst3Presets="$(realpath -m "$5")"
script="$(dirname "$(realpath "$0")")/session.lua"

readonly skipCode=77
readonly stepTimeout=120   # one Ardour run; generous: CI machines are slow while compiling

for tool in ardour7-lua stdbuf timeout; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit "$skipCode"
    fi
done

work="$(mktemp -d)"
cleanup() { [ -n "${TARVOCK_KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for bundle in "$lv2Bundle/manifest.ttl" "$vst3Bundle" "$wavCheck" "$vst3Presets/Drum Bus.vstpreset"; do
    [ -e "$bundle" ] || { echo "FAIL: $bundle is missing (build Tarvock_LV2, Tarvock_VST3, TarvockVST3Presets, tarvock_wav_check)"; exit 1; }
done

# A private home: Ardour's settings, caches and plug-in scan results never touch the real one,
# and it finds exactly the freshly built plug-ins.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME/.lv2" "$HOME/.vst3" "$XDG_CONFIG_HOME/ardour7/export"
cp -r "$lv2Bundle" "$HOME/.lv2/"
cp -r "$vst3Bundle" "$HOME/.vst3/"
# Where Ardour looks for a VST3's preset files: presets/<vendor>/<plug-in> beside the plug-ins.
mkdir -p "$HOME/.vst3/presets/Kelvar Audio"
cp -r "$vst3Presets" "$HOME/.vst3/presets/Kelvar Audio/Tarvock"
export LV2_PATH="$HOME/.lv2"
export VST3_PATH="$HOME/.vst3"

# The Lua tool reads VST3 plug-ins from Ardour's scan cache only and never scans itself, so
# Ardour's own scanner indexes the bundle first, as the DAW does when it finds a new plug-in.
# The scanner stamps its cache with the module's time in whole seconds and Ardour ignores a
# cache older than the module, so the copied bundle gets a whole-second time first.
find "$HOME/.vst3" -exec touch -d "@$(($(date +%s) - 10))" {} +
scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [ ! -x "$scanner" ]; then
    echo "FAIL: Ardour's VST3 scanner $scanner is missing"
    exit 1
fi
if ! LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" "$HOME/.vst3/$(basename "$vst3Bundle")" >"$work/vst3-scan.log" 2>&1; then
    echo "FAIL: Ardour's VST3 scanner rejected the bundle"
    cat "$work/vst3-scan.log"
    exit 1
fi

# Ardour lists its dummy backend only when told to.
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF
# Exports as 32-bit float without dither, so a bypass can match the plain export bit for bit; the
# format is one Ardour ships.
cat >"$XDG_CONFIG_HOME/ardour7/export/float.preset" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="4f0c3a8e-2d61-4b7e-9a55-7d1e6c2b9f10" name="Float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
EOF

# Runs one step of session.lua; passes when the step got through without a failed check.
# Ardour's Lua tool sometimes crashes in its own export teardown (heap corruption seen with no
# plug-in loaded at all), so a run that died before finishing its step is tried again from the
# session as it was; a failed check is never retried.
runStep()
{
    local step="$1" format="$2" plugin="$3"
    local session="$work/$format-session" log="$work/$format-$step.log"
    [ -d "$session" ] && cp -a "$session" "$session.before"
    for attempt in 1 2 3 4; do
        timeout -k 10 "$stepTimeout" stdbuf -oL -eL \
            ardour7-lua "$script" "$step" "$format" "$session" "$work/$format" "$plugin" >"$log" 2>&1
        local status=$?
        grep -E '^(FAIL|exported|recorded|latency|preset)|: saved | named Bypass$' "$log" | sed "s/^/  [$format $step] /"
        if grep -q '^STEP DONE (0 failures)' "$log"; then
            # The step's work is exported and saved by then; a crash while closing the session
            # or at exit is Ardour's own teardown.
            [ "$status" -ne 0 ] && echo "  WARNING: ardour7-lua exited with status $status after the step was done"
            rm -rf "$session.before"
            return 0
        fi
        if grep -q '^STEP DONE' "$log"; then
            break
        fi
        [ "$status" -eq 124 ] && echo "  Ardour timed out after ${stepTimeout}s"
        echo "  attempt $attempt of $format $step ended with status $status before the step was done"
        tail -n 5 "$log" | sed 's/^/    /'
        rm -rf "$session" "$work/$format/$step"
        [ -d "$session.before" ] && cp -a "$session.before" "$session"
    done
    echo "--- last lines of the $format $step log"
    tail -n 30 "$log"
    return 1
}

exportOf() { find "$work/$1/$2" -name '*.wav' 2>/dev/null | head -n 1; }

check()
{
    local what="$1"; shift
    local output
    output="$("$wavCheck" "$@" 2>&1)" || { fail "$what: $output"; return; }
    echo "  ok   $what: $output"
}

for format in lv2 vst3; do
    plugin="$uri"
    [ "$format" = vst3 ] && plugin="Tarvock"
    echo "== $format"
    mkdir -p "$work/$format"
    completed=true
    for step in record reference insert host-bypass own-bypass deactivate custom reopen preset; do
        if ! runStep "$step" "$format" "$plugin"; then
            fail "$format: step $step failed"
            completed=false
            break
        fi
    done
    $completed || continue

    reference="$(exportOf "$format" reference)"
    latency="$(sed -n 's/^latency \([0-9]*\) samples$/\1/p' "$work/$format-insert.log")"
    [ -n "$latency" ] || { fail "$format: Ardour reported no latency"; continue; }
    check "$format active is sane" sane "$(exportOf "$format" insert)"
    check "$format active is processed" differ "$reference" "$(exportOf "$format" insert)" -40
    check "$format custom values are sane" sane "$(exportOf "$format" custom)"
    # Ardour 7.3's Lua tool, exporting a session it has opened, feeds a latent plug-in silence in
    # the latency pre-roll, so the export starts with one latency of silence (a bare delay plug-in
    # reporting its latency shows the same); the bypassed exports are compared from there on.
    check "$format host bypass is the input, aligned" aligned "$reference" "$(exportOf "$format" host-bypass)" "$latency"
    check "$format own Bypass is the input, aligned" aligned "$reference" "$(exportOf "$format" own-bypass)" "$latency"
    check "$format deactivated is the input, aligned" aligned "$reference" "$(exportOf "$format" deactivate)" "$latency"
    # Values set on a running instance keep its level matching, which settles over seconds, so the
    # sound before saving is within a small gain of the reopened one; a session that came back
    # with other values (defaults are about -10 dB away) fails.
    check "$format reopened session sounds as saved" close "$(exportOf "$format" custom)" "$(exportOf "$format" reopen)" -30
    # The preset's export comes from a run shaped like the reopened one, so that one shows that the
    # preset changed the sound; the default export is the user's own comparison.
    [ "$format" = lv2 ] || continue
    check "$format factory preset is sane" sane "$(exportOf "$format" preset)"
    check "$format factory preset changes the sound" differ "$(exportOf "$format" reopen)" "$(exportOf "$format" preset)" -30
    check "$format factory preset differs from the defaults" differ "$(exportOf "$format" insert)" "$(exportOf "$format" preset)" -40
done

if [ "$failures" -ne 0 ]; then
    echo "FAIL: $failures checks failed"
    exit 1
fi
echo "PASS: Ardour ran the LV2 and the VST3 with aligned bypasses, recalled their values, listed their factory presets and loaded the LV2's"
