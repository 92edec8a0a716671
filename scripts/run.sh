#!/usr/bin/env bash
# Installs what is missing, builds what it starts (release preset, no tests), installs the run
# root once and keeps it (the demo account remembered), starts the local simulator in the
# background and the terminal against it, and stops the simulator when the terminal exits.
#
#   scripts/run.sh [--root DIR] [--reinstall] [--headless] [--screenshot OUT.png]
#
# --root: the run root (default build/run-root). Every later start installs over the kept
# tree: what is missing is added, files still as the installer wrote them are brought up to
# date, and files the user or the terminal changed (Setting.ini, pages, blocks, colours, hot
# keys, user/, data/) are kept; the program files of bin/ are refreshed. --reinstall gives a
# clean tree (bin/, cfg/, data/ and user/ removed first). Without a display, or with
# --headless, the terminal runs headless; with --screenshot it writes the screen once its main
# window is up and then closes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
root="$top/build/run-root"
args=()
headless=0
reinstall=0
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root=$(realpath -m "$2"); shift 2 ;;
    --headless) headless=1; args+=("--headless"); shift ;;
    --reinstall) reinstall=1; shift ;;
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

# ini_set FILE SECTION KEY VALUE: one key of an ini file set in place.
. "$top/scripts/ini-set.sh"

# The run root, installed once and kept from then on (see above).
mkdir -p "$root"
if [ $reinstall = 1 ]; then
  rm -rf "${root:?}/bin" "$root/cfg" "$root/data" "$root/user" "$root/install-manifest.txt" "$root/.install-new"
fi

# The simulator, on ports of its own choosing (its ready file gives them), started first so
# that the installation names them.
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
"$bin/tools/sim/zqgen" install --root "$root" --news 1 --keep-changed 1 --ports-from "$ready" \
  --safe-pwd "$pwd_form" >/dev/null
cp "$bin/src/shell/zorq" "$root/bin/zorq"
# The error-report box a crash starts (Setting.ini [Debug] SaveCrashDump=1) lives beside it.
cp "$bin/src/platform/tools/crashmsg" "$root/bin/crashmsg"
# The program's own cursors (res\cursors\ beside the program).
mkdir -p "$root/bin/res/cursors"
cp "$top"/res/cursors/*.cur "$root/bin/res/cursors/"
# This run's ports in the files that name them, also where the user changed such a file and
# the installation kept it: the servers (Server.ini), the server manager's list (SvrMgr.ini)
# and the margin-monitoring centre's form (Setting.ini [CFMMC]).
ini_set "$root/bin/Server.ini" Server Port "$(port Info)"
ini_set "$root/bin/Server.ini" Server PushPort "$(port Push)"
ini_set "$root/bin/Server.ini" Server GCPort "$(port Relay)"
ini_set "$root/bin/Server.ini" Server SafePwd "$pwd_form"
ini_set "$root/bin/Server.ini" ProxyServer Port "$(port Proxy)"
ini_set "$root/bin/SvrMgr.ini" "Server sim1" Port "$(port Info)"
ini_set "$root/cfg/Setting.ini" CFMMC URL "http://127.0.0.1:$(port Http)/loginByKey.do"
# The trading side: the trader-library stand-in and the trade kernel marker in the program
# folder, the stand-in's configuration on the simulator's broker port, the two broker seats
# (the keyword-statement seat chosen) with their settings files. The seats and their files are
# written once: the seat the user chooses later is kept in TraderSeat.ini.
for lib in RoroTrader.so ZaVidezo.so; do cp "$bin/tools/sim/$lib" "$root/bin/$lib"; done
"$bin/tools/sim/zqgen" trader-ini --port "$(port Broker)" --out "$root/bin/RoroTrader.ini"
if [ ! -f "$root/cfg/TraderSeat.ini" ]; then
  "$bin/tools/sim/zqgen" seat-ini --out "$root/cfg/TraderSeat.ini"
  printf '[User]\r\nSelectSeat=kw\r\n' >> "$root/cfg/TraderSeat.ini"
fi
for form in kw tb; do
  [ -f "$root/cfg/Clear_$form.ini" ] ||
    "$bin/tools/sim/zqgen" clear-ini --form "$([ $form = kw ] && echo keyword || echo table)" --out "$root/cfg/Clear_$form.ini"
  [ -f "$root/cfg/Consign_$form.ini" ] || "$bin/tools/sim/zqgen" consign-ini --out "$root/cfg/Consign_$form.ini"
  # The simulator's broker exercises options: its seats say so, in an earlier installation too.
  ini_set "$root/cfg/Consign_$form.ini" Option SupportOptionExec 1
done
# The Internet Settings' proxy (the layer's platform.ini [Proxy]) is the simulator's HTTP fake,
# through which the F10 view's downloads and the web view reach it.
ini_set "$root/bin/platform.ini" Proxy Enable 1
ini_set "$root/bin/platform.ini" Proxy Server "127.0.0.1:$(port Http)"

cd "$root/bin"
set +e
TZ=Asia/Shanghai ./zorq "${args[@]}"
code=$?
set -e
exit $code
