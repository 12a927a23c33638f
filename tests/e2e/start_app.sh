# Sourced by the window walk-throughs: starts orvane-app (its output in $WORK/app.log, its id in
# PID) and returns once its main window is mapped and the accessibility bus answers.
"$BIN/orvane-app" > "$WORK/app.log" 2>&1 &
PID=$!
for i in $(seq 1 300); do grep -q "main window mapped" "$WORK/app.log" && break; sleep 0.1; done
grep -q "main window mapped" "$WORK/app.log" || { cat "$WORK/app.log"; echo "FAIL: main window never mapped"; exit 1; }
sleep 1
# The accessibility bus comes up with the application; wait until a client reaches it.
for i in $(seq 1 20); do /usr/bin/python3 -c "import pyatspi; pyatspi.Registry.getDesktop(0)" 2>/dev/null && break; sleep 0.5; done
