#!/usr/bin/env bash
# Installs what building, running and testing the Corvane Speaker Tool needs on Debian 12.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libasound2-dev libcli11-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # running and testing the real parts: sound, display, tray, D-Bus
    alsa-utils libasound2-plugins pulseaudio pulseaudio-utils sox libsox-fmt-all
    # PipeWire as the second real sound server (never pipewire-alsa: it conflicts with
    # pulseaudio and takes over ALSA's default device)
    pipewire pipewire-bin pipewire-pulse wireplumber
    libsndfile1-dev xvfb xauth x11-utils x11-apps imagemagick trayer
    dbus dbus-x11 appstream-util desktop-file-utils fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
