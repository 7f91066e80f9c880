#!/usr/bin/env bash
# The installer recipe of INTEGRATION.md ("Installer, updater and
# uninstaller"), built as a studio builds it and run under Wine as a player
# meets it. Its nsis block is built with makensis as written, with only the
# files' folder and the version given: once as 1.0.0, and once as 2.0.0, whose
# launcher files are newer and whose game is the one installed. In the Wine
# prefix this runs in, it is installed (and again over it), upgraded while the
# launcher watches the game (which runs on), and uninstalled while a launcher
# waits out its 15 s after the game: all it wrote is removed, all the game
# wrote stays. In a 32-bit Windows it goes into a folder named in several
# scripts; in a 64-bit one, the 32-bit installer's default folder, under
# "Program Files (x86)", with a 64-bit game, its uninstall key where Windows
# redirects a 32-bit program's (Wow6432Node). Each step that fails names what
# went wrong, and the run stops there.
#   scripts/wine-run.sh script FLAVOUR NAME LANG tests/installer/installer_test.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
work="build/installer-$WINEARCH"
step="" failed=""

begin() { step="$1"; echo "installer: $1"; }
problem() { echo "FAILED: ${step:+$step: }$*" >&2; failed=1; }
# Ends the run after a step with problems, or at once.
end_step() { [ -z "$failed" ] || exit 1; }
fail() { problem "$@"; exit 1; }
# Runs a Windows program. Its output reaches the caller through a file, never
# a pipe: Wine's services, started by whichever program starts the prefix's
# wineserver, inherit that program's output and would hold a pipe of the
# caller's (the doctor's, read by "$(...)") open until the wineserver ends,
# long after the program.
run() {
  local output status=0
  output="$(mktemp)"
  "$Q8_WINE" "$@" >"$output" 2>&1 || status=$?
  tr -d '\r' <"$output"; rm -f "$output"
  return $status
}

# The recipe, as the guide has it: its one nsis block.
rm -rf "$work" && mkdir -p "$work"
awk '/^```nsis$/ { inside = 1; blocks++; next } /^```$/ { inside = 0 } inside { print }
     END { exit blocks == 1 ? 0 : 1 }' INTEGRATION.md >"$work/game.nsi" ||
  fail "INTEGRATION.md must hold exactly one nsis block, the installer recipe"
# The names it gives the Start-menu shortcut and the uninstall key.
game="$(sed -n 's/^!define GAME "\(.*\)"$/\1/p' "$work/game.nsi")"
key="$(sed -n 's/^!define UNINSTALL_KEY "\(.*\)"$/\1/p' "$work/game.nsi")"
key="${key//\$\{GAME\}/$game}"
if [ "$WINEARCH" = win32 ]; then
  # As tests/e2e/harness.h's kAnyScriptFolder: an emoji outside the Basic
  # Multilingual Plane, Cyrillic, Chinese, a kanji and a Latin accent.
  folder="Q8 🎮 Игра 陈 表 é" programs="Program Files" destination=(/D=)
  game_build=build/win32
else
  folder="$game" programs="Program Files (x86)" destination=()
  key="${key/#Software\\/Software\\Wow6432Node\\}" game_build=build/win64
fi
key="HKEY_LOCAL_MACHINE\\$key"
win_dir="C:\\$programs\\$folder"
unix_dir="$WINEPREFIX/drive_c/$programs/$folder"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$game.lnk"
[ -n "$game" ] && [ "$key" != "HKEY_LOCAL_MACHINE\\" ] || fail "the recipe defines no GAME or UNINSTALL_KEY"

# The files each version installs: the installed name, then the source's
# where it differs.
files=(Q8.exe Q8Quit.exe Q8Doctor.exe "Q8 LICENSE.txt:LICENSE" Q8Main.EXE data/version.txt
  "data/levels/level one.txt")
