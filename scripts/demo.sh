#!/usr/bin/env bash
# Runs the launcher once, for real, under Wine: a temporary game folder with
# Q8.exe and the demo game as Q8Main.EXE, narrated from the outside with
# timestamps. The arguments (README.md) go to the launcher, which hands them to
# the game, except --quit-after=S, which goes to the narrator and becomes the
# game's --until-quit. It runs the 32-bit build, which ships: under Debian
# 12's Wine where this host runs 32-bit programs, else under Wine 10.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-run.sh
wine_script Q8 Q8Quit DemoGame DemoNarrator -- "$@"

narrator_options=()
launcher_arguments=()
for a in "$@"; do
  case "$a" in
    --quit-after=*) narrator_options+=("$a"); launcher_arguments+=(--until-quit) ;;
    *) launcher_arguments+=("$a") ;;
  esac
done

wine_session demo "$Q8_RUN_FLAVOUR"

game_dir=$(mktemp -d /tmp/q8-demo.XXXXXX)
cp "build/win32/Q8.exe" "$game_dir/Q8.exe"
cp "build/win32/DemoGame.exe" "$game_dir/Q8Main.EXE"
echo "game folder: $game_dir (Q8.exe and the demo game as Q8Main.EXE)"

launcher=$("$Q8_WINE" winepath -w "$game_dir/Q8.exe")
"$Q8_WINE" "build/win32/DemoNarrator.exe" "${narrator_options[@]}" "$launcher" "${launcher_arguments[@]}"
rm -rf "$game_dir"
