# Sourced by the benchmarks here: PipeWire, WirePlumber and pipewire-pulse started headless under a session
# bus of their own, in a runtime folder of their own, with a null sink "zsink" as the default output.
#
# start_pipewire: starts them, points PULSE_SERVER at pipewire-pulse and sets PIPEWIRE_PIDS (the three
#   processes, comma-separated); returns non-zero, saying why, when they are not installed or do not answer.
# stop_pipewire: ends them (called from an EXIT trap).

pipewire_dir=""
PIPEWIRE_PIDS=""

start_pipewire() {
  if ! command -v pipewire >/dev/null || ! command -v wireplumber >/dev/null || ! command -v pipewire-pulse >/dev/null \
     || ! command -v dbus-run-session >/dev/null; then
    echo "skipped: PipeWire, WirePlumber, pipewire-pulse or dbus-run-session is not installed"
    return 1
  fi
  pipewire_dir="$(mktemp -d /tmp/zsnd-pw-XXXXXX)"
  chmod 700 "$pipewire_dir"
  local dir="$pipewire_dir"
  # WirePlumber needs a session bus; the three run under one of their own, with their own runtime folder.
  cat > "$dir/start.sh" <<EOS
export XDG_RUNTIME_DIR="$dir" HOME="$dir"
pipewire >"$dir/pipewire.log" 2>&1 & echo \$! >"$dir/pipewire.pid"
sleep 1
wireplumber >"$dir/wireplumber.log" 2>&1 & echo \$! >"$dir/wireplumber.pid"
pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 & echo \$! >"$dir/pipewire-pulse.pid"
wait
EOS
  dbus-run-session -- bash "$dir/start.sh" & echo $! >"$dir/session.pid"
  export PULSE_SERVER="unix:$dir/pulse/native"
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! pactl load-module module-null-sink sink_name=zsink rate=44100 channels=2 >/dev/null 2>&1; then
    echo "skipped: pipewire-pulse did not answer (see $dir/*.log)"
    return 1
  fi
  sleep 1
  pactl set-default-sink zsink
  PIPEWIRE_PIDS="$(cat "$dir/pipewire.pid"),$(cat "$dir/wireplumber.pid"),$(cat "$dir/pipewire-pulse.pid")"
}

stop_pipewire() {
  local dir="$pipewire_dir"
  [ -n "$dir" ] || return 0
  # The processes started above, by their ids; their script then ends, and the session bus with it.
  for f in pipewire-pulse wireplumber pipewire; do
    [ -s "$dir/$f.pid" ] && kill "$(cat "$dir/$f.pid")" 2>/dev/null || true
  done
  if [ -s "$dir/session.pid" ]; then
    for _ in $(seq 50); do
      kill -0 "$(cat "$dir/session.pid")" 2>/dev/null || break
      sleep 0.1
    done
    kill "$(cat "$dir/session.pid")" 2>/dev/null || true
  fi
  rm -rf "$dir"
  pipewire_dir=""
}
