#!/usr/bin/env bash
# Installs the Debian package on this machine with apt, starts the application the way a desktop
# does (the desktop entry's Exec line, through gio launch) under Xvfb, checks the installed copy
# runs as the production copy with its fonts and resources, then removes the package and checks
# that nothing of it is left in /usr.
#
# This changes /usr of the machine it runs on and needs root: it is not part of scripts/test.
# Run it on a machine (or CI container) that may be changed: ORVANE_SYSTEM_INSTALL=1 as root.
# Usage: tests/e2e/install/apt_install.sh [PACKAGE.deb]   (builds one with scripts/package if not given)
set -u
HERE=$(dirname "$(realpath "$0")")
SOURCE=$(realpath "$HERE/../../..")
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 2; }
[ "${ORVANE_SYSTEM_INSTALL:-}" = 1 ] || { echo "changes /usr: set ORVANE_SYSTEM_INSTALL=1 to run"; exit 2; }
INSTALLED=0
# A failed run still leaves the machine as it found it.
fail() {
  echo "FAIL: $*"; [ -f "$WORK/app.log" ] && cat "$WORK/app.log"
  [ $INSTALLED -eq 1 ] && apt-get purge -y orvane > /dev/null 2>&1
  exit 1
}
WORK=$(mktemp -d /tmp/orvane-apt-e2e-XXXXXX)
echo "work folder: $WORK"

DEB=${1:-}
if [ -z "$DEB" ]; then
  DEB=$("$SOURCE/scripts/package" | tail -1) || fail "scripts/package failed"
fi
DEB=$(realpath "$DEB")
dpkg-query -W -f='${Status}' orvane 2>/dev/null | grep -q "install ok installed" && fail "orvane is already installed"
[ -e /usr/bin/orvane-app ] && fail "/usr/bin/orvane-app exists without the package"

find /usr -xdev | sort > "$WORK/usr-before.txt"
export DEBIAN_FRONTEND=noninteractive
INSTALLED=1
apt-get install -y "$DEB" > "$WORK/apt-install.log" 2>&1 || fail "apt install: $(tail -20 "$WORK/apt-install.log")"
dpkg -L orvane > "$WORK/files.txt"
for f in /usr/bin/orvane-app /usr/bin/orvane /usr/lib/orvane/orvane-remote-agent /usr/share/orvane/orvane.css; do
  grep -qx "$f" "$WORK/files.txt" || fail "the package did not install $f"
done
desktop-file-validate /usr/share/applications/dev.orvane.Orvane.desktop || fail "desktop entry invalid"
appstreamcli validate --no-net /usr/share/metainfo/dev.orvane.Orvane.metainfo.xml > "$WORK/as.log" 2>&1 \
  || fail "metainfo invalid: $(cat "$WORK/as.log")"
grep -q "^Exec=orvane-app" /usr/share/applications/dev.orvane.Orvane.desktop || fail "unexpected Exec line"

# The installed copy is the production copy: no profile, so it uses ~/.orvane.
cp "$HERE/window_check.py" "$WORK/"
cat > "$WORK/run.sh" <<'RUN'
set -u
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" GDK_BACKEND=x11 ORVANE_TRACE_STARTUP=1
unset ORVANE_PROFILE
mkdir -p "$HOME/.orvane"
echo '{"orvane.quit.confirm": false}' > "$HOME/.orvane/config.json"
cd "$HOME"
gio launch /usr/share/applications/dev.orvane.Orvane.desktop > "$WORK/app.log" 2>&1 &
/usr/bin/python3 "$WORK/window_check.py" main-window "$WORK/main.png" || exit 5
# The desktop started it, not this shell: it is found by its program and its HOME.
PID=""
for p in $(pgrep -x orvane-app); do
  tr '\0' '\n' < /proc/$p/environ 2>/dev/null | grep -qx "HOME=$HOME" && PID=$p
done
[ -n "$PID" ] || exit 8
# The window carries the icon installed in the hicolor theme.
WID=$(xdotool search --all --pid "$PID" --name '^Orvane$' | head -1)
xprop -id "$WID" _NET_WM_ICON | grep -q "_NET_WM_ICON(CARDINAL) = " || exit 9
orvane status > "$WORK/status.log" 2>&1 || exit 6
/usr/bin/python3 "$WORK/window_check.py" about "$WORK/about.png" > "$WORK/ack.txt" || exit 7
kill -TERM "$PID"
for i in $(seq 1 50); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
RUN
# The session's accessibility bus puts its socket in the runtime folder: a private one keeps
# concurrent sessions of the same user apart.
mkdir -m 0700 "$WORK/runtime"
WORK="$WORK" XDG_RUNTIME_DIR="$WORK/runtime" HOME="$WORK/home" env -u DBUS_SESSION_BUS_ADDRESS dbus-run-session -- \
  xvfb-run -a -s "-screen 0 1600x1000x24" bash "$WORK/run.sh" > "$WORK/run.log" 2>&1
RC=$?
case $RC in
  0) ;;
  5) fail "no main window from the desktop entry: $(cat "$WORK/run.log")" ;;
  6) fail "orvane status failed: $(cat "$WORK/status.log")" ;;
  7) fail "the About window or its acknowledgements did not show" ;;
  8) fail "the started application was not found" ;;
  9) fail "the main window has no icon" ;;
  *) fail "the run ended with status $RC: $(cat "$WORK/run.log")" ;;
esac
grep -qx "Orvane is running" "$WORK/status.log" || fail "orvane status said: $(cat "$WORK/status.log")"
grep -q "listening on $WORK/home/.orvane/orvane.sock" "$WORK/app.log" || fail "not running as the production copy"
FONTS=$(ls /usr/share/orvane/fonts | wc -l)
grep -q "registered $FONTS bundled font(s)" "$WORK/app.log" || fail "the bundled fonts were not all registered"
grep -iE "not found|could not|missing|failed to" "$WORK/app.log" && fail "a resource was missing"
grep -qx "GTK" "$WORK/ack.txt" || fail "acknowledgements do not list GTK"

# uninstall knows the packaged copy: it points at the package manager, not at deleting files.
mkdir -p "$WORK/home/.orvane/bin"
HOME="$WORK/home" orvane uninstall --yes > "$WORK/uninstall.log" 2>&1 || fail "orvane uninstall: $(cat "$WORK/uninstall.log")"
grep -q "(the orvane package) .*sudo apt remove orvane" "$WORK/uninstall.log" || fail "uninstall said: $(cat "$WORK/uninstall.log")"
[ -e "$WORK/home/.orvane/bin" ] && fail "uninstall left ~/.orvane/bin"

apt-get remove -y orvane > "$WORK/apt-remove.log" 2>&1 || fail "apt remove: $(tail -20 "$WORK/apt-remove.log")"
# No configuration files: purging only drops dpkg's record of the package.
dpkg --purge orvane > /dev/null 2>&1
find /usr -xdev | sort > "$WORK/usr-after.txt"
comm -13 "$WORK/usr-before.txt" "$WORK/usr-after.txt" > "$WORK/usr-new.txt"
if grep -i orvane "$WORK/usr-new.txt"; then fail "left in /usr after apt remove (above)"; fi
echo "new in /usr after install and remove (not ours): $(wc -l < "$WORK/usr-new.txt") paths"
cat "$WORK/usr-new.txt"
echo "screenshots: $WORK/main.png $WORK/about.png $WORK/about-acknowledgements.png"
echo "PASS"
