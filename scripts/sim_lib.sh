# Shell helpers for scripts that run the simulated TV (source this file).
#
#   start_sim SIMULATOR WORKDIR NAME [OPTIONS...]
#       starts a simulated TV with its file system at WORKDIR/NAME and its
#       PC-side port linked at WORKDIR/NAME.tty, and waits until it is up;
#       sets SIM_PORT (the terminal) and SIM_LINK, and adds its process to
#       SIM_PIDS.
#   stop_sims
#       stops every simulated TV started so far (SIGTERM; each exits 0). All
#       are signalled before any is waited for: a TV whose PC has stopped
#       reading holds its last output for the PC for a second before it exits.

SIM_PIDS=()

start_sim() {
  local simulator=$1 workdir=$2 name=$3
  shift 3
  mkfifo "$workdir/$name.status"
  "$simulator" --root "$workdir/$name" --link "$workdir/$name.tty" "$@" >"$workdir/$name.status" &
  SIM_PIDS+=($!)
  local status_fd line
  exec {status_fd}<"$workdir/$name.status"
  # The simulator names its ports on its own output once the TV is up.
  if ! read -r -t 10 -u "$status_fd" line; then
    echo "the simulated TV $name did not start" >&2
    return 1
  fi
  SIM_PORT=${line#port: }
  SIM_LINK=$workdir/$name.tty
  read -r -t 10 -u "$status_fd" line || true
}

stop_sims() {
  local pid
  for pid in "${SIM_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${SIM_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  SIM_PIDS=()
}
