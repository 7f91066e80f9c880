#!/usr/bin/env bash
# The installer recipe of INTEGRATION.md ("Installer, updater and
# uninstaller"), built as a studio builds it and run under Wine as a player
# meets it. Its nsis block is built with makensis as written, with only the
# files' folder and the version given: once as 1.0.0, and once as 2.0.0, whose
# launcher files are newer and whose game is the one installed. Then, in the
# Wine prefix this runs in:
#   1. installed silently into a folder named in several scripts, and again
#      over it with no launcher running;
#   2. the installed launcher started with the test game as Q8Main.EXE, until
#      it watches the game (the installed doctor sees its semaphore held);
#   3. upgraded silently, without /D, while the launcher watches: the launcher
#      ends with 0, the game runs on, the new files and version are in place;
#   4. a launcher started again, the game ended, and uninstalled silently
#      while that launcher waits out its 15 s after the game: no file,
#      shortcut or registry key of it is left.
# Each step that fails names what went wrong, and the run stops there.
#   scripts/wine-run.sh script ARCH NAME LANG tests/installer/installer_test.sh BUILD
# BUILD is the Windows build whose programs are installed (build/win32 where
# this host runs 32-bit programs, else build/win64, with a 64-bit installer).
set -uo pipefail
cd "$(dirname "$0")/../.."
build="$1"
work="build/installer"
# As tests/e2e/harness.h's kAnyScriptFolder: an emoji outside the Basic
# Multilingual Plane, Cyrillic, Chinese, a kanji and a Latin accent.
folder="Q8 🎮 Игра 陈 表 é"
win_dir="C:\\Program Files\\$folder"
unix_dir="$WINEPREFIX/drive_c/Program Files/$folder"
step="" problems=()

