#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need (only when missing).
set -euo pipefail
pkgs=(
  g++ cmake ninja-build pkg-config
  libcurl4-openssl-dev libpsl-dev libidn2-dev libsqlite3-dev libboost-regex-dev libjsoncpp-dev libfmt-dev
  libsodium-dev
  libwxgtk3.2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev zlib1g-dev
  sqlite3 openssl ca-certificates
  clang-14 libclang-rt-14-dev
  libx11-dev xvfb xauth xdotool imagemagick famfamfam-flag-png tango-icon-theme
  # A window manager for the acceptance cases that resize, move and float windows as a desktop does.
  openbox
  # Scripts of the country names: DejaVu covers Latin, Greek, Cyrillic, Arabic, Hebrew, Armenian,
  # Georgian and Lao; the rest each come from one small font (about 5 MB in all).
  fonts-dejavu-core fonts-wqy-microhei fonts-lohit-deva fonts-lohit-beng-bengali fonts-lklug-sinhala
  fonts-tlwg-garuda-ttf fonts-tibetan-machine fonts-sil-padauk fonts-khmeros
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
