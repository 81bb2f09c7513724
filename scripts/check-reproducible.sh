#!/usr/bin/env bash
# Checks that the packages are the same bytes whoever builds them from the same commit, in any
# folder: clones the commit twice, into two folders at different depths, builds the Debian package
# and the Windows zip in each as scripts/package.sh does (the presets' own builds, with no
# SOURCE_DATE_EPOCH given, so that each takes the commit's time), and compares them byte for byte.
# Where they differ, it says which files inside differ.
#
#   scripts/check-reproducible.sh [commit, default HEAD]
#
# Both builds run one after the other on all cores, from scratch, and build only what the packages
# hold (the presets linux-package and windows-package): about 3 minutes on two cores (167 s on
# 2026-12-17).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages git "${LINUX_BUILD_PACKAGES[@]}" "${WINDOWS_BUILD_PACKAGES[@]}" \
    "${PACKAGING_PACKAGES[@]}"

commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
repository=$(git rev-parse --show-toplevel)
scratch=$(mktemp -d /tmp/audiodiag-reproducible-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
jobs=$(nproc)
unset SOURCE_DATE_EPOCH

# build FOLDER: a clone of the commit there, and its two packages.
build() {
    local folder=$1 started=$SECONDS
    git clone -q --no-checkout "$repository" "$folder"
    git -C "$folder" checkout -q --detach "$commit"
    (
        cd "$folder"
        cmake --preset linux >/dev/null
        cmake --build --preset linux-package -j "$jobs" >/dev/null
        cpack --preset linux >/dev/null
        cmake --preset windows >/dev/null
        cmake --build --preset windows-package -j "$jobs" >/dev/null
        cpack --preset windows >/dev/null
    )
    echo "built $commit in $folder in $((SECONDS - started)) s"
}

# unpack PACKAGE FOLDER: its files, and the list of its members with their times and owners.
unpack() {
    mkdir -p "$2"
    case $1 in
        *.deb)
            dpkg-deb -R "$1" "$2/files"
            ar tv "$1" >"$2/ar-members"
            dpkg-deb --fsys-tarfile "$1" | tar tv --full-time >"$2/tar-members" ;;
        *.zip)
            unzip -q "$1" -d "$2/files"
            zipinfo -v "$1" | tail -n +2 >"$2/zip-members" ;;
    esac
}

first="$scratch/one"
second="$scratch/two/levels/deeper"
build "$first"
build "$second"

failed=0
for package in build/linux/packages/audiodiag_*_amd64.deb build/windows/packages/AudioDiag-*-win64.zip; do
    a=("$first"/$package)
    b=("$second"/$package)
    if cmp -s "${a[0]}" "${b[0]}"; then
        echo "PASS ${package##*/}: the same bytes in both folders ($(sha256sum <"${a[0]}" | cut -c1-64))"
        continue
    fi
    failed=$((failed + 1))
    echo "FAIL ${package##*/} differs between $first and $second"
    unpack "${a[0]}" "$scratch/unpacked-one"
    unpack "${b[0]}" "$scratch/unpacked-two"
    diff -rq "$scratch/unpacked-one" "$scratch/unpacked-two" | sed 's/^/    /' || true
    rm -rf "$scratch/unpacked-one" "$scratch/unpacked-two"
done
echo "reproducible: $((2 - failed)) of 2 packages the same"
[ "$failed" -eq 0 ]
