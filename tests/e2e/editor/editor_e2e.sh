#!/usr/bin/env bash
# Runs editor_e2e.py on an X server and session bus of its own: it types into the window.
HERE="$(cd "$(dirname "$0")" && pwd)"
exec "$HERE/../../support/own_display.sh" /usr/bin/python3 "$HERE/editor_e2e.py" "$1"
