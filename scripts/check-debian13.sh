#!/usr/bin/env bash
# The whole check on Debian 13 (trixie), the current stable release, from this machine (Debian 12
# or any other with root and mmdebstrap):
#   1. makes a fresh Debian 13 root with mmdebstrap from Debian's archive (apt and git, nothing
#      else), and clones the commit into it;
#   2. runs ./test there as a new user of the release would, with no LANG or other locale in the
#      environment: it installs what it needs with the release's apt, builds every preset and runs
#      every suite (the sound servers' on Debian 13's PulseAudio and PipeWire), the Windows
#      build's under Debian 13's Wine, and checks the package built there;
#   3. installs the package built on Debian 12 there with apt and checks it as
#      scripts/e2e-package.sh does, on X11 and on Weston, so that the one .deb serves both.
#
#   scripts/check-debian13.sh [package built on Debian 12] [commit, default HEAD]
#
# The package defaults to build/linux/packages/audiodiag_*_amd64.deb, which ./test leaves; the
# third step is left out, and said so, when there is none. Needs root (mount and chroot). The root
# lives in build/debian13 and is made afresh each run; its mounts live in a mount namespace of
# this script's own, so they go with it whatever happens. It says how long each stage took and
# how much the root's packages took to download.
set -euo pipefail
deb12_package=${1:+$(realpath -m "$1")}
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh

if [ "$(id -u)" -ne 0 ]; then
    echo "check-debian13: needs root, to mount and chroot" >&2
    exit 2
fi
ensure_packages git mmdebstrap

commit=$(git rev-parse --verify "${2:-HEAD}^{commit}")
repository=$(git rev-parse --show-toplevel)
folder=$(realpath -m build/debian13)
root=$folder/root
source_in_root=/work/audiodiag

timings=()
stage_started=$SECONDS
finish_stage() {
    timings+=("$(printf '%5d s  %s' $((SECONDS - stage_started)) "$1")")
    stage_started=$SECONDS
}
report() {
    echo "== Debian 13: time per stage"
    printf '%s\n' "${timings[@]}"
    printf '%5d s  in all\n' "$SECONDS"
}
trap report EXIT

echo "== Debian 13: a fresh root with mmdebstrap"
rm -rf "$folder"
mkdir -p "$folder"
# The archives this machine's apt takes its own release from, with the release's updates and
# security archives, as a new installation has them; without any, mmdebstrap's default. dpkg
# there writes without syncing each file (a root thrown away after the run needs no such care),
# which takes minutes off its installs, the ones ./test makes included.
host_codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mapfile -t sources < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Identifier: Packages' 2>/dev/null | awk -v host="$host_codename" \
    'host != "" && ($2 == host || index($2, host "-") == 1) {
         sub("^" host, "trixie", $2); print "deb " $1 " " $2 " " $3 }' | sort -u)
mmdebstrap --mode=root --variant=apt --include=git --skip=cleanup/apt/cache \
    --dpkgopt=force-unsafe-io \
    trixie "$root" "${sources[@]}" >"$folder/mmdebstrap.log" 2>&1 ||
    { tail -n 40 "$folder/mmdebstrap.log" >&2; exit 1; }
git clone -q --no-checkout "$repository" "$root$source_in_root"
git -C "$root$source_in_root" checkout -q --detach "$commit"
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "$(sed -n 's/^PRETTY_NAME=//p' "$root/etc/os-release" | tr -d '"'), commit $commit"
finish_stage "a fresh Debian 13 root (mmdebstrap) and a clone of the commit"

# in_root COMMAND: runs the command in the root as a fresh login would, without a locale, in a
# mount namespace of its own with the kernel's file systems and an empty /tmp and /run.
in_root() {
    unshare --mount --propagation private -- /bin/bash -euo pipefail -c '
        root=$1
        shift
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
        mount -t tmpfs -o mode=755 tmpfs "$root/run"
        exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            HOME=/root TERM=dumb CI="${CI:-}" /bin/bash -euo pipefail -c "$@"
    ' in_root "$root" "$@"
}

echo "== Debian 13: ./test"
in_root "cd $source_in_root && ./test"
finish_stage "./test in the Debian 13 root"

# Taken only now, so that the package may still be in the making when this script starts.
if [ -z "$deb12_package" ]; then
    for candidate in build/linux/packages/audiodiag_*_amd64.deb; do
        [ -f "$candidate" ] && deb12_package=$candidate
    done
elif [ ! -f "$deb12_package" ]; then
    echo "check-debian13: no such package: $deb12_package" >&2
    exit 2
fi
if [ -n "$deb12_package" ]; then
    cp "$deb12_package" "$root/work/"
    echo "== Debian 13: the package built on Debian 12 ($(basename "$deb12_package")), installed and checked"
    in_root "cd $source_in_root && scripts/e2e-package.sh /work/$(basename "$deb12_package")"
    finish_stage "the package built on Debian 12, installed and checked in the Debian 13 root"
else
    echo "== Debian 13: no package built on Debian 12 given (build/linux/packages holds none): left out"
fi

downloaded=$(du -sm --apparent-size "$root/var/cache/apt/archives" | cut -f1)
echo "Debian 13: the root's packages took $downloaded MB to download"
rm -rf "$folder"
