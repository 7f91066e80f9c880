#!/usr/bin/env bash
# Wine for the test run and for the scripts that run Windows programs. A Wine
# is a flavour: win32 (Debian 12's Wine, a 32-bit Windows), win64 (the same
# Wine, a 64-bit Windows, whose 32-bit programs run as 32-bit Linux
# processes) or wine10 (Debian 13's Wine 10 in its root, scripts/wine10.sh, a
# 64-bit Windows whose 32-bit programs run inside 64-bit Linux processes).
# Each flavour has a template prefix, made once per machine outside the
# checkout ($Q8_WINE_TEMPLATES/template-FLAVOUR: it depends on Wine alone);
# every prefix is a hard-linked copy of it, as TESTING.md says. The test run
# keeps its prefixes in build/wine/run, and ends every Wine process there by
# its prefix.
#
# Run, it is the test run's commands (CTest's fixtures and scenarios):
#   wine-run.sh begin                 the run directory
#   wine-run.sh end                   ends its Wine processes and removes it;
#                                     fails if one was still there
#   wine-run.sh template FLAVOUR      makes the template prefix of FLAVOUR
#   wine-run.sh slot|script FLAVOUR NAME LANG COMMAND [ARGUMENTS...]
#     slot: runs the program COMMAND under Wine of FLAVOUR with the locale
#     LANG (which sets Wine's ANSI code page) in the prefix of the slot CTest
#     gave the test from the pool NAME (its resource of that name, - read as
#     _): made, with its own wineserver and, where the run's display is its
#     own (Q8_OWN_DISPLAY), its own X server, by the first test given it,
#     and kept until the run ends, so that a scenario pays no prefix's start;
#     failing, saying so, if its wineserver changed during the test.
#     script: as slot, in a fresh prefix named after NAME, removed afterwards,
#     for a Linux command that runs several Windows programs itself, each
#     through "$Q8_WINE", with WINEPREFIX, DISPLAY and LANG set
# Sourced (the demo, the residency report), it gives wine_session.

export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko add-on prompts, and no menu entries for the programs run.
# No debugger either: a crashed process ends at once with its exception's
# code, which the tests see, where Wine 8's winedbg --auto, started for a
# crashed 64-bit process, hangs and holds the prefix forever.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"

Q8_WINE_DIR="${Q8_WINE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wine}"
Q8_WINE_RUN="$Q8_WINE_DIR/run"
# scripts/wine10.sh shows the root's Wine this folder too.
export Q8_WINE_TEMPLATES="${Q8_WINE_TEMPLATES:-/var/cache/q8/wine-templates}"
source "$(dirname "${BASH_SOURCE[0]}")/project.sh"

# The flavour of Wine (see the top). Sets WINEARCH, the Wine loader Q8_WINE
# (Debian 12's 64-bit Wine by its own loader, as Debian's wine script picks the
# 32-bit one whenever it is installed; Wine 10's through scripts/wine10/, whose
# wine and wineserver run the root's, and come first on PATH) and the
# template's paths.
wine_arch() {
  case "$1" in
    win32) export WINEARCH=win32; Q8_WINE=wine ;;
    win64)
      export WINEARCH=win64
      Q8_WINE="$(command -v wine64 || echo /usr/lib/wine/wine64)"
      # Wine starts the programs' own children through the same loader (its
      # 32-bit one for a 32-bit program).
      export WINELOADER="$Q8_WINE"
      ;;
    wine10)
      export WINEARCH=win64 PATH="$Q8_ROOT/scripts/wine10:$PATH"
      Q8_WINE=wine
      ;;
    *) echo "wine: no such flavour: $1" >&2; return 2 ;;
  esac
  Q8_FLAVOUR="$1"
  Q8_TEMPLATE="$Q8_WINE_TEMPLATES/template-$1"
  # Written last when the template is complete: the Wine version it was made
  # with. Beside it, the list of the template's files with their mode, size
  # and time, to check that none of them changed since.
  Q8_TEMPLATE_STAMP="$Q8_TEMPLATE/.q8-template"
  Q8_TEMPLATE_FILES="$Q8_TEMPLATE.files"
}

# The process ids of every process whose WINEPREFIX is the prefix $1, or (with
# a trailing slash) any prefix below the directory $1.
wine_pids() {
  local exact=-x
  [[ "$1" == */ ]] && exact=""
  env -u WINEPREFIX grep -lsFz $exact -- "WINEPREFIX=$1" /proc/[0-9]*/environ 2>/dev/null |
    sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p' | grep -vx "$$" || true
}

