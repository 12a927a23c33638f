#!/usr/bin/env bash
# Runs socket_methods_e2e.py on an X server and session bus of its own: the focus methods
# raise windows, which must not steal the focus of tests running beside this one.
HERE="$(cd "$(dirname "$0")" && pwd)"
exec "$HERE/../../support/own_display.sh" /usr/bin/python3 "$HERE/socket_methods_e2e.py" "$1"
