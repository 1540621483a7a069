#!/usr/bin/env bash
# Installs everything the project needs from Debian's packages. Idempotent: when every package is
# already present it returns at once without touching the package lists.
set -euo pipefail

packages=(
    # toolchain and framework
    cmake ninja-build g++ pkg-config ccache clang libclang-rt-14-dev
    juce-modules-source juce-tools
    # libraries
    libfftw3-dev libgtest-dev libbenchmark-dev lv2-dev libsndfile1-dev libebur128-dev
    # embedded fonts
    fonts-noto-mono fonts-inter
    # headless display and hosts used by the tests
    xvfb xauth xdotool jalv jackd2 lv2-dev ardour
    # a CLAP plug-in from the archive, the control for the CLAP host test
    zam-plugins
    # the Debian package (scripts/package.sh) and its checks
    dpkg-dev lintian man-db lilv-utils desktop-file-utils
    # catalogues on many machines, as the README shows them
    parallel jq
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # As root (containers, CI) there may be no sudo at all.
    as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -E "$@"; fi; }
    as_root apt-get update -qq
    as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
