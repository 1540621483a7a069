#!/usr/bin/env bash
# Smoke test in a host we did not write: checks that lv2info lists the factory presets by name,
# runs the built LV2 in jalv on a private JACK server (dummy driver, so no sound card), feeds it a
# click track for a few seconds, loads a factory preset from jalv's own preset list while the audio
# runs, lists its controls and closes it.
#
# Usage: jalv_smoke.sh LV2_FOLDER PLUGIN_URI
# Exits 0 when the plug-in ran and jalv closed cleanly, 77 (skip) when jalv or JACK is missing,
# 1 otherwise. The servers it starts are stopped on every way out.
set -u

lv2Folder="$(realpath -m "$1")"   # LV2 hosts take absolute paths only
uri="$2"

readonly skipCode=77
readonly expectedControls=54   # every automatable parameter
readonly expectedPresets=12    # the factory presets
readonly loadedPreset="Drum Bus"
readonly audioPorts=4          # stereo in, stereo out
readonly runSeconds=4
readonly startTimeout=30   # generous: CI machines load plug-ins slowly while compiling
readonly client="tarvock-smoke"
readonly server="tarvock-smoke-$$-$RANDOM"

for tool in lv2info stdbuf jackd jalv jack_wait jack_lsp jack_connect jack_metro; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit "$skipCode"
    fi
done

work="$(mktemp -d)"
jackPid=""
metroPid=""
jalvPid=""

stopProcess()
{
    local pid="$1"
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
}

cleanup()
{
    exec 3>&- 2>/dev/null
    stopProcess "$jalvPid"
    stopProcess "$metroPid"
    stopProcess "$jackPid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail()
{
    echo "FAIL: $*"
    echo "--- ports on $server"
    jack_lsp -s "$server" 2>&1 | tail -n 20
    for log in "$work"/*.log; do
        [ -f "$log" ] && { echo "--- $(basename "$log")"; tail -n 40 "$log"; }
    done
    exit 1
}

if [ ! -f "$lv2Folder/Tarvock.lv2/manifest.ttl" ]; then
    fail "no LV2 bundle in $lv2Folder (build the Tarvock_LV2 target)"
fi

# The presets a host lists: every one with a name (lilv reports a preset without a label on its
# error output, and prints an empty label as an empty line).
LV2_PATH="$lv2Folder" lv2info "$uri" >"$work/lv2info.log" 2>&1 || fail "lv2info does not know $uri"
grep -q "has no rdfs:label" "$work/lv2info.log" && fail "lv2info lists a preset without a name"
presetLines="$(sed -n '/^\tPresets:/,/^\t[^ ]/p' "$work/lv2info.log" | grep $'^\t ')"
named=$(grep -c '[^[:space:]]' <<<"$presetLines")
unnamed=$(grep -c $'^\t *$' <<<"$presetLines")
[ "$named" -eq "$expectedPresets" ] && [ "$unnamed" -eq 0 ] \
    || fail "lv2info lists $named named presets and $unnamed without a name, expected $expectedPresets named"
grep -q "^[[:space:]]*$loadedPreset\$" <<<"$presetLines" || fail "lv2info does not list \"$loadedPreset\""

# Clients talk only to this server and never start one of their own.
export JACK_DEFAULT_SERVER="$server"
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$lv2Folder"

jackd -n "$server" --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jackPid=$!
jack_wait -s "$server" -w -t "$startTimeout" >"$work/wait.log" 2>&1 || fail "JACK server did not start"

# jalv reads commands from standard input and quits at its end, so it gets a pipe held open on
# descriptor 3 until the test is done with it.
mkfifo "$work/commands"
# Line-buffered, so what it printed survives an abort.
stdbuf -oL jalv -x -n "$client" "$uri" <"$work/commands" >"$work/jalv.log" 2>&1 &
jalvPid=$!
exec 3>"$work/commands"

ports=0
for _ in $(seq $((startTimeout * 10))); do
    kill -0 "$jalvPid" 2>/dev/null || fail "jalv quit while loading the plug-in"
    ports=$(jack_lsp -s "$server" "$client:" 2>/dev/null | grep -c "^$client:")
    [ "$ports" -ge "$audioPorts" ] && break
    sleep 0.1
done
[ "$ports" -eq "$audioPorts" ] || fail "expected $audioPorts audio ports of $client, found $ports"

# The click generator must not hold jalv's command pipe open, or jalv would never see its end.
jack_metro -n metro -b 300 -f 440 -A 0.5 >"$work/metro.log" 2>&1 3>&- &
metroPid=$!
for _ in $(seq $((startTimeout * 10))); do
    jack_lsp -s "$server" metro: 2>/dev/null | grep -q "^metro:" && break
    sleep 0.1
done
metroPort="$(jack_lsp -s "$server" metro: 2>/dev/null | head -n 1)"
[ -n "$metroPort" ] || fail "the click generator did not start"
for input in $(jack_lsp -s "$server" -p "$client:" | awk '/^[^ \t]/ { port = $0 } /properties: input/ { print port }'); do
    jack_connect -s "$server" "$metroPort" "$input" || fail "cannot connect $metroPort to $input"
done

sleep "$runSeconds"
kill -0 "$jalvPid" 2>/dev/null || fail "jalv died while processing"

# A preset from jalv's own list, loaded while the audio runs, as a user picks it. jalv's console
# shows no values a plug-in announces for its properties (it prints 0 for each), so the host tests
# read the loaded values back through the framework's LV2 host; here the preset must be listed,
# load, and leave the plug-in running.
echo presets >&3
presetUri=""
for _ in $(seq $((startTimeout * 10))); do
    presetUri="$(sed -n "s/^\(> \)\{0,1\}\([^ ]*\) ($loadedPreset)\$/\2/p" "$work/jalv.log" | head -n 1)"
    [ -n "$presetUri" ] && break
    sleep 0.1
done
[ -n "$presetUri" ] || fail "jalv does not list the preset \"$loadedPreset\""
echo "preset $presetUri" >&3
sleep 2
kill -0 "$jalvPid" 2>/dev/null || fail "jalv died loading the preset $presetUri"

echo controls >&3
sleep 1
exec 3>&-

status=""
for _ in $(seq $((startTimeout * 10))); do
    if ! kill -0 "$jalvPid" 2>/dev/null; then
        wait "$jalvPid"
        status=$?
        break
    fi
    sleep 0.1
done
[ -n "$status" ] || fail "jalv did not quit at the end of its input"
jalvPid=""
# When a client closes, JACK's client library cancels its process thread, and the forced unwinding
# can abort the whole process with exactly this message (jackaudio/jack2 issue 964; seen here
# about one run in four on a loaded machine, with the abort inside JACK's thread teardown). That is
# the host's library at shutdown, after the plug-in ran, so it is reported rather than failed.
if [ "$status" -eq 134 ] && grep -q "^terminate called without an active exception" "$work/jalv.log"; then
    echo "WARNING: JACK aborted jalv while closing its client (known JACK problem, not the plug-in)"
elif [ "$status" -ne 0 ]; then
    fail "jalv exited with status $status"
fi

grep -q "^Plugin: *$uri\$" "$work/jalv.log" || fail "jalv did not report loading $uri"
controls=$(grep -oE '[A-Za-z0-9_]+ = -?[0-9.]+$' "$work/jalv.log" | cut -d' ' -f1 | sort -u | wc -l)
[ "$controls" -eq "$expectedControls" ] || fail "jalv listed $controls controls, expected $expectedControls"

echo "PASS: $uri lists $named named presets, ran ${runSeconds}s in jalv with $ports audio ports and $controls controls, and loaded \"$loadedPreset\""
