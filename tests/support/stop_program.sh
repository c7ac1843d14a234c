# Sourced by the scripts that start the real program and look at it from outside: ends the program again.
#
# stop_program PID TENTHS: asks the program to end, waits up to TENTHS tenths of a second, then kills it. The
# audio library turns SIGTERM into a quit request the program never reads, so a program that did not end on it
# is killed.
# Only a process that is still this script's child is signalled: one that ended long ago has given its number
# back, and on a busy machine (the kernel hands out 32,768 numbers in turn) the number may by now be another
# check's X server or sound server.
stop_program() {
    local pid=$1 tenths=$2
    is_our_child "$pid" || { wait "$pid" 2>/dev/null; return 0; }
    kill "$pid" 2>/dev/null
    for _ in $(seq "$tenths"); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# is_our_child PID: whether PID is a child of this shell (or of the subshell asking).
is_our_child() {
    local stat parent
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    # "pid (name) state parent ...": the name may hold spaces and parentheses, so read after the last ") ".
    stat=${stat##*) }
    parent=${stat#* }
    parent=${parent%% *}
    [ "$parent" = "$$" ] || [ "$parent" = "$BASHPID" ]
}