begin() { step="$1" problems=(); echo "installer: $1"; }
problem() { problems+=("$*"); }
# Ends the run with the step's problems, if it had any.
end_step() {
  local p
  for p in "${problems[@]}"; do echo "FAILED: $step: $p" >&2; done
  [ ${#problems[@]} -eq 0 ] || exit 1
}
# Runs a Windows program. Its output reaches the caller through a file, never
# a pipe: Wine's services, started by whichever program starts the prefix's
# wineserver, inherit that program's output and would hold a pipe of the
# caller's (the doctor's, read by "$(...)") open until the wineserver ends,
# long after the program.
run() {
  local output status
  output="$(mktemp)"
  "$Q8_WINE" "$@" >"$output" 2>&1
  status=$?
  tr -d '\r' <"$output"
  rm -f "$output"
  return $status
}

# The recipe, as the guide has it: its one nsis block.
rm -rf "$work" && mkdir -p "$work"
awk '/^```nsis$/ { inside = 1; blocks++; next } /^```$/ { inside = 0 } inside { print }
     END { exit blocks == 1 ? 0 : 1 }' INTEGRATION.md >"$work/game.nsi" ||
  { echo "FAILED: INTEGRATION.md must hold exactly one nsis block, the installer recipe" >&2; exit 1; }
# The names it gives the Start-menu shortcut and the uninstall key.
game="$(sed -n 's/^!define GAME "\(.*\)"$/\1/p' "$work/game.nsi")"
key="$(sed -n 's/^!define UNINSTALL_KEY "\(.*\)"$/\1/p' "$work/game.nsi")"
key="HKEY_LOCAL_MACHINE\\${key//\$\{GAME\}/$game}"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$game.lnk"
[ -n "$game" ] && [ "$key" != "HKEY_LOCAL_MACHINE\\" ] ||
  { echo "FAILED: the recipe defines no GAME or UNINSTALL_KEY" >&2; exit 1; }

# The files each version installs: the installed name, then the source's.
files=(Q8.exe:Q8.exe Q8Quit.exe:Q8Quit.exe Q8Doctor.exe:Q8Doctor.exe "Q8 LICENSE.txt:LICENSE"
       Q8Main.EXE:Q8Main.EXE data/version.txt:data/version.txt)
# Each version's source folder and installer. Version 2's launcher files
# (and data) are newer; its game has the time of version 1's, so the upgrade
# leaves the running game's file alone.
target=()
[ "$(basename "$build")" = win64 ] && target=("-XTarget amd64-unicode")
for version in 1.0.0 2.0.0; do
  source="$work/$version/files" time=2024-01-01
  [ $version = 1.0.0 ] || time=2024-06-01
  mkdir -p "$source/data"
  cp "$build"/{Q8,Q8Quit,Q8Doctor}.exe LICENSE "$source/"
  echo "game data $version" >"$source/data/version.txt"
  touch -d "$time" "$source"/* "$source/data/version.txt"
  cp "$build/TestGame.exe" "$source/Q8Main.EXE"
  touch -d 2024-01-01 "$source/Q8Main.EXE"
  cp "$work/game.nsi" "$work/$version/"
  makensis -V2 -WX "${target[@]}" "-DSOURCE=$PWD/$source" "-DVERSION=$version" "$work/$version/game.nsi" ||
    { echo "FAILED: makensis (scripts/setup.sh installs nsis) could not build the recipe as version $version" >&2; exit 1; }
done
setup1="$(echo "$PWD/$work"/1.0.0/*.exe)" setup2="$(echo "$PWD/$work"/2.0.0/*.exe)"

# The values of the uninstall key, as regedit exports them (UTF-16, which
# keeps the folder's name; reg.exe would print it in the console's code page).
registry() {
  rm -f "$WINEPREFIX/drive_c/q8-key.reg"
  run regedit /E 'C:\q8-key.reg' "$key" >/dev/null
  iconv -f UTF-16 -t UTF-8 "$WINEPREFIX/drive_c/q8-key.reg" 2>/dev/null | tr -d '\r'
  rm -f "$WINEPREFIX/drive_c/q8-key.reg"
}
key_exists() { run reg query "$key" >/dev/null 2>&1; }
# The installed files against the source folder of a version: the same bytes
# and times.
check_files() {
  local pair installed source
  for pair in "${files[@]}"; do
    installed="$unix_dir/${pair%%:*}" source="$work/$1/files/${pair#*:}"
    if [ ! -f "$installed" ]; then
      problem "${pair%%:*} is not installed"
    elif ! cmp -s "$installed" "$source" || [ "$(stat -c %Y "$installed")" != "$(stat -c %Y "$source")" ]; then
      problem "${pair%%:*} is not version $1's ($(stat -c '%s bytes, %y' "$installed"))"
    fi
  done
  local values escaped="${win_dir//\\/\\\\}"
  values="$(registry)"
  grep -qxF "\"DisplayVersion\"=\"$1\"" <<<"$values" ||
    problem "the uninstall key does not say version $1: $(grep DisplayVersion <<<"$values")"
  grep -qxF "\"InstallLocation\"=\"$escaped\"" <<<"$values" ||
    problem "the uninstall key's InstallLocation is not the folder: $(grep InstallLocation <<<"$values")"
  grep -qxF "\"QuietUninstallString\"=\"\\\"$escaped\\\\uninstall.exe\\\" /S\"" <<<"$values" ||
    problem "the uninstall key has no silent uninstall of the folder: $(grep QuietUninstall <<<"$values")"
}
# What the installed doctor says about the installed launcher; its exit code
# is 0 while the game's semaphore is held.
doctor() { run "$win_dir\\Q8Doctor.exe" "$@" "$win_dir\\Q8.exe"; }
# Whether, within 30 s, a launcher runs and the game's semaphore is held: the
# launcher watches the game. said holds what the doctor said last.
watching() {
  local end=$((SECONDS + 30))
  while [ $SECONDS -lt $end ]; do
    said="$(doctor)" && grep -qx 'launcher running: yes.*' <<<"$said" && return
    sleep 0.5
  done
  return 1
}
# Waits up to $2 s for the process $1 to end; sets code to its exit code,
# or to nothing while it runs.
ended() {
  local i
  code=""
  for i in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; code=$?; return; }
    sleep 0.1
  done
}

begin "install into $win_dir"
# /D= must be last and unquoted, spaces and all; Wine quotes an argument with
# a space when it builds the command line, so the folder goes in words.
run "$setup1" /S /D=$win_dir
status=$?
[ $status -eq 0 ] || problem "the installer ended with $status"
# Over it again, as a player repairs it: no launcher runs, and Q8Quit.exe's
# answer to that, 1, lets the installer go on.
[ $status -ne 0 ] || run "$setup1" /S || problem "the installer run again over it ended with $?"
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
run "$setup2" /S
status=$?
[ $status -eq 0 ] || problem "the upgrade ended with $status"
ended $launcher 5
[ -n "$code" ] || problem "the old launcher still runs 5 s after the upgrade"
[ -z "$code" ] || [ "$code" = 0 ] || problem "the old launcher ended with $code"
said="$(doctor)" || problem "the game no longer runs: $said"
grep -qx 'launcher running: no' <<<"$said" || problem "a launcher still runs: $said"
check_files 2.0.0
end_step

begin "uninstall while a launcher waits out its 15 s after the game"
run "$win_dir\\Q8.exe" &
launcher=$!
watching || problem "the launcher started again does not watch the game within 30 s: $said"
run taskkill /F /IM Q8Main.EXE >/dev/null || problem "the game could not be ended"
# What the test and its game wrote there, which no uninstaller knows of.
rm -f "$unix_dir/testgame.cfg" "$unix_dir/starts.log"
# The key's QuietUninstallString (checked above). The uninstaller starts its
# copy in the temporary folder and ends at once; the copy waits for the
# launcher, then removes the files.
run "$win_dir\\uninstall.exe" /S
ended $launcher 60
[ -n "$code" ] || problem "the launcher still runs 60 s after the uninstall began"
[ -z "$code" ] || [ "$code" = 0 ] || problem "the launcher ended with $code"
timeout 60 wineserver -w || problem "the uninstaller did not end within 60 s"
[ ! -e "$unix_dir" ] || problem "left behind: $(cd "$unix_dir" && find . -mindepth 1 | tr '\n' ' ')"
[ ! -e "$shortcut" ] || problem "the Start-menu shortcut is still there"
! key_exists || problem "the uninstall key is still in the registry: $(registry | tail -n +3)"
end_step
echo "installer: installed, upgraded past a watching launcher and uninstalled in $win_dir"