# The directory of the wineserver's socket for the prefix $1, which the
# wineserver leaves behind.
wine_socket_dir() {
  local base="/tmp/.wine-$(id -u)"
  # Debian's Wine keeps the name of its base directory in the prefix.
  [ -f "$1/wineserver" ] && base="/tmp/$(cat "$1/wineserver")"
  printf '%s/server-%s-%x' "$base" "$(stat -c %D "$1")" "$(stat -c %i "$1")"
}

# Makes the template of the architecture $1 unless a complete one for this
# Wine version and these services turned off is there. Every scenario starts
# its prefix afresh: the services that start with it and serve nothing the
# launcher or its tests use (devices, input devices, networking, the event
# log) would cost a third of that start's processor time.
wine_template() {
  local version off=(PlugPlay Eventlog NDIS nsiproxy MountMgr winebus)
  wine_arch "$1" || return 2
  # Its loader is the one 32-bit program 32-bit Wine always runs.
  if [ "$1" != wine10 ] && ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "wine: 32-bit Wine does not start on this host, which runs 32-bit programs:" \
      "install the package wine32:i386 (scripts/setup.sh does; its log is build/setup.log)" >&2
    return 1
  fi
  version="$("$Q8_WINE" --version), services off: ${off[*]}"
  mkdir -p "$Q8_WINE_TEMPLATES"
  (
    flock 9
    [ "$(cat "$Q8_TEMPLATE_STAMP" 2>/dev/null)" = "$version" ] && [ -f "$Q8_TEMPLATE_FILES" ] &&
      exit 0
    echo "wine: making the template prefix $Q8_TEMPLATE"
    rm -rf "$Q8_TEMPLATE"
    # A fixed locale, so the template is the same whoever makes it; a
    # scenario's own LANG takes effect when its copy starts.
    env -u LC_ALL -u LC_CTYPE -u LC_MESSAGES LANG=C.UTF-8 WINEPREFIX="$Q8_TEMPLATE" \
      "$Q8_WINE" wineboot --init >/dev/null 2>&1 || true
    { printf 'REGEDIT4\r\n\r\n'
      printf '[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\%s]\r\n"Start"=dword:00000004\r\n' "${off[@]}"
    } >"$Q8_TEMPLATE/drive_c/services.reg"
    WINEPREFIX="$Q8_TEMPLATE" "$Q8_WINE" regedit /S 'C:\services.reg' >/dev/null 2>&1
    rm -f "$Q8_TEMPLATE/drive_c/services.reg"
    WINEPREFIX="$Q8_TEMPLATE" wineserver -w
    rm -rf "$(wine_socket_dir "$Q8_TEMPLATE")"
    [ -f "$Q8_TEMPLATE/system.reg" ] || { echo "wine: could not make $Q8_TEMPLATE" >&2; exit 1; }
    wine_template_files >"$Q8_TEMPLATE_FILES"
    echo "$version" >"$Q8_TEMPLATE_STAMP"
  ) 9>"$Q8_TEMPLATE.lock"
}

wine_template_files() {
  find "$Q8_TEMPLATE" -type f ! -path "$Q8_TEMPLATE_STAMP" -printf '%P (mode %m, %s bytes, %T@)\n' |
    LC_ALL=C sort
}

