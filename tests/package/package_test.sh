#!/usr/bin/env bash
# Builds the Debian package from a built tree, installs it, checks what a user of the package meets
# (its file list, lv2ls, hosts loading both plug-ins from /usr/lib, the renderer and its manual
# page), removes it and checks that nothing is left. Whatever fails on the way, the package is
# purged again on exit.
#
# Usage: package_test.sh SOURCE_DIR BUILD_DIR HOST_TESTS LV2_URI
# Exit 77 (skipped) where it cannot run: not root, a tool missing, or a Tarvock already installed.
set -uo pipefail
source="$1"
tree="$2"
hostTests="$3"
lv2Uri="$4"

skip()
{
    echo "SKIPPED: $*"
    exit 77
}

failures=0
fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

[ "$(id -u)" -eq 0 ] || skip "installs a package system-wide, which needs root (CI runs as root)"
for tool in dpkg dpkg-deb dpkg-shlibdeps lv2ls man; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done

packageStatus() { dpkg-query -W -f='${db:Status-Status}' tarvock 2>/dev/null || true; }

# A Tarvock that was here before stays as it was: the test neither replaces nor removes it.
case "$(packageStatus)" in
    "" | not-installed) ;;
    *) skip "the tarvock package is on this machine already ($(packageStatus))" ;;
esac
for path in /usr/lib/vst3/Tarvock.vst3 /usr/lib/lv2/Tarvock.lv2 /usr/lib/clap/Tarvock.clap /usr/bin/tarvock /usr/bin/tarvock-render; do
    [ -e "$path" ] && skip "$path exists already"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvock-package-test-XXXXXX")"
