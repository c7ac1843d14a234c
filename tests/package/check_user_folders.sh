#!/usr/bin/env bash
# Checks that an installed Zenthra is usable by a user who cannot write where it is installed. With a fresh
# home, once without XDG_DATA_HOME and once with it set, the program's first start makes the user's folders
# with copies of the samples and looks as it always did; a list the user adds there is the one the next start
# selects, and Edit and Open Folder open the user's list and folder; that second start changes nothing in the
# folders. Finally a data folder that cannot be made leaves the program with the installed samples, after an
# error box, and nothing made.
#   check_user_folders.sh --install-from <build dir> <window probe>
#   check_user_folders.sh --installed <prefix> <window probe> <user>
# With --install-from, the build is installed into a scratch prefix whose data folder is made read-only.
# Root can write anywhere, so as root the program runs as an ordinary user, the one given or else "nobody",
# and meets the installed folders as any user does; otherwise it runs as the caller. The desktop's "open" is
# an xdg-open of the check's own, first on the PATH, that writes down what it was asked to open.
# Exits 0 when all is right, 1 at the first fault, 77 (skipped) when Xvfb, xwininfo or xdotool is missing.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/stop_program.sh"
source "$here/../support/xvfb.sh"
mode=${1:?usage: check_user_folders.sh --install-from build probe | --installed prefix probe user}
from=${2:?build folder or prefix missing}
probe=${3:?window probe missing}
user=${4:-nobody}

for tool in Xvfb xwininfo xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

fail() {
    echo "FAIL: $*"
    exit 1
}

# Everything the user's program gets lies in here, which any user can pass through: in /tmp itself, as a
# TMPDIR of the caller's may lie in a folder only the caller can enter.
scratch=$(mktemp -d /tmp/zenthra-user-folders.XXXXXX)
chmod 755 "$scratch"
pid=""
cleanup() {
    [ -z "$pid" ] || stop_program "$pid" 30
    stop_xvfb
    chmod -R u+w "$scratch" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

case $mode in
    --install-from)
        prefix="$scratch/prefix"
        cmake --install "$from" --prefix "$prefix" >/dev/null || fail "cmake --install into $prefix"
        chmod -R a-w "$prefix/lib/zenthra"
        ;;
    --installed) prefix=$from ;;
    *) fail "unknown mode $mode" ;;
esac
installed="$prefix/lib/zenthra"
program="$prefix/bin/zenthra"
[ -x "$program" ] || fail "no program $program"

if [ "$(id -u)" -eq 0 ]; then
    id "$user" >/dev/null 2>&1 || fail "no user $user"
    uid=$(id -u "$user")
    gid=$(id -g "$user")
    run_as=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)
    mkdir "$scratch/user" || fail "cannot make $scratch/user"
    chown "$uid:$gid" "$scratch/user" || fail "cannot give $scratch/user to $user"
else
    user=$(id -un)
    run_as=()
    mkdir "$scratch/user" || fail "cannot make $scratch/user"
fi
# Runs a command as the user, in this process: the program's id is the one $! gives.
as_user() { "${run_as[@]}" "$@"; }
as_user test -x "$scratch" -a -x "$prefix" || fail "$user cannot reach $scratch or $prefix"
as_user test ! -w "$installed" || fail "$user can write in $installed: nothing to check"
echo "running $program as $user"

# The user's own places, made by the user.
as_user mkdir -m 700 "$scratch/user/runtime" || fail "$user cannot make a folder of their own"
opened="$scratch/user/opened"
mkdir "$scratch/bin"
# shellcheck disable=SC2016 # the $1 is the opener's own
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$opened" >"$scratch/bin/xdg-open"
chmod 755 "$scratch/bin/xdg-open"

start_xvfb "$scratch" || fail "Xvfb did not start"
# The probe and xdotool, which run as the caller, keep their run-time files in here too.
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime"

# Starts the program as the user with a home and, when given, an XDG_DATA_HOME; nothing else of this
# shell's environment reaches it but the sanitizers' settings.
start_program() {
    local home=$1 data_home=$2
    local env=(PATH="$scratch/bin:/usr/bin:/bin" HOME="$home" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb
               SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR="$scratch/user/runtime" DBUS_SESSION_BUS_ADDRESS=disabled:)
    [ -z "$data_home" ] || env+=(XDG_DATA_HOME="$data_home")
    for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
        [ -z "${!name:-}" ] || env+=("$name=${!name}")
    done
    "${run_as[@]}" env -i "${env[@]}" "$program" &
    pid=$!
}

stop() {
    stop_program "$pid" 30
    pid=""
}

# The program's windows on the screen as "id width height" (windows it made but keeps unmapped left out).
windows() {
    local id
    for id in $(xdotool search --onlyvisible --class '^Zenthra$' 2>/dev/null); do
        xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '/^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print id, w, h}'
    done
}

