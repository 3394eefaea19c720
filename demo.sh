#!/usr/bin/env bash
# Sets up and starts the mill control on the simulated machine. Without a
# display the control runs on a VNC server of its own: connect a VNC viewer.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup_deps.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DZPH_TESTS=OFF -DZPH_BENCH=OFF >/dev/null
cmake --build build/demo -j"$(nproc)"
root="$PWD/build/demo/home"
home=$(tools/demo_home/make_demo_home.sh build/demo "$root")

# A port nobody listens on, from the usual VNC range.
free_port() {
  for port in $(seq 5900 5999); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  port=$(free_port) || { echo "No free port between 5900 and 5999 for the VNC server."; exit 1; }
  export QT_QPA_PLATFORM="vnc:size=1024x768:port=$port"
  host=$(hostname -I 2>/dev/null | awk '{print $1}')
  echo "No display here: the control runs on its own VNC server."
  echo "Connect a VNC viewer to ${host:-this machine}:$port (localhost:$port on this machine);"
  echo "over SSH: ssh -L $port:localhost:$port <this machine>, then view localhost:$port."
  # The toolkit's VNC server has neither a password nor a choice of address.
  echo "The VNC server asks no password and listens on every network of this machine:"
  echo "anyone who reaches port $port drives the control. Use it on a trusted network or over SSH."
fi
echo "Starting the mill control in $home (F10 opens the exit menu, F9 there leaves)."
cd "$home"
export ZPH10_ROOT="$root"
set +e
"$OLDPWD/build/demo/zph10/zph10m" "$@"
code=$?
echo "zph10m ended with exit code $code"
[ "$code" = 66 ] && exit 0 || exit "$code"