# Makes the folder $1 a prefix of the flavour's template, in about 0.05 s
# (copied, where the template is on another file system).
wine_prefix_copy() {
  # Wine rewrites the registry files in place: those are real copies.
  { cp -al "$Q8_TEMPLATE/." "$1/" 2>/dev/null || cp -a "$Q8_TEMPLATE/." "$1/"; } &&
    cp --remove-destination "$Q8_TEMPLATE"/*.reg "$1/" &&
    echo "$Q8_FLAVOUR" >"$1/.q8-flavour"
}

# Makes a prefix named after $1 below the run directory and prints its path.
wine_prefix_new() {
  local name="${1//[^A-Za-z0-9._@-]/_}" prefix
  prefix="$(mktemp -d "$Q8_WINE_RUN/${name:0:64}.XXXX")"
  wine_prefix_copy "$prefix" && echo "$prefix"
}

# Prints the prefix of the slot $2 of the pool $1, making it if it is not
# there yet: a prefix with a wineserver started to stay (its process id kept
# in the prefix) and, where the run's display is its own, an X server of its
# own (its display and process id kept beside). Neither's output is the
# caller's: a test ends only when nothing holds that.
wine_slot() {
  local prefix="$Q8_WINE_RUN/$1.$2"
  (
    flock 9
    [ ! -s "$prefix/.q8-wineserver" ] || exit 0
    rm -rf "$prefix" && mkdir "$prefix" && wine_prefix_copy "$prefix" || exit 1
    if [ -n "${Q8_OWN_DISPLAY:-}" ]; then
      setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
        3>"$prefix/.q8-display" </dev/null >/dev/null 2>&1 9>&- &
      echo $! >"$prefix/.q8-xvfb"
      for _ in $(seq 100); do [ -s "$prefix/.q8-display" ] && break; sleep 0.05; done
      [ -s "$prefix/.q8-display" ] || { echo "wine: no X server started for $prefix" >&2; exit 1; }
    fi
    WINEPREFIX="$prefix" wineserver -p </dev/null >/dev/null 2>&1 9>&- || exit 1
    wine_server_pid "$prefix" >"$prefix/.q8-wineserver"
    [ -s "$prefix/.q8-wineserver" ] || { echo "wine: no wineserver started for $prefix" >&2; exit 1; }
  ) 9>"$prefix.lock" || return 1
  echo "$prefix"
}

# The process id of the wineserver of the prefix $1, if one runs.
wine_server_pid() {
  local pid
  for pid in $(wine_pids "$1"); do
    [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" != wineserver* ]] || echo "$pid"
  done
}

# Ends every process of the prefix $1 and removes it, with its wineserver's
# socket directory. Answers 1 if a process had to be killed one by one.
wine_prefix_end() {
  local prefix="$1" pids socket_dir status=0 i
  [ -d "$prefix" ] || return 0
  socket_dir="$(wine_socket_dir "$prefix")"
  # The wineserver (of the prefix's own Wine) ends every process connected to
  # it, then itself.
  (wine_arch "$(cat "$prefix/.q8-flavour" 2>/dev/null || echo win32)" &&
     WINEPREFIX="$prefix" wineserver -k 2>/dev/null) || true
  [ ! -f "$prefix/.q8-xvfb" ] || kill "$(cat "$prefix/.q8-xvfb")" 2>/dev/null || true
  for i in $(seq 50); do
    pids="$(wine_pids "$prefix")"
    [ -z "$pids" ] && break
    sleep 0.1
  done
  if [ -n "$pids" ]; then
    echo "wine: killing what is left of $prefix:" >&2
    ps -o pid,args -p "$(echo $pids)" >&2 || true
    kill -KILL $pids 2>/dev/null || true
    status=1
  fi
  rm -rf "$socket_dir" "$prefix" "$prefix.lock"
  return "$status"
}

# Ends every Wine process of the run and removes its prefixes. Answers 1,
# naming them, if any had to be killed one by one or is still there.
wine_run_end() {
  local status=0 prefix left
  [ -d "$Q8_WINE_RUN" ] || return 0
  # This shell's own children (the search below) are no Wine processes.
  unset WINEPREFIX
  # Side by side: each may wait seconds for its processes to go.
  local ends=()
  for prefix in "$Q8_WINE_RUN"/*/; do
    [ ! -d "$prefix" ] || { wine_prefix_end "${prefix%/}" & ends+=($!); }
  done
  for prefix in "${ends[@]}"; do wait "$prefix" || status=1; done
  # A template interrupted while it was made.
  for prefix in "$Q8_WINE_TEMPLATES"/template-*/; do
    prefix="${prefix%/}"
    [ -f "$prefix/.q8-template" ] || [ ! -d "$prefix" ] ||
      { echo "${prefix##*-}" >"$prefix/.q8-flavour"; wine_prefix_end "$prefix" || true; }
  done
  left="$(wine_pids "$Q8_WINE_RUN/")"
  if [ -n "$left" ]; then
    echo "wine: processes of this run still there:" >&2
    ps -o pid,args -p "$(echo $left)" >&2 || true
    status=1
  fi
  rm -rf "$Q8_WINE_RUN"
  return "$status"
}

