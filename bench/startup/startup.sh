#!/usr/bin/env bash
# The start-up benchmark: how long the program takes from process start until its main window shows content
# (its first frame that is not one uniform colour), on a first start (a new home: new database, no
# configuration) and on a second start (the same home again), against a bare WebKitGTK window loading a
# trivial page (bench_bare_window); on a paired home (a configuration and a device token, the agent paused,
# its cloud a closed loopback port), its first start to first content and its second start until the main
# window shows the frame with its navigation rail, against the unpaired starts; the memory (summed PSS
# of each process tree) after 10 s idle; and the share of the interface that this first screen of a paired
# counter device loads (the embedded Brotli bytes of every file its pages asked for until the end of the idle
# time, over those of the whole bundle, as the program's test hook reports them). Runs are interleaved, medians
# compared, ratios printed as "ratio <label> <value>".
#
#   startup.sh <build dir> [runs, at least 5]
#
# Needs a display: without one it runs itself again under xvfb-run -a dbus-run-session.
set -euo pipefail
build=$1
runs=${2:-5}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$@"
fi
[ "$runs" -ge 5 ] || runs=5
probe=$build/bench-tools/startup_probe
bare=$build/bench-tools/bench_bare_window
program=$build/bin/morvika
for f in "$probe" "$bare" "$program"; do
  [ -x "$f" ] || { echo "startup.sh: $f is not built" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
idle=10

# measure <name> <home> <window title> [--pixel …]... <program...>: appends "<name> <ms> <pss>" to the results;
# the test hook's report of the run is left in $work/hook-<name>/events.log.
measure() {
  local name=$1 home=$2 title=$3
  shift 3
  mkdir -p "$home"
  rm -rf "$work/hook-$name"
  mkdir -p "$work/hook-$name"
  local line
  # The program shares the probe's output and logs to it: only the probe's own result line counts. Under the
  # test hook the program reaches for nothing outside this machine.
  line=$(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" MORVIKA_TEST_HOOK="$work/hook-$name" \
    "$probe" "$title" "$idle" "$@" |
    grep '^first_content_ms=' | tail -n 1)
  local ms=${line#first_content_ms=}
  ms=${ms%% *}
  local pss=${line#*pss_kib=}
  echo "$name $ms $pss" >>"$work/results"
  echo "run $name: first content $ms ms, PSS $pss KiB"
}

# A paired home, as pairing leaves it: the configuration (dry-run printing, the agent paused, a closed
# loopback port as its cloud) and the device token in its fallback file.
pair() {
  local dir=$1/.config/morvika
  mkdir -p -m 700 "$dir"
  printf '%s' '{"api_base":"http://127.0.0.1:9","printer":{"type":"dry_run"},"dry_run":true,"paused":true}' \
    >"$dir/config.json"
  printf '%s' 'bench-cihaz-anahtari' >"$dir/device_token.secret"
  chmod 600 "$dir/config.json" "$dir/device_token.secret"
}
# The frame's rail: white down its left edge, the page's own grey in the middle of the main area below it.
rail=(--pixel 3,-200=ffffff --pixel -300,-40=f7f7f8)

# first_screen: appends "<bytes the pages loaded> <bytes of the whole bundle>" of the last paired-rail run.
first_screen() {
  awk '$1 == "bundle" { total = $3 } $1 == "asset" && !seen[$2]++ { loaded += $3 } END { print loaded + 0, total + 0 }' \
    "$work/hook-paired-rail/events.log" >>"$work/bytes"
}

for i in $(seq 1 "$runs"); do
  measure bare "$work/bare-$i" bare-webview -- "$bare" bare-webview
  measure first "$work/home-$i" "Zelvano Morvika" -- "$program"
  measure second "$work/home-$i" "Zelvano Morvika" -- "$program"
  # A paired home's first start to its first content, then its second start until the frame's rail shows:
  # beyond the first content the rail waits for the boot splash's 0.45 s fade.
  pair "$work/paired-$i"
  measure paired-first "$work/paired-$i" "Zelvano Morvika" -- "$program"
  measure paired-rail "$work/paired-$i" "Zelvano Morvika" "${rail[@]}" -- "$program"
  first_screen
done

# median <awk condition on the run name $1> <column>
median() {
  awk "$1 { print \$$2 }" "$work/results" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
bare_ms=$(median '$1 == "bare"' 2)
first_ms=$(median '$1 == "first"' 2)
second_ms=$(median '$1 == "second"' 2)
paired_first_ms=$(median '$1 == "paired-first"' 2)
paired_rail_ms=$(median '$1 == "paired-rail"' 2)
bare_pss=$(median '$1 == "bare"' 3)
program_pss=$(median '$1 != "bare"' 3)
echo "median first content: bare window $bare_ms ms, program first start $first_ms ms, second start $second_ms ms"
echo "median on a paired home: first start to first content $paired_first_ms ms, second start to the frame's rail $paired_rail_ms ms"
echo "median PSS after ${idle} s idle: bare window $bare_pss KiB, program $program_pss KiB"
awk -v a="$first_ms" -v b="$bare_ms" 'BEGIN { printf "ratio first-content-first-start/bare-window %.2f\n", a / b }'
awk -v a="$second_ms" -v b="$bare_ms" 'BEGIN { printf "ratio first-content-second-start/bare-window %.2f\n", a / b }'
awk -v a="$paired_rail_ms" -v b="$bare_ms" 'BEGIN { printf "ratio rail-paired-second-start/bare-window %.2f\n", a / b }'
awk -v a="$paired_rail_ms" -v b="$second_ms" 'BEGIN { printf "ratio rail-paired-second-start/first-content-second-start %.2f\n", a / b }'
awk -v a="$paired_first_ms" -v b="$first_ms" 'BEGIN { printf "ratio first-content-paired-first-start/first-content-first-start %.2f\n", a / b }'
awk -v a="$program_pss" -v b="$bare_pss" 'BEGIN { printf "ratio pss-program/bare-window %.2f\n", a / b }'
read -r loaded bundle < <(sort -n "$work/bytes" | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }')
echo "median Brotli bytes the first screen of a paired counter device loads: $loaded of the bundle's $bundle"
if [ "${bundle:-0}" -gt 0 ]; then
  awk -v a="$loaded" -v b="$bundle" 'BEGIN { printf "ratio first-screen-bytes/bundle-bytes %.2f\n", a / b }'
else
  echo "startup.sh: the program's test hook reported no bundle" >&2
  exit 1
fi
