#!/usr/bin/env bash
# Plays every picture file of a folder through the program's picture loader at 860 x 490, each in its own
# process: one line per file (shown / nothing drawn / refused, or CRASH / HANG), its time and the run's peak
# memory, then a summary and a contact sheet of all the pictures.
# Usage: bench/backdrop/picture_corpus.sh BUILD_DIR [FOLDER [OUT_DIR]]
#   FOLDER defaults to ../shared/corpus/emf beside the source tree; OUT_DIR to BUILD_DIR/picture-corpus.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: $0 BUILD_DIR [FOLDER [OUT_DIR]]}
folder=${2:-$here/../../../shared/corpus/emf}
out=${3:-$build/picture-corpus}
if [ ! -d "$folder" ]; then
    echo "no picture folder at $folder: nothing to play" >&2
    exit 2
fi
cmake --build "$build" --target picture_corpus >/dev/null || exit 1
tool="$build/bench/backdrop/picture_corpus"
mkdir -p "$out"
shown=0 blank=0 refused=0 crashed=0 hung=0 slow=0 maxms=0 maxkib=0
pngs=()
for file in "$folder"/*; do
    [ -f "$file" ] || continue
    name=$(basename "$file")
    png="$out/${name%.*}.png"
    line=$(timeout 20 "$tool" show "$file" "$png" 2>/dev/null)
    rc=$?
    if [ $rc -eq 124 ]; then
        line="HANG (over 20 s)"; hung=$((hung + 1))
    elif [ $rc -ne 0 ]; then
        line="CRASH (exit $rc)"; crashed=$((crashed + 1))
    else
        case "$line" in
            shown*) shown=$((shown + 1)) ;;
            nothing*) blank=$((blank + 1)) ;;
            *) refused=$((refused + 1)) ;;
        esac
        ms=$(awk '{for (i = 1; i <= NF; ++i) if ($(i + 1) == "ms") print $i}' <<<"$line")
        kib=$(awk '{for (i = 1; i <= NF; ++i) if ($(i + 1) == "KiB") print $i}' <<<"$line")
        awk -v a="$ms" 'BEGIN { exit !(a >= 1000) }' && slow=$((slow + 1))
        maxms=$(awk -v a="$ms" -v b="$maxms" 'BEGIN { print (a > b ? a : b) }')
        maxkib=$((kib > maxkib ? kib : maxkib))
    fi
    [ -f "$png" ] && pngs+=("$png")
    printf '%-28s %s\n' "$name" "$line"
done
echo "shown $shown, nothing drawn $blank, refused $refused, crashed $crashed, hung $hung;" \
     "$slow took a second or more; slowest $maxms ms; largest peak memory $maxkib KiB"
"$tool" sheet "$out/contact-sheet.png" "${pngs[@]}" && echo "contact sheet: $out/contact-sheet.png"
[ $crashed -eq 0 ] && [ $hung -eq 0 ] && [ $slow -eq 0 ]
