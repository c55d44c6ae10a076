#!/usr/bin/env bash
# Installs what building and running the Corvane Speaker Tool needs on Debian 12; with
# --tests, also what its tests need.
#
# Without --tests nothing here is a sound server or changes the machine's sound: the
# program plays through whatever the desktop already runs (PipeWire or PulseAudio,
# reached through ALSA). The tests start private PulseAudio and PipeWire servers of their
# own, so only --tests installs those daemons; run it on a build or CI machine rather
# than on a desktop whose sound you rely on.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-charts-dev libasound2-dev libpulse-dev libcli11-dev libbenchmark-dev
    libsqlite3-dev libfftw3-dev libsndfile1-dev nlohmann-json3-dev
    # the Debian package: CPack's DEB generator asks file(1) which files are programs
    file
    # running: ALSA's plugins route its default device to the desktop's sound server
    libasound2-plugins fonts-dejavu-core
)
test_packages=(
    libgtest-dev libgmock-dev
    # Python's wave module, a reader the rendered files are checked against
    python3
    # the real sound servers the tests start, and their tools
    alsa-utils pulseaudio pulseaudio-utils sox libsox-fmt-all
    # PipeWire as the second real sound server (never pipewire-alsa: it conflicts with
    # pulseaudio and takes over ALSA's default device)
    pipewire pipewire-bin pipewire-pulse wireplumber
    # display, tray, D-Bus and the desktop files' checkers
    xvfb xauth x11-utils x11-apps imagemagick trayer
    dbus dbus-x11 appstream-util desktop-file-utils
    # the Debian package's checker, and a Wayland compositor with Qt's Wayland platform
    lintian weston qt6-wayland
    # the accessibility bus and its Python client, for what a screen reader sees
    at-spi2-core python3-pyatspi
    # the room stand-in's LADSPA plugins (an inverter, a harmonic generator), and numpy,
    # which the measurement's benchmark runs beside the analysis
    swh-plugins python3-numpy
    # the sources localedef makes a decimal-comma locale from, where none is installed
    locales
    # CI's compiler cache, and its check of the code's layout against .clang-format
    ccache clang-format
)

# Measured data the measurement's tests play rooms and microphones from: a hall's and
# loudspeaker cabinets' impulse responses (guitarix-common) and measurement microphones'
# calibration files (drc). Only their files are wanted, not the programs: the packages are
# downloaded and unpacked into a folder of their own, never installed.
test_data_dir=/var/cache/corvane-speaker-tool/test-data
test_data_packages=(guitarix-common drc)

fetch_test_data() {
    if [ -f "$test_data_dir/complete" ]; then
        return 0
    fi
    local work
    work=$(mktemp -d)
    "${sudo_cmd[@]}" mkdir -p "$test_data_dir"
    (cd "$work" && apt-get download -qq "${test_data_packages[@]}" 2>/dev/null ||
        "${sudo_cmd[@]}" apt-get download -qq "${test_data_packages[@]}")
    for deb in "$work"/*.deb; do
        dpkg-deb -x "$deb" "$work/tree"
    done
    "${sudo_cmd[@]}" cp "$work/tree/usr/share/gx_head/sounds/greathall.wav" \
        "$work/tree/usr/share/gx_head/sounds/amps/Blackat Leon S7.wav" \
        "$work/tree/usr/share/gx_head/sounds/amps/Engl Retro Tube.wav" \
        "$work/tree/usr/share/drc/mic/ecm8000.txt" "$work/tree/usr/share/drc/mic/wm-60a.txt" \
        "$work/tree/usr/share/drc/mic/wm-61a.txt" "$test_data_dir/"
    "${sudo_cmd[@]}" touch "$test_data_dir/complete"
    rm -rf "$work"
}

case "${1:-}" in
    --tests) packages+=("${test_packages[@]}") ;;
    "") ;;
    *)
        echo "usage: $0 [--tests]" >&2
        exit 2
        ;;
esac

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
if [ "${1:-}" = --tests ]; then
    fetch_test_data
fi