installed=false
cleanup()
{
    if $installed && [ "$(packageStatus)" != not-installed ] && [ -n "$(packageStatus)" ]; then
        echo "cleanup: purging the package"
        dpkg --purge tarvock >/dev/null || echo "cleanup: dpkg --purge tarvock failed"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Everything below runs with an empty home and the system's paths only, so a per-user install
# (~/.lv2, ~/.vst3, ~/.local) can neither stand in for the package nor hide it.
mkdir -p "$work/home"
export HOME="$work/home"
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
unset LV2_PATH VST3_PATH MANPATH

echo "== build"
deb="$("$source/scripts/package.sh" --no-build "$tree" "$work" | tail -n 1)"
[ -f "$deb" ] || { echo "FAIL: no package built"; exit 1; }
version="$("$tree/bin/tarvock-render" --version | sed 's/^tarvock-render //')"
[ "$(basename "$deb")" = "tarvock_${version}_$(dpkg --print-architecture).deb" ] || fail "package name $(basename "$deb") for version $version"
ls -l "$deb"

echo "== control"
dpkg-deb -f "$deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not the project version $version"
[ "$(dpkg-deb -f "$deb" Section)" = sound ] || fail "Section is not sound"
dpkg-deb -f "$deb" Maintainer | grep -Eq '^.+ <.+@.+>$' || fail "no Maintainer"
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' || fail "Depends does not come from the binaries"
dpkg-deb -f "$deb" Depends | grep -q 'libsndfile1' || fail "Depends lacks the renderer's libsndfile1"

echo "== contents"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort > "$work/files"
# The CLAP and the factory presets where this tree has them.
optional=()
[ -n "$(find "$tree" -path '*/CLAP/Tarvock.clap' -print -quit)" ] && optional+=(/usr/lib/clap/Tarvock.clap)
while IFS= read -r -d '' preset; do
    optional+=("/usr/share/vst3/presets/Kelvar Audio/Tarvock/$(basename "$preset")")
done < <(find "$tree/presets/vst3" -name '*.vstpreset' -print0 2>/dev/null)
for expected in "${optional[@]}" \
    /usr/lib/vst3/Tarvock.vst3/Contents/x86_64-linux/Tarvock.so \
    /usr/lib/lv2/Tarvock.lv2/manifest.ttl \
    /usr/lib/lv2/Tarvock.lv2/libTarvock.so \
    /usr/bin/tarvock \
    /usr/bin/tarvock-render \
    /usr/share/man/man1/tarvock.1.gz \
    /usr/share/man/man1/tarvock-render.1.gz \
    /usr/share/applications/tarvock.desktop \
    /usr/share/icons/hicolor/scalable/apps/tarvock.svg \
    /usr/share/doc/tarvock/README.md \
    /usr/share/doc/tarvock/copyright \
    /usr/share/doc/tarvock/changelog.gz; do
    grep -qxF "$expected" "$work/files" || fail "$expected is not in the package"
done
# Hosts look in /usr/lib/{lv2,vst3,clap}: nothing may land in the multiarch folder or outside /usr.
grep -E '^/usr/lib/[a-z0-9_]+-linux-gnu|^/usr/local' "$work/files" && fail "files in the multiarch or local folders"
grep -vE '^/usr(/|$)' "$work/files" && fail "files outside /usr"
dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '$2 != "root/root"' | grep . && fail "files not owned by root"

if command -v lintian >/dev/null; then
    echo "== lintian"
    timeout 300 lintian --fail-on error "$deb" || fail "lintian reports errors"
else
    echo "== lintian is not installed: its check is skipped"
fi

echo "== install"
while read -r path; do
    [ -e "$path" ] || echo "$path"
done < "$work/files" > "$work/new-paths"
installed=true
dpkg -i "$deb" || { echo "FAIL: dpkg -i"; exit 1; }

echo "== lv2ls"
LV2_PATH=/usr/lib/lv2 lv2ls | grep -qxF "$lv2Uri" || fail "lv2ls does not list $lv2Uri from /usr/lib/lv2"

echo "== hosts load both plug-ins from /usr/lib"
TARVOCK_HOST_VST3_BUNDLE=/usr/lib/vst3/Tarvock.vst3 TARVOCK_HOST_LV2_BUNDLE=/usr/lib/lv2/Tarvock.lv2 \
    timeout 300 "$hostTests" --gtest_brief=1 \
    --gtest_filter='Formats/HostedPlugin.IdentityBusesAndMidi/*:Formats/HostedPlugin.ProcessesFiniteAudioInAnyBlockShape/*' \
    > "$work/host.log" 2>&1
status=$?
# lilv warns about every plug-in it finds twice (the default path and the given one): noise
# unless something failed.
if [ $status -eq 0 ] && grep -q 'PASSED.* 4 tests' "$work/host.log"; then
    grep -v 'lilv_world_add_plugin(): warning: Reloading plugin' "$work/host.log"
else
    cat "$work/host.log"
    fail "the framework's hosts did not load and run both installed plug-ins"
fi

scanner=/usr/lib/ardour7/ardour-vst3-scanner
if [ -x "$scanner" ]; then
    # Ardour scans every VST3 it finds in /usr/lib/vst3 with this helper before it offers it.
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 "$scanner" /usr/lib/vst3/Tarvock.vst3 > "$work/scan.log" 2>&1 \
        || { cat "$work/scan.log"; fail "Ardour's VST3 scanner refuses /usr/lib/vst3/Tarvock.vst3"; }
fi

echo "== programs and manual pages"
[ "$(/usr/bin/tarvock-render --version)" = "tarvock-render $version" ] || fail "tarvock-render --version"
timeout 120 /usr/bin/tarvock-render --output "$work/demo.flac" --quiet && [ -s "$work/demo.flac" ] \
    || fail "the installed tarvock-render does not render the demo"
[ "$(man -w tarvock-render)" = /usr/share/man/man1/tarvock-render.1.gz ] || fail "man -w tarvock-render"
MANWIDTH=80 MANPAGER=cat man tarvock-render 2>&1 | grep -q -- '--version' || fail "man tarvock-render does not show the page"
[ "$(man -w tarvock)" = /usr/share/man/man1/tarvock.1.gz ] || fail "man -w tarvock"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate /usr/share/applications/tarvock.desktop || fail "the desktop entry is not valid"
fi

echo "== remove"
dpkg -L tarvock | sort > "$work/owned"
dpkg -r tarvock || fail "dpkg -r"
case "$(packageStatus)" in
    "" | not-installed) ;;
    *) fail "after removal the package is still $(packageStatus)" ;;
esac
while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    if [ ! -d "$path" ] || grep -qxF "$path" "$work/new-paths"; then
        fail "$path is left behind"
    fi
done < "$work/owned"

if [ $failures -ne 0 ]; then
    echo "package test: $failures check(s) failed"
    exit 1
fi
echo "package test: passed"
