#!/usr/bin/env bash
# Installs what is missing, builds what it starts (release preset, no tests), makes a run root
# with zqgen (user/ and data/ kept between runs; the demo account remembered), starts the
# local simulator in the background and the terminal against it, and stops the simulator when
# the terminal exits.
#
#   scripts/run.sh [--root DIR] [--headless] [--screenshot OUT.png]
#
# --root: the run root (default build/run-root). Without a display, or with --headless, the
# terminal runs headless; with --screenshot it writes the screen once its main window is up
# and then closes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
root="$top/build/run-root"
args=()
headless=0
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root=$(realpath -m "$2"); shift 2 ;;
    --headless) headless=1; args+=("--headless"); shift ;;
    --screenshot) args+=("--screenshot" "$(realpath -m "$2")"); shift 2 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ $headless = 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  args+=("--headless")
fi
bash scripts/setup.sh
# ZQ_RUN_PRESET and ZQ_RUN_JOBS choose another build (default: release, all cores).
preset=${ZQ_RUN_PRESET:-release}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${ZQ_RUN_JOBS:-$(nproc)}" --target zorq zqsim zqgen zqaccount crashmsg sim_traders
bin="$top/build/$preset"

# The run root: a fresh installation, with the user's and the market data kept.
mkdir -p "$root"
keep=$(mktemp -d)
for d in user data; do [ -d "$root/$d" ] && mv "$root/$d" "$keep/$d"; done
rm -rf "$root/bin" "$root/cfg"
"$bin/tools/sim/zqgen" install --root "$root" --news 1 >/dev/null
for d in user data; do
  if [ -d "$keep/$d" ]; then rm -rf "${root:?}/$d"; mv "$keep/$d" "$root/$d"; fi
done
rmdir "$keep" 2>/dev/null || true
cp "$bin/src/shell/zorq" "$root/bin/zorq"
# The error-report box a crash starts (Setting.ini [Debug] SaveCrashDump=1) lives beside it.
cp "$bin/src/platform/tools/crashmsg" "$root/bin/crashmsg"
# The program's own cursors (res\cursors\ beside the program).
mkdir -p "$root/bin/res/cursors"
cp "$top"/res/cursors/*.cur "$root/bin/res/cursors/"

# The simulator, on ports of its own choosing, written into Server.ini and SvrMgr.ini once it
# is ready.
ready="$root/sim-ready.ini"
rm -f "$ready"
# Its control channel (one command a line, e.g. "broker drop 00001234 5000") is the socket
# zqsim.ctl of the run root, when its path fits a socket address.
ctl="$root/zqsim.ctl"
rm -f "$ctl"
control=()
[ ${#ctl} -lt 100 ] && control=(--control "unix:$ctl")
"$bin/tools/sim/zqsim" --clock fixed --ports auto --ready-file "$ready" "${control[@]}" >"$root/zqsim.log" 2>&1 &
sim=$!
stop_sim() { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; }
trap stop_sim EXIT
for _ in $(seq 100); do [ -f "$ready" ] && break; kill -0 "$sim" 2>/dev/null || break; sleep 0.1; done
if [ ! -f "$ready" ]; then echo "run.sh: the simulator did not start (see $root/zqsim.log)" >&2; exit 1; fi
port() { grep -a "^$1=" "$ready" | tr -d '\r' | cut -d= -f2; }
pwd_form=$("$bin/tools/run/zqaccount" demo)
sed -i -e "s/^Port=13792\r\?$/Port=$(port Info)\r/" -e "s/^PushPort=.*/PushPort=$(port Push)\r/" \
  -e "s/^GCPort=.*/GCPort=$(port Relay)\r/" -e "s/^Port=13797\r\?$/Port=$(port Proxy)\r/" \
  -e "s/^SafePwd=.*/SafePwd=$pwd_form\r/" "$root/bin/Server.ini"
# The server manager's list names the same info server.
sed -i -e "s/^Port=13792\r\?$/Port=$(port Info)\r/" "$root/bin/SvrMgr.ini"
# The trading side: the trader-library stand-in and the trade kernel marker in the program
# folder, the stand-in's configuration on the simulator's broker port, the two broker seats
# (the keyword-statement seat chosen) with their settings files, and the margin-monitoring
# centre's form on the simulator's HTTP port.
for lib in RoroTrader.so ZaVidezo.so; do cp "$bin/tools/sim/$lib" "$root/bin/$lib"; done
"$bin/tools/sim/zqgen" trader-ini --port "$(port Broker)" --out "$root/bin/RoroTrader.ini"
"$bin/tools/sim/zqgen" seat-ini --out "$root/cfg/TraderSeat.ini"
printf '[User]\r\nSelectSeat=kw\r\n' >> "$root/cfg/TraderSeat.ini"
for form in kw tb; do
  "$bin/tools/sim/zqgen" clear-ini --form "$([ $form = kw ] && echo keyword || echo table)" --out "$root/cfg/Clear_$form.ini"
  [ -f "$root/cfg/Consign_$form.ini" ] || "$bin/tools/sim/zqgen" consign-ini --out "$root/cfg/Consign_$form.ini"
done
sed -i -e "/^\[CFMMC\]/,/^\[/ s#^URL=.*#URL=http://127.0.0.1:$(port Http)/loginByKey.do\r#" "$root/cfg/Setting.ini"
# The Internet Settings' proxy (the layer's platform.ini [Proxy]) is the simulator's HTTP fake,
# through which the F10 view's downloads and the web view reach it.
printf '[Proxy]\r\nEnable=1\r\nServer=127.0.0.1:%s\r\n' "$(port Http)" >> "$root/bin/platform.ini"

cd "$root/bin"
set +e
TZ=Asia/Shanghai ./zorq "${args[@]}"
code=$?
set -e
exit $code
