#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the shell need.
# Runs as root, or through sudo otherwise; packages already installed are skipped.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev libsoup-3.0-dev glib-networking
  nlohmann-json3-dev libicu-dev libbrotli-dev googletest libgtest-dev
  libx11-dev  # the window tests answer window-manager requests themselves (Xvfb has none)
  # test world: display, session bus, Secret Service, speech, certificates, namespaces
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  speech-dispatcher speech-dispatcher-espeak-ng espeak-ng
  openssl python3 iproute2 util-linux procps imagemagick x11-apps
)

missing=()
for p in "${packages[@]}"; do
  [[ $p == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
echo "setup: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
