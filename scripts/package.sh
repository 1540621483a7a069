#!/usr/bin/env bash
# Builds the Debian package tarvock_<version>_<architecture>.deb from the install rules.
#
# Usage: scripts/package.sh [--no-build] [BUILD_DIR [OUTPUT_DIR]]
#
# Without --no-build it first runs scripts/setup.sh and builds BUILD_DIR (default: build) with the
# options scripts/main.sh uses; with it, BUILD_DIR must already be built (the package test uses
# its own tree as it stands). The package goes to OUTPUT_DIR (default: out); its path is the last
# line printed. The version is the CMake project version.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build=true
if [ "${1:-}" = "--no-build" ]; then
    build=false
    shift
fi
tree="$(realpath -m "${1:-$root/build}")"
output="$(realpath -m "${2:-$root/out}")"

if $build; then
    "$root/scripts/setup.sh"
    "$root/scripts/build.sh" "$tree" -DCMAKE_BUILD_TYPE=Release -DTARVOCK_BUILD_TESTS=OFF -DTARVOCK_BUILD_PLUGINS=ON \
        -DTARVOCK_BUILD_HOST_TESTS=ON -DTARVOCK_BUILD_BENCH=OFF -DTARVOCK_SANITIZE= -DTARVOCK_FUZZ=OFF
fi

template="$tree/packaging/control"
if [ ! -f "$template" ]; then
    echo "package.sh: $tree is not a configured Tarvock build tree (no packaging/control)" >&2
    exit 2
fi

for tool in dpkg-deb dpkg-shlibdeps strip; do
    if ! command -v "$tool" >/dev/null; then
        echo "package.sh: $tool is missing: run scripts/setup.sh" >&2
        exit 2
    fi
done

version="$(sed -n 's/^Version: //p' "$template")"
architecture="$(dpkg --print-architecture)"

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvock-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT
stage="$work/debian/tarvock"

# The commit's time stamps the changelog and every file, so the same commit gives the same package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)"
fi
export SOURCE_DATE_EPOCH

DESTDIR="$stage" cmake --install "$tree" --prefix /usr >/dev/null

# Debian's documentation rules: the licences are quoted in the copyright file (the GPL by reference
# to /usr/share/common-licenses), manual pages and the changelog are compressed.
doc="$stage/usr/share/doc/tarvock"
rm -f "$doc/LICENSE" "$doc/OFL.txt"
install -m 0644 "$root/packaging/debian/copyright" "$doc/copyright"
{
    echo "tarvock ($version) unstable; urgency=medium"
    echo
    echo "  * Release $version."
    echo
    echo " -- $(sed -n 's/^Maintainer: //p' "$template")  $(date -R -u -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n > "$doc/changelog.gz"
gzip -9n "$stage/usr/share/man/man1/"*.1

# Shipped binaries carry no symbols, as dh_strip would leave them.
mapfile -t binaries < <(find "$stage/usr/bin" "$stage/usr/lib" -type f \( -path '*/bin/*' -o -name '*.so' -o -name '*.clap' \) | sort)
strip --remove-section=.comment --remove-section=.note --strip-unneeded "${binaries[@]}"
chmod -R u=rwX,go=rX "$stage"

# Dependencies from the libraries the binaries actually load. dpkg-shlibdeps wants a source tree's
# control file to read, a minimal one does, and the package's DEBIAN folder to find its root.
mkdir -p "$stage/DEBIAN"
printf 'Source: tarvock\n\nPackage: tarvock\nArchitecture: any\n' > "$work/debian/control"
depends="$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]/#/-e}" | sed -n 's/^shlibs:Depends=//p')"
if [ -z "$depends" ]; then
    echo "package.sh: dpkg-shlibdeps found no dependencies" >&2
    exit 1
fi

installedSize="$(du -sk --apparent-size "$stage/usr" | cut -f1)"
sed -e "s/\${Architecture}/$architecture/" -e "s/\${Installed-Size}/$installedSize/" -e "s/\${shlibs:Depends}/$depends/" \
    "$template" > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$output"
package="$output/tarvock_${version}_${architecture}.deb"
# gzip: most of the bytes are the editor's pictures embedded in every binary, which do not
# compress; xz would save a tenth of the size in ten times the time.
dpkg-deb --root-owner-group -Zgzip --build "$stage" "$package" >/dev/null
echo "$package"
