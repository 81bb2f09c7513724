# Sourced by ./run and ./test: installs the Debian packages this project builds and runs with,
# when any of them is missing.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# What building and testing the Linux build needs.
LINUX_BUILD_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev googletest libbenchmark-dev
    qt6-base-dev libgl-dev fonts-dejavu-core libpulse-dev pkg-config)
# The distribution's compile and link flags (dpkg-buildflags), and the icon's images drawn from
# its SVG file (rsvg-convert).
LINUX_BUILD_PACKAGES+=(dpkg-dev librsvg2-bin)
# Legacy mode over ALSA's mixer, and its tests on a private PulseAudio daemon through ALSA's
# PulseAudio plugin.
LINUX_BUILD_PACKAGES+=(libasound2-dev libasound2-plugins pulseaudio pulseaudio-utils)
# The search from the root of the file system, watched from outside.
LINUX_BUILD_PACKAGES+=(strace)
# The program's window seen from outside on a virtual display: its first paint (the window's tests
# of ending by signal, the start-up benchmark).
LINUX_BUILD_PACKAGES+=(libxcb1-dev libxcb-damage0-dev)
# Making the Debian package (dpkg-shlibdeps, dpkg-buildflags) and the zip the same from the same
# sources (strip-nondeterminism), and checking the package as a user meets it (hardening-check is
# devscripts').
PACKAGING_PACKAGES=(dpkg-dev strip-nondeterminism lintian desktop-file-utils appstream apt devscripts)
# The ThreadSanitizer build of the core: clang, the sanitizer run times of that clang (the
# unversioned package follows the release's clang: 14 on Debian 12, 19 on Debian 13), and
# llvm-symbolizer, without which a report's frames have no names and the suppressions, which name
# functions, match nothing.
TSAN_PACKAGES=(clang libclang-rt-dev llvm)
# The fuzz targets: clang's libFuzzer and sanitizer run times (the AddressSanitizer build uses the
# ones that come with g++).
FUZZ_PACKAGES=(clang libclang-rt-dev llvm)
# The Windows cross build, with the icon file made from the drawing (rsvg-convert, icotool).
WINDOWS_BUILD_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine wine64 librsvg2-bin icoutils)
# Showing the window without a display, and its screenshot.
DISPLAY_PACKAGES=(xvfb xauth x11-utils imagemagick fonts-dejavu-core)
# The sound server ./run starts when none answers, and the one the tests of the Linux program start
# (with pactl as the other program), PipeWire's among them.
SOUND_SERVER_PACKAGES=(pulseaudio pulseaudio-utils)
SOUND_TEST_PACKAGES=(pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon)
# The end-to-end checks of the Windows program: Wine on a virtual display with a sound server;
# the program's icon read from its file (wrestool, icotool) and compared with the drawing.
E2E_PACKAGES=(unzip wine wine64 xvfb xauth x11-utils imagemagick pulseaudio pulseaudio-utils
    icoutils librsvg2-bin)
# The window read over AT-SPI on Linux: a private session bus, AT-SPI's services and bindings; on
# an X display, whose window properties are read with xprop and xwininfo, and on a Wayland
# compositor without an X server (Weston, and Qt's Wayland plugin).
ATSPI_PACKAGES=(xvfb dbus at-spi2-core python3-pyatspi x11-utils weston qt6-wayland)