# Waits for a window of the program at least (or, with "-lt", less than) 862 pixels wide: the main window
# or another (a box, a menu); up to 30 s, or the tenths of a second given. Prints its id.
wait_window() {
    local test=${1:--ge} tenths=${2:-300} id
    for _ in $(seq "$tenths"); do
        id=$(windows | awk -v t="$test" '(t == "-ge") == ($2 >= 862) {print $1; exit}')
        [ -n "$id" ] && { echo "$id"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Chooses the n-th item of the phrase list's popup menu ("Edit", "Open Folder"), which acts on the current
# list: a right press in the list, then the keys.
phrase_list_command() {
    local main=$1 n=$2 menu="" keys=()
    # A press that comes while the window is still being set up can go unseen: pressed again after a while.
    for _ in $(seq 10); do
        xdotool mousemove --window "$main" 380 46 click 3
        menu=$(wait_window -lt 50) && break
    done
    [ -n "$menu" ] || fail "no popup menu on the phrase list"
    for _ in $(seq "$n"); do keys+=(Down); done
    xdotool key "${keys[@]}" Return
    for _ in $(seq 100); do
        windows | grep -q "^$menu " || return 0
        sleep 0.1
    done
    fail "the popup menu stayed open"
}

# Waits up to 20 s for the desktop to have been asked to open n things.
wait_opened() {
    for _ in $(seq 200); do
        [ "$(wc -l <"$opened" 2>/dev/null || echo 0)" -ge "$1" ] && return 0
        sleep 0.1
    done
    fail "the desktop was asked to open $(wc -l <"$opened" 2>/dev/null || echo 0) things, not $1"
}

# What a user finds in a folder: each entry's kind, size, permissions, owner and time, and each file's
# checksum.
snapshot() {
    (cd "$1" && find . -printf '%p %y %s %m %u %T@\n' | sort && find . -type f -exec md5sum {} + | sort)
}

check_round() {
    local label=$1 home=$2 data_home=$3 data=$4
    local folder="$data/zenthra" main
    as_user mkdir "$home" || fail "$label: $user cannot make $home"
    [ ! -e "$folder" ] || fail "$label: $folder is there before the first start"

    start_program "$home" "$data_home"
    main=$(wait_window) || fail "$label: no window at the first start"
    "$probe" "$main" || fail "$label: the first start does not show the backdrop and the first phrase list"
    stop
    [ "$(cd "$installed" && find messages images sounds | sort)" = "$(cd "$folder" && find messages images sounds | sort)" ] ||
        fail "$label: $folder does not hold the samples of $installed"
    while read -r sample; do
        cmp -s "$installed/$sample" "$folder/$sample" || fail "$label: $folder/$sample differs from the sample"
        if [ "$(stat -c %U "$folder/$sample")" != "$user" ] || ! as_user test -w "$folder/$sample"; then
            fail "$label: $folder/$sample is not $user's to change"
        fi
    done < <(cd "$installed" && find messages images sounds -type f)
    echo "$label: the first start made $folder with the samples"

    # The user adds a list that sorts before the samples, and deletes a sample picture.
    # shellcheck disable=SC2016 # the user's shell expands "$1"
    as_user sh -c 'printf "My own phrase\n" >"$1/messages/0-Mine.txt" && rm "$1/images/Desert.bmp"' sh "$folder" ||
        fail "$label: $user cannot change $folder"
    local before
    before=$(snapshot "$folder")
    rm -f "$opened"

    start_program "$home" "$data_home"
    main=$(wait_window) || fail "$label: no window at the second start"
    phrase_list_command "$main" 1
    wait_opened 1
    phrase_list_command "$main" 2
    wait_opened 2
    stop
    [ "$(cat "$opened")" = "$(printf '%s\n%s' "$folder/messages/0-Mine.txt" "$folder/messages/")" ] ||
        fail "$label: Edit and Open Folder opened $(tr '\n' ' ' <"$opened"), not the user's list and folder"
    [ "$(snapshot "$folder")" = "$before" ] || fail "$label: the second start changed $folder"
    echo "$label: the added list comes first, Edit and Open Folder open the user's, the second start changed nothing"
}

check_round "XDG_DATA_HOME unset" "$scratch/user/home" "" "$scratch/user/home/.local/share"
check_round "XDG_DATA_HOME set" "$scratch/user/home2" "$scratch/user/data/share" "$scratch/user/data/share"

# A data home that is a file: an error box, then the program as installed, with its samples; nothing made.
blocked="$scratch/user/blocked"
# shellcheck disable=SC2016 # the user's shell expands "$1"
as_user sh -c 'echo "not a folder" >"$1"' sh "$blocked"
as_user mkdir "$scratch/user/home3"
start_program "$scratch/user/home3" "$blocked"
box=$(wait_window -lt) || fail "no error box when the data folder cannot be made"
xdotool windowfocus --sync "$box" key Return
main=$(wait_window) || fail "no window after the error box"
"$probe" "$main" || fail "after the error box, the window does not show the installed samples"
stop
[ "$(cat "$blocked")" = "not a folder" ] || fail "$blocked was changed"
[ -z "$(ls -A "$scratch/user/home3")" ] || fail "something was made in the home: $(ls -A "$scratch/user/home3")"
echo "a data folder that cannot be made: an error box, then the installed samples; nothing made"
echo "PASS: the installed program keeps the user's folders in the user's data folder"
