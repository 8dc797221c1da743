#!/usr/bin/env bash
# The interaction-latency benchmark (interaction_bench.cpp): the real program in its window on a busy day, each
# press against a bare tap of the same page. Prints its table, the medians and slowest presses, and one
# "ratio tap_<action>/bare_tap <value>" line per action.
#
#   interaction.sh <build dir> [Google Benchmark arguments...]
#
# Needs a display and a session bus: without a display it runs itself again under xvfb-run, on a session bus
# of its own that starts no services: no desktop keyring, so the device token lives in its file, as on a till
# without one. What a keyring costs is the key store's own matter, not the latency of a press.
set -euo pipefail
build=$1
shift
if [ -z "${DISPLAY:-}" ]; then
  bus=$(mktemp)
  trap 'rm -f "$bus"' EXIT
  cat >"$bus" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  xvfb-run -a -s "-screen 0 1366x768x24" dbus-run-session --config-file="$bus" -- "$0" "$build" "$@"
  exit
fi
program=$build/bench-tools/bench_interaction
[ -x "$program" ] || { echo "interaction.sh: $program is not built" >&2; exit 1; }
exec "$program" "$@"
