#!/usr/bin/env bash
# Q8.exe's footprint: its size, its size outside resources and the DLLs it
# imports, each beside its target, the images of the icon it carries, and the
# sizes of the tools shipped beside it, which add nothing to Q8.exe: as
# shipped (32-bit), and the x86-64 build where there is one.
# Builds the shipped programs first if needed. Exits with 1, after the whole
# report, when a size target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/project.sh
if ! (cd build/win32 && ls "${q8_programs[@]/%/.exe}") >/dev/null 2>&1; then
  bash scripts/setup.sh
  cmake --preset win32 >/dev/null && cmake --build --preset win32 --target "${q8_programs[@]}" >/dev/null
fi

exe=build/win32/Q8.exe
total=$(stat -c %s "$exe")
# The resource section's raw size, as the section table gives it, in the
# file's 512-byte blocks.
rsrc_hex=$(i686-w64-mingw32-objdump -h "$exe" | awk '$2 == ".rsrc" { print $3 }')
rsrc=$(( (16#${rsrc_hex:-0} + 511) / 512 * 512 ))
dlls=$(i686-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { printf "%s ", $3 }')

missed=0
# One size beside its target: LABEL BYTES TARGET.
target() {
  local verdict=met
  [ "$2" -le "$3" ] || verdict=MISSED missed=1
  printf '%-28s %8d   at most %d (%s)\n' "$1" "$2" "$3" "$verdict"
}
printf '%-28s %8s   %s\n' "Q8.exe" "bytes" "target"
target "whole file" "$total" "$q8_size_limit"
target "outside resources" $(( total - rsrc )) "$q8_code_limit"
printf '%-28s %8d\n' "resources (icon, version)" "$rsrc"
printf '%-28s %s\n' "imported DLLs" "$dlls"

# The icon's images, from the directory of resources/q8.ico (16 bytes an
# entry after a 6-byte header; a width or height byte of 0 means 256).
ico=resources/q8.ico
u() { od -An -t"u$1" -j"$2" -N"$1" "$ico" | tr -d ' '; }
for (( i = 0, e = 6; i < $(u 2 4); i++, e += 16 )); do
  width=$(u 1 $e) height=$(u 1 $(( e + 1 ))) kind=bitmap
  [ "$(od -An -tx1 -j"$(u 4 $(( e + 12 )))" -N4 "$ico" | tr -d ' ')" != 89504e47 ] || kind=PNG
  printf '%-28s %8d   %s, %d-bit\n' "icon ${width/#0/256}x${height/#0/256}" \
    "$(u 4 $(( e + 8 )))" "$kind" "$(u 2 $(( e + 6 )))"
done

printf '\n%-28s %8s\n' "shipped beside Q8.exe" "bytes"
for tool in "${q8_programs[@]:1}"; do
  printf '%-28s %8d\n' "$tool.exe" "$(stat -c %s "build/win32/$tool.exe")"
  [ ! -f "build/win64/$tool.exe" ] ||
    printf '%-28s %8d\n' "$tool.exe (x86-64 build)" "$(stat -c %s "build/win64/$tool.exe")"
done
exit "$missed"