# Each version's source folder and installer. Version 2's launcher files
# (and data) are newer; its game has the time of version 1's, so the upgrade
# leaves the running game's file alone.
for version in 1.0.0:2024-01-01 2.0.0:2024-06-01; do
  time="${version#*:}" version="${version%:*}" source="$work/$version/files"
  mkdir -p "$source/data/levels"
  cp build/win32/{Q8,Q8Quit,Q8Doctor}.exe LICENSE "$source/"
  echo "game data $version" >"$source/data/version.txt"
  echo "level $version" >"$source/data/levels/level one.txt"
  touch -d "$time" "$source"/* "$source/data/version.txt" "$source/data/levels/level one.txt"
  cp "$game_build/TestGame.exe" "$source/Q8Main.EXE"
  touch -d 2024-01-01 "$source/Q8Main.EXE"
  cp "$work/game.nsi" "$work/$version/"
  makensis -V2 -WX "-DSOURCE=$PWD/$source" "-DVERSION=$version" "$work/$version/game.nsi" ||
    fail "makensis (scripts/setup.sh installs nsis) could not build the recipe as version $version"
done
setup1="$(echo "$PWD/$work"/1.0.0/*.exe)" setup2="$(echo "$PWD/$work"/2.0.0/*.exe)"

# The values of the uninstall key, as regedit exports them (UTF-16, which
# keeps the folder's name; reg.exe would print it in the console's code page).
registry() {
  local file="$WINEPREFIX/drive_c/q8-key.reg"
  run regedit /E 'C:\q8-key.reg' "$key" >/dev/null && iconv -f UTF-16 -t UTF-8 "$file" 2>/dev/null | tr -d '\r'
  rm -f "$file"
}
# NAME VALUE PROBLEM: the problem, with what the key holds, unless the value
# NAME of the uninstall key, as check_files read it, is VALUE.
says() { grep -qxF "\"$1\"=\"$2\"" <<<"$values" || problem "$3: $(grep "^\"$1\"" <<<"$values")"; }
# The installed files against the source folder of a version: the same bytes
# and times; and the uninstall key's values.
check_files() {
  local pair installed source values escaped="${win_dir//\\/\\\\}"
  for pair in "${files[@]}"; do
    installed="$unix_dir/${pair%%:*}" source="$work/$1/files/${pair#*:}"
    if [ ! -f "$installed" ]; then
      problem "${pair%%:*} is not installed"
    elif ! cmp -s "$installed" "$source" || [ "$(stat -c %Y "$installed")" != "$(stat -c %Y "$source")" ]; then
      problem "${pair%%:*} is not version $1's ($(stat -c '%s bytes, %y' "$installed"))"
    fi
  done
  values="$(registry)"
  says DisplayVersion "$1" "the uninstall key does not say version $1"
  says InstallLocation "$escaped" "the uninstall key's InstallLocation is not the folder"
  says QuietUninstallString "\\\"$escaped\\\\uninstall.exe\\\" /S" \
    "the uninstall key has no silent uninstall of the folder"
}
# What the installed doctor says about the installed launcher; its exit code
# is 0 while the game's semaphore is held.
doctor() { run "$win_dir\\Q8Doctor.exe" "$@" "$win_dir\\Q8.exe"; }
# Whether, within 30 s, a launcher runs and the game's semaphore is held: the
# launcher watches the game. said holds what the doctor said last.
watching() {
  local end=$((SECONDS + 30))
  until said="$(doctor)" && grep -qx 'launcher running: yes.*' <<<"$said"; do
    [ $SECONDS -lt $end ] && sleep 0.5 || return 1
  done
}
# LAUNCHER SECONDS WHAT AFTER: the launcher process (WHAT names it) ends
# within SECONDS s (of AFTER), with 0.
ends() {
  if timeout "$2" tail -s 0.1 --pid="$1" -f /dev/null; then
    wait "$1" || problem "$3 ended with $?"
  else
    problem "$3 still runs $2 s after $4"
  fi
}

begin "install into $win_dir"
# /D= must be last and unquoted, spaces and all; Wine quotes an argument with
# a space when it builds the command line, so the folder goes in words.
run "$setup1" /S ${destination[@]/%/$win_dir} || problem "the installer ended with $?"
# Over it again, as a player repairs it: no launcher runs, and Q8Quit.exe's
# answer to that, 1, lets the installer go on.
[ -n "$failed" ] || run "$setup1" /S || problem "the installer run again over it ended with $?"
check_files 1.0.0
[ -f "$unix_dir/uninstall.exe" ] || problem "no uninstall.exe"
# The shortcut names the launcher by the folder's and its own name in UTF-16,
# which Windows follows. Wine keeps its path in the ANSI code page only, so it
# cannot start a shortcut into this folder.
python3 -c 'import sys; d = open(sys.argv[1], "rb").read()
sys.exit(not all(s.encode("utf-16-le") in d for s in sys.argv[2:]))' "$shortcut" "$folder" Q8.exe ||
  problem "no Start-menu shortcut to the launcher: $shortcut"
end_step

begin "the launcher watching the game"
# The test game announces itself at once, holds its semaphore and runs for
# two minutes, unless ended.
echo "0 -1 120000" >"$unix_dir/testgame.cfg"
run "$win_dir\\Q8.exe" &
launcher=$!
watching || problem "the launcher does not watch the game within 30 s: $said"
end_step

begin "upgrade while the launcher watches"
run "$setup2" /S || problem "the upgrade ended with $?"
ends $launcher 5 "the old launcher" "the upgrade"
said="$(doctor)" || problem "the game no longer runs: $said"
grep -qx 'launcher running: no' <<<"$said" || problem "a launcher still runs: $said"
check_files 2.0.0
end_step

begin "uninstall while a launcher waits out its 15 s after the game"
run "$win_dir\\Q8.exe" &
launcher=$!
watching || problem "the launcher started again does not watch the game within 30 s: $said"
# Until the doctor no longer finds the game's semaphore: on a loaded machine a
# Wine program's start can fail in Wine's own bring-up, taskkill's too.
for _ in 1 2 3; do
  said="$(run taskkill /F /IM Q8Main.EXE 2>&1)"
  gone_by=$((SECONDS + 5))
  while doctor >/dev/null && [ $SECONDS -lt $gone_by ]; do sleep 0.2; done
  ! doctor >/dev/null && break
done
! doctor >/dev/null || problem "the game could not be ended: $said"
# What the game wrote in its folder, which the uninstaller keeps: its
# settings (the test game's testgame.cfg), its log (starts.log) and a save
# among the installed data.
echo "saved" >"$unix_dir/data/levels/save.dat"
kept=(data/levels/save.dat starts.log testgame.cfg)
# The key's QuietUninstallString (checked above). The uninstaller starts its
# copy in the temporary folder and ends at once; the copy waits for the
# launcher, then removes the files.
run "$win_dir\\uninstall.exe" /S
ends $launcher 60 "the launcher" "the uninstall began"
timeout 60 wineserver -w || problem "the uninstaller did not end within 60 s"
left="$(cd "$unix_dir" 2>/dev/null && find . -type f -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')"
[ "$left" = "${kept[*]} " ] || problem "left behind: ${left:-nothing}; the game wrote: ${kept[*]}"
[ ! -e "$shortcut" ] || problem "the Start-menu shortcut is still there"
! run reg query "$key" >/dev/null 2>&1 || problem "the uninstall key is still in the registry: $(registry | tail -n +3)"
end_step
echo "installer: installed, upgraded past a watching launcher and uninstalled in $win_dir"
