# Sourced by the scripts that start the real program and look at it from outside: ends the program again.
#
# stop_program PID TENTHS: asks the program to end, waits up to TENTHS tenths of a second, then kills it. The
# audio library turns SIGTERM into a quit request the program never reads, so a program that did not end on it
# is killed.
stop_program() {
    local pid=$1 tenths=$2
    kill "$pid" 2>/dev/null
    for _ in $(seq "$tenths"); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}
