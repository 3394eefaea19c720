#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need,
# only those that are missing. Root runs apt-get directly, others use sudo.
# qt6-qpa-plugins holds the toolkit's display platforms (X11 and VNC); a
# sans font with Helvetica's metrics keeps the screens' texts in their boxes;
# libpolyclipping-dev (Clipper) measures the floor a clean-out leaves.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-qpa-plugins libgtest-dev
      libgmock-dev libbenchmark-dev libpolyclipping-dev fonts-liberation fonts-dejavu-core zip unzip "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
