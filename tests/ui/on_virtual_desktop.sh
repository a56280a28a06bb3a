#!/usr/bin/env bash
# Runs a program on a virtual screen of each size given, framed by openbox as
# a desktop frames it: on-virtual-desktop.sh "1366x768 1920x1080" PROGRAM ARGS...
# Exits with 77 (a skipped test) where Xvfb or openbox is missing, else with
# the first failing run's status.
set -uo pipefail

sizes=$1
shift
for tool in Xvfb openbox; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/setup installs it)"; exit 77; }
done

work=$(mktemp -d)
server=
manager=
stop() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null && wait "$manager" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  manager=
  server=
}
trap 'stop; rm -rf "$work"' EXIT

# Waits up to 10 s for `file` to be written.
await() {
  for _ in $(seq 100); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

status=0
for size in $sizes; do
  rm -f "$work"/display "$work"/ready
  # The server picks a free display and writes its number.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work"/display 2>"$work"/server.log &
  server=$!
  await "$work"/display || { echo "Xvfb did not start:"; cat "$work"/server.log; exit 1; }
  export DISPLAY=:$(cat "$work"/display)
  # openbox runs its startup command once it manages the screen.
  openbox --startup "touch $work/ready" >"$work"/openbox.log 2>&1 &
  manager=$!
  for _ in $(seq 100); do [ -e "$work"/ready ] && break; sleep 0.1; done
  [ -e "$work"/ready ] || { echo "openbox did not start:"; cat "$work"/openbox.log; exit 1; }
  echo "== $size"
  QT_QPA_PLATFORM=xcb "$@"
  result=$?
  [ $status -eq 0 ] && status=$result
  stop
done
exit $status
