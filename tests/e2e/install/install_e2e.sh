#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and runs the installed programs with the
# source and build folders out of reach: the application must find its style sheet, icons and
# acknowledgements beside itself, print no missing-resource line, show its styled main window
# and About window, and the installed `orvane` link must reach it.
# Usage: install_e2e.sh BUILD_DIR SOURCE_DIR   (it starts its own display and session bus)
set -u
BUILD=$(realpath "$1") SOURCE=$(realpath "$2")
HERE=$(dirname "$(realpath "$0")")
WORK=$(mktemp -d /tmp/orvane-install-e2e-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; [ -f "$WORK/app.log" ] && cat "$WORK/app.log"; exit 1; }

PREFIX=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")
DESTDIR="$WORK/stage" cmake --install "$BUILD" > "$WORK/install.log" 2>&1 || fail "install: $(cat "$WORK/install.log")"
ROOT="$WORK/stage$PREFIX"
for f in bin/orvane-app bin/orvane-cli bin/orvane-notify lib/orvane/orvane-remote-agent \
         share/orvane/orvane.css share/orvane/acknowledgements.json share/orvane/icons/orvane.svg \
         share/applications/dev.orvane.Orvane.desktop share/metainfo/dev.orvane.Orvane.metainfo.xml \
         share/icons/hicolor/scalable/apps/dev.orvane.Orvane.svg \
         share/bash-completion/completions/orvane share/fish/vendor_completions.d/orvane.fish; do
  [ -e "$ROOT/$f" ] || fail "not installed: $f"
done
ls "$ROOT"/lib/libOrvaneTerminalCanvas.so.* >/dev/null 2>&1 || fail "canvas library not installed"
[ "$(readlink "$ROOT/bin/orvane")" = orvane-cli ] || fail "bin/orvane is not a link to orvane-cli"
desktop-file-validate "$ROOT/share/applications/dev.orvane.Orvane.desktop" || fail "desktop entry invalid"
appstreamcli validate --no-net "$ROOT/share/metainfo/dev.orvane.Orvane.metainfo.xml" > "$WORK/as.log" 2>&1 \
  || fail "metainfo invalid: $(cat "$WORK/as.log")"
bash -n "$ROOT/share/bash-completion/completions/orvane" || fail "bash completion does not parse"
grep -q "^complete " "$ROOT/share/bash-completion/completions/orvane" || fail "bash completion is empty"
ZSH_COMPLETION=$(ls "$ROOT"/share/zsh/*/_orvane) || fail "zsh completion not installed"
zsh -n "$ZSH_COMPLETION" || fail "zsh completion does not parse"
fish --no-execute "$ROOT/share/fish/vendor_completions.d/orvane.fish" || fail "fish completion does not parse"

cp "$HERE/window_check.py" "$WORK/"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" ORVANE_PROFILE=e2e ORVANE_TRACE_STARTUP=1 \
  GDK_BACKEND=x11 ROOT WORK
mkdir -p "$HOME/.orvane-e2e"
# The session's accessibility bus puts its socket in the runtime folder: a private one keeps
# concurrent sessions of the same user apart.
mkdir -m 0700 "$WORK/runtime"
export XDG_RUNTIME_DIR="$WORK/runtime"
echo '{"orvane.quit.confirm": false}' > "$HOME/.orvane-e2e/config.json"

cat > "$WORK/run.sh" <<'RUN'
set -u
[ -e "$SOURCE/Orvane/resources/orvane.css" ] && exit 4
"$ROOT/bin/orvane-app" > "$WORK/app.log" 2>&1 &
PID=$!
/usr/bin/python3 "$WORK/window_check.py" main-window "$WORK/main.png" || { kill $PID; exit 5; }
"$ROOT/bin/orvane" status > "$WORK/status.log" 2>&1 || { kill $PID; exit 6; }
/usr/bin/python3 "$WORK/window_check.py" about "$WORK/about.png" > "$WORK/ack.txt" || { kill $PID; exit 7; }
kill -TERM $PID
wait $PID
RUN
# The run happens in a private mount namespace where empty folders cover the build and source
# trees, so a path compiled into the programs leads nowhere. A user who is not root gets the
# namespace through a user namespace as root, then runs the programs under their own id again
# (so the session bus still knows them).
mkdir -p "$WORK/empty"
export SOURCE
# Its own display and session bus, so only this test's application is on them.
DISPLAY_AND_BUS=(env -u DBUS_SESSION_BUS_ADDRESS dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash)
if [ "$(id -u)" -eq 0 ]; then AS_USER=("${DISPLAY_AND_BUS[@]}"); SHARE=(-m); else
  AS_USER=(unshare -U --map-user="$(id -u)" --map-group="$(id -g)" "${DISPLAY_AND_BUS[@]}"); SHARE=(-r -m); fi
unshare "${SHARE[@]}" bash -c '
  for d in "$1" "$2"; do [ -d "$d" ] && { mount --bind "$WORK/empty" "$d" || exit 3; }; done
  shift 2
  exec "$@" "$WORK/run.sh"' sh "$BUILD" "$SOURCE" "${AS_USER[@]}" > "$WORK/run.log" 2>&1
RC=$?
cat "$WORK/run.log"
case $RC in
  0) ;;
  3) fail "could not cover the build and source folders" ;;
  4) fail "the source folder is still reachable" ;;
  5) fail "the installed application showed no main window" ;;
  6) fail "orvane status failed: $(cat "$WORK/status.log")" ;;
  7) fail "the About window or its acknowledgements did not show" ;;
  *) fail "the installed application ended with status $RC" ;;
esac

grep -qx "Orvane is running" "$WORK/status.log" || fail "orvane status said: $(cat "$WORK/status.log")"
grep -q "registered [0-9]* bundled font(s)" "$WORK/app.log" || fail "fonts were not registered"
# The hook installer writes shell integration only for the default profile's folder and says so.
grep -v "^\[AIHookInstaller\] Failed to write shell-integration" "$WORK/app.log" |
    grep -iE "not found|could not|missing|failed to" && fail "a resource was missing"
for lib in GTK gtkmm GLib; do grep -qx "$lib" "$WORK/ack.txt" || fail "acknowledgements do not list $lib"; done
# Styled: the window's background is the style sheet's own colour (light or dark), over a good
# part of the window; an unstyled window shows the toolkit's default grey instead.
python3 - "$ROOT/share/orvane/orvane.css" "$WORK/main.png" <<'PY' || fail "the main window is not styled"
import re, subprocess, sys
css = open(sys.argv[1]).read()
wanted = {c.upper() for c in re.findall(r"@define-color orvane_bg (#[0-9A-Fa-f]{6});", css)}
hist = subprocess.run(["convert", sys.argv[2], "-format", "%c", "histogram:info:"],
                      capture_output=True, text=True, check=True).stdout
total = share = 0
for line in hist.splitlines():
    m = re.match(r"\s*(\d+):.*(#[0-9A-F]{6})", line)
    if m:
        total += int(m.group(1))
        share += int(m.group(1)) if m.group(2) in wanted else 0
print(f"style sheet background {sorted(wanted)} covers {100 * share // max(total, 1)}% of the window")
sys.exit(0 if total and share * 5 > total else 1)
PY
if [ -n "${ORVANE_E2E_SCREENSHOTS:-}" ]; then cp "$WORK"/*.png "$ORVANE_E2E_SCREENSHOTS/"; fi
echo "PASS"
