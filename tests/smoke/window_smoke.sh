#!/usr/bin/env bash
# The real program under a virtual display, on a fresh home: the splash window shows its logo, the
# interface's one ready call shows the main window, a command goes through the window's bridge and back, closing the main window
# hides it, a second launch brings it back instead of starting again, and a screenshot is kept.
#
#   xvfb-run -a dbus-run-session -- window_smoke.sh <morvika binary> <work dir>
#
# The program reports what happens through its test hook (MORVIKA_TEST_HOOK); every wait below is for
# a line of that report, bounded so that a broken start fails instead of hanging.
set -euo pipefail
bin=$1
work=$2
rm -rf "$work"
mkdir -p "$work/home" "$work/hook"
export HOME=$work/home MORVIKA_TEST_HOOK=$work/hook
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
report=$work/hook/events.log
touch "$report"

pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

failures=0
passes=0
fail() {
  echo "FAILED: $*"
  echo "--- report ---"; cat "$report"
  echo "--- program output (last lines) ---"; tail -n 30 "$work/morvika.out" || true
  exit 1
}
# Waits until the report holds <count> lines equal to <line> (default 1).
wait_for() {
  local line=$1 count=${2:-1} tries=0
  until [ "$(grep -cxF -- "$line" "$report")" -ge "$count" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || fail "no '$line' (x$count) in the report"
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for '$line'"
    sleep 0.2
  done
}
check() {
  echo "ok: $1"
  passes=$((passes + 1))
}

"$bin" >"$work/morvika.out" 2>&1 &
pid=$!

# The line number of the first report line equal to <line>.
first_line() {
  grep -nxF -- "$1" "$report" | head -n 1 | cut -d: -f1
}

wait_for "window splashscreen shown"
wait_for "setup done"

# The interface calls close_splashscreen once mounted and asks has_config: both go through the window's
# script-message bridge and are answered there. The ready call closes the splash, then shows the main window.
wait_for "ipc close_splashscreen ok null"
wait_for "ipc has_config ok false"
wait_for "window splashscreen closed"
wait_for "window main shown"
[ "$(first_line "window main shown")" -gt "$(first_line "window splashscreen closed")" ] ||
  fail "the main window showed before the interface was ready"
[ "$(first_line "window main shown")" -gt "$(first_line "setup done")" ] || fail "the main window showed during setup"
check "splash window shown, main window hidden until the interface was ready"
check "a command round-trips through the bridge; the ready call closes the splash and shows the main window"

# The splash window carries the logo from its first frame on the screen to its close, whether or not its
# page has painted by then: mostly the panel's near black, with the logo's white in it. Both captures are
# kept in hook/ (splashscreen-first.png, splashscreen.png; Xvfb has no compositor).
judge_splash() {
  local line tries=0
  until line=$(grep -m 1 "^capture $1 " "$report"); do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || fail "no capture of $1"
    sleep 0.2
  done
  # capture <label> varied|uniform dark=<p>% light=<p>%
  read -r _ _ spread dark light <<<"$line"
  dark=${dark#dark=}
  light=${light#light=}
  [ "$spread" = varied ] || fail "$1 is one uniform colour: $line"
  awk -v d="${dark%\%}" -v l="${light%\%}" 'BEGIN { exit !(d >= 50 && l >= 0.5) }' ||
    fail "$1 does not show the logo on the splash panel: $line"
}
judge_splash splashscreen-first
judge_splash splashscreen
check "the splash window shows its logo from its first frame until it closes"

# An agent event reaches the page: the page object's script runs in the window despite the page's policy.
kill -WINCH "$pid"
wait_for "event agent:job-failed to main delivered"
check "interface events reach the page of the main window"

kill -USR2 "$pid"
wait_for "screenshot $work/hook/screenshot.png"
[ -s "$work/hook/screenshot.png" ] || fail "empty screenshot"
check "screenshot kept at $work/hook/screenshot.png"

# The navigation policy: the page tries to go to a local file and to an outside https address and to open a
# new window, and the shell loads a local file as a dropped file would; the window stays on its own page.
kill -INT "$pid"
tries=0
until grep -q '^main page ' "$report"; do
  tries=$((tries + 1))
  [ "$tries" -le 100 ] || fail "no 'main page' line after the navigation attempts"
  kill -0 "$pid" 2>/dev/null || fail "the program ended during the navigation attempts"
  sleep 0.2
done
grep -qxF "navigation refused https://127.0.0.1:65534/" "$report" || fail "the outside https address was not refused"
grep -qxF "navigation refused file:///etc/hostname" "$report" || fail "the local file was not refused"
grep -q '^navigation handed to the opener ' "$report" && fail "a script's navigation reached the opener"
case "$(grep '^main page ' "$report" | tail -n 1)" in
  "main page morvika://localhost/"*) ;;
  *) fail "the main window left its page: $(grep '^main page ' "$report" | tail -n 1)" ;;
esac
check "a local file, an outside address and a new window leave the main window on its own page"

# The interface brought the main window up once, even though a first start reloads the page on its way to
# onboarding.
[ "$(grep -c '^ipc close_splashscreen ' "$report")" -eq 1 ] || fail "close_splashscreen was called more than once"
check "close_splashscreen called once"

# Closing hides the main window; a second launch then shows it again and ends at once. The page may show
# the window itself in between (a reload of the interface announces ready again), so the pair is tried
# until the second launch finds the window hidden.
closed=0
launched=0
attempt=0
while :; do
  attempt=$((attempt + 1))
  [ "$attempt" -le 5 ] || fail "the main window never stayed hidden until the second launch"
  kill -HUP "$pid"
  closed=$((closed + 1))
  wait_for "signal close-main" "$closed"
  kill -0 "$pid" || fail "closing the main window ended the program"
  "$bin" >"$work/second.out" 2>&1 || fail "the second launch failed: $(cat "$work/second.out")"
  launched=$((launched + 1))
  until [ "$(grep -c '^second-launch ' "$report")" -ge "$launched" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for the second launch"
    sleep 0.2
  done
  result=$(grep '^second-launch ' "$report" | tail -n 1)
  [ "$result" = "second-launch main hidden -> visible" ] && break
  [ "$result" = "second-launch main visible -> visible" ] || fail "unexpected: $result"
done
grep -qxF "window main hidden" "$report" || fail "closing did not hide the main window"
check "closing the main window hides it and the program keeps running"
# Only this test's instances count: other programs of the same name may run on a shared machine.
ours=0
for p in $(pgrep -x morvika || true); do
  tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "HOME=$HOME" && ours=$((ours + 1))
done
[ "$ours" -le 1 ] || fail "a second instance kept running"
check "a second launch shows the hidden main window of the running instance and ends"

echo "$passes passed, $failures failed"
