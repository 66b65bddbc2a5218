#!/usr/bin/env bash
# Builds Stampel, makes a demo floppy image with the project's own image builder, and sets the
# stamp of every file and directory on it to 2000-01-01 12:00:00, listing the entries before and
# after. Needs only a C++20 compiler and CMake.
set -euo pipefail
cd "$(dirname "$0")"

# The build's percentages as one line that each new one overwrites on a terminal; elsewhere (a
# log, a pipe) a line at each quarter. Compiler messages still go to standard error.
progress() {
    local line percent shown=-1
    while IFS= read -r line; do
        [[ $line =~ ^\[\ *([0-9]+)%\] ]] || continue
        percent=${BASH_REMATCH[1]}
        if [[ -t 1 ]]; then
            printf '\r   %3d%%' "$percent"
        elif ((percent / 25 > shown)); then
            shown=$((percent / 25))
            echo "   $percent%"
        fi
    done
    if [[ -t 1 ]]; then printf '\r   done\n'; else echo "   done"; fi
}

jobs=$(nproc 2>/dev/null || echo 2)
echo "== Configuring the build (cmake, in build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
echo "== Building stampel, stampel-ls and stampel-mkdemo ($jobs jobs at once)"
cmake --build build -j "$jobs" --target stampel stampel-ls stampel-mkdemo | progress

mkdir -p demo
build/stampel-mkdemo demo/floppy.img

echo
echo "== Before"
build/stampel-ls -r demo/floppy.img
echo
echo "== stampel --drive A=demo/floppy.img --date-format ymd -- /s d=2000-01-01 t=12:00 'A:\\*.*'"
build/stampel --drive A=demo/floppy.img --date-format ymd -- /s d=2000-01-01 t=12:00 'A:\*.*'
echo
echo "== After"
build/stampel-ls -r demo/floppy.img