# One test of the run (slot or script; see the top).
wine_scenario() {
  local mode="$1" flavour="$2" name="$3" lang="$4" prefix server status=0 changed output loader
  local resource program
  shift 4
  wine_arch "$flavour" || return 2
  loader=("$Q8_WINE")
  # A script starts its programs itself, through the loader it is given.
  [ "$mode" != script ] || { export Q8_WINE; loader=(); }
  if [ ! -d "$Q8_WINE_RUN" ] || [ ! -f "$Q8_TEMPLATE_STAMP" ] || [ -z "${DISPLAY:-}" ]; then
    echo "wine: no run set up (its directory, template and display):" \
      "scripts/test.sh runs the scenarios with what they need" >&2
    return 2
  fi
  # Only LANG chooses the locale, and with it the code page.
  unset "${!LC_@}"
  if [ "$mode" = script ]; then
    prefix="$(wine_prefix_new "$name")" || return 1
    trap 'wine_prefix_end "$prefix"; exit 143' TERM INT
    [ -z "${Q8_OWN_DISPLAY:-}" ] || loader=(xvfb-run -a "${loader[@]}")
    LANG="$lang" WINEPREFIX="$prefix" "${loader[@]}" "$@" &
    wait $! || status=$?
    wine_prefix_end "$prefix" || status=1
  else
    # CTest names the slot it gave the test as id:N,slots:1.
    resource="CTEST_RESOURCE_GROUP_0_${name//-/_}"
    resource="${resource^^}"
    resource="${!resource:-id:0}"
    resource="${resource#id:}"
    prefix="$(wine_slot "$name" "${resource%%,*}")" || return 1
    server="$(cat "$prefix/.q8-wineserver")"
    [ ! -s "$prefix/.q8-display" ] || export DISPLAY=":$(cat "$prefix/.q8-display")"
    # The prefix's services, started by the slot's first test, stay for the
    # next and inherit its output: a file, as CTest waits for its own to be
    # closed. A test ended for its time ends its program, whose job ends the
    # rest.
    output="$(mktemp)"
    LANG="$lang" WINEPREFIX="$prefix" "${loader[@]}" "$@" >"$output" 2>&1 &
    program=$!
    trap "kill -KILL $program; cat '$output'; exit 143" TERM INT
    # Wine 10 runs the 32-bit programs with no 32-bit Linux code: shown while
    # the test's programs (the launcher, its game) run, two seconds in.
    [ "$flavour" != wine10 ] ||
      { sleep 2; bash "$Q8_ROOT/scripts/wine10.sh" check-64bit-only "$prefix" >"$output.64" 2>&1; } &
    wait $program || status=$?
    wait $! || status=1
    cat "$output" "$output.64" 2>/dev/null; rm -f "$output" "$output.64"
    if [ "$(wine_server_pid "$prefix")" != "$server" ]; then
      echo "wine: the wineserver $server of $prefix ended during the test" >&2
      status=1
    fi
  fi
  changed="$(wine_template_files | diff - "$Q8_TEMPLATE_FILES" | sed -n 's/^< //p')"
  [ -z "$changed" ] || { status=1; printf '%s\n' \
    "$name (or a test beside it) wrote through a hard link into the template:" "$changed" >&2; }
  return "$status"
}

# The start of a script that runs the shipped 32-bit build under Wine outside
# the test run (the demo, the residency report), called with the win32
# targets it needs, --, and its own arguments: what the demo needs installed,
# a display (q8_with_display), the Wine that runs the build here (run_flavour)
# and the targets built.
wine_script() {
  local targets=()
  while [ "$1" != -- ]; do targets+=("$1"); shift; done
  shift
  bash "$Q8_ROOT/scripts/setup.sh" demo
  q8_with_display "$@"
  run_flavour
  cmake --preset win32 >/dev/null
  cmake --build --preset win32 --target "${targets[@]}" >/dev/null
}

# For such a script, on the display it has: the template of the architecture
# $2 and a prefix of its own named $1 as WINEPREFIX, ended and removed when
# the script exits.
wine_session() {
  Q8_WINE_RUN="$Q8_WINE_DIR/session.$$"
  wine_template "$2"
  mkdir -p "$Q8_WINE_RUN"
  trap wine_run_end EXIT
  WINEPREFIX="$(wine_prefix_new "$1")"
  export WINEPREFIX
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  case "${1:-}" in
    # The run directory, after ending what a run killed outright left.
    begin) wine_run_end 2>/dev/null; mkdir -p "$Q8_WINE_RUN" ;;
    end) wine_run_end ;;
    template) wine_template "$2" ;;
    slot | script) wine_scenario "$@" ;;
    *) sed -n '/^# Run,/,/^# Sourced/p' "$0" >&2; exit 2 ;;
  esac
fi
