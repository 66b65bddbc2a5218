#!/usr/bin/env bash
# Builds Stampel, makes a demo floppy image with the project's own image builder, and sets the
# stamp of every file and directory on it to 2000-01-01 12:00:00, listing the entries before and
# after. Needs only a C++20 compiler and CMake.
set -euo pipefail
cd "$(dirname "$0")"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target stampel stampel-ls stampel-mkdemo >/dev/null

mkdir -p demo
build/stampel-mkdemo demo/floppy.img

echo "== Before"
build/stampel-ls -r demo/floppy.img
echo
echo "== stampel --drive A=demo/floppy.img --date-format ymd -- /s d=2000-01-01 t=12:00 'A:\\*.*'"
build/stampel --drive A=demo/floppy.img --date-format ymd -- /s d=2000-01-01 t=12:00 'A:\*.*'
echo
echo "== After"
build/stampel-ls -r demo/floppy.img
