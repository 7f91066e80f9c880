# What the scripts share, sourced by those that need it: what ships and its
# version, the clang that builds the fuzz targets (with its sanitizer and
# fuzzer runtime of the same version), whether this host runs 32-bit programs
# and which Wine runs the shipped programs here.

Q8_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The programs that ship, by their CMake targets (each makes TARGET.exe), the
# launcher first, as CMakeLists.txt lists them; the release bundle's files in
# their order, SHA256SUMS (over them) aside; and Q8.exe's size limits in
# bytes, in all and outside its resources.
read -ra q8_programs <<<"$(sed -n 's/^set(shipped_programs \(.*\))$/\1/p' "$Q8_ROOT/CMakeLists.txt")"
q8_bundle=("${q8_programs[@]/%/.exe}" q8_presence.h INTEGRATION.md DOCTOR.md LICENSE)
q8_size_limit=32768 q8_code_limit=16384

# The description a program carries in its version block, which it is signed
# with too: its resource script's (resources/NAME.rc, the name in lower case).
q8_description() { sed -n 's/^#define Q8_FILE_DESCRIPTION "\(.*\)"$/\1/p' "$Q8_ROOT/resources/${1,,}.rc"; }

# The version, as resources/version.h defines it, read by the code that also
# writes it into the presence header.
q8_version() { cmake -DQ8_ROOT="$Q8_ROOT" -P "$Q8_ROOT/cmake/presence_header.cmake"; }

# The clang presets' own (setup installs that version).
Q8_CLANG_VERSION="$(sed -n 's/.*"Q8_CLANG_VERSION": "\([0-9]*\)".*/\1/p' "$Q8_ROOT/CMakePresets.json")"

# Whether this host runs 32-bit programs, found out once by running one, a
# static i386 program that only exits with 0, unless Q8_RUN_32BIT says already
# (0 makes a host that can behave as one that cannot). Some kernels run only
# 64-bit programs: the probe then gets "Exec format error", as 32-bit Wine
# would. Exports Q8_RUN_32BIT (1 or 0) for the tests and scripts run later,
# and, where it is 0, Q8_NO_32BIT with why.
host_runs_32bit() {
  if [ -z "${Q8_RUN_32BIT:-}" ]; then
    local probe; probe="$(mktemp)"
    # The ELF header (32-bit, little-endian, an executable for i386 entered at
    # 0x08048054, with one program header); that program header, which loads
    # the file's 93 bytes at 0x08048000, readable and executable; the code:
    # mov eax, 1 (exit); xor ebx, ebx (code 0); int 0x80.
    printf %b '\x7fELF\x01\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x03\0\x01\0\0\0\x54\x80\x04\x08' \
      '\x34\0\0\0\0\0\0\0\0\0\0\0\x34\0\x20\0\x01\0\0\0\0\0\0\0' \
      '\x01\0\0\0\0\0\0\0\0\x80\x04\x08\0\x80\x04\x08\x5d\0\0\0\x5d\0\0\0\x05\0\0\0\0\x10\0\0' \
      '\xb8\x01\0\0\0\x31\xdb\xcd\x80' >"$probe"
    chmod +x "$probe"
    export Q8_RUN_32BIT=1
    "$probe" 2>/dev/null || export Q8_RUN_32BIT=0 Q8_NO_32BIT="this host cannot run 32-bit programs"
    rm -f "$probe"
  fi
  [ "$Q8_RUN_32BIT" = 1 ] || { export Q8_NO_32BIT="${Q8_NO_32BIT:-Q8_RUN_32BIT=0}"; return 1; }
}

# The Wine that runs the shipped 32-bit programs here for the demo and the
# residency report, once what setup installs is there: Debian 12's in a
# 32-bit Windows (win32) where this host runs 32-bit programs and 32-bit Wine
# starts, else Wine 10's (wine10, its root made first: scripts/wine10.sh).
# Exports Q8_RUN_FLAVOUR (scripts/wine-run.sh's flavours), and Q8_RUN_WHY with
# the reason for wine10, so that the scripts a run starts decide alike.
run_flavour() {
  [ -z "${Q8_RUN_FLAVOUR:-}" ] || return 0
  export Q8_RUN_FLAVOUR=wine10 Q8_RUN_WHY=""
  if ! host_runs_32bit; then
    Q8_RUN_WHY="$Q8_NO_32BIT"
  # Its loader is the one 32-bit program 32-bit Wine always runs.
  elif /usr/lib/wine/wine --version >/dev/null 2>&1; then
    Q8_RUN_FLAVOUR=win32
  else
    Q8_RUN_WHY="32-bit Wine is not installed or does not start"
  fi
  [ "$Q8_RUN_FLAVOUR" = win32 ] || bash "$Q8_ROOT/scripts/wine10.sh" make
}

# Runs the calling script again under xvfb-run (an X server of its own, ended
# with it) where there is no display; called with the script's arguments.
# Q8_OWN_DISPLAY tells the Wine lines the display is the run's, so each can
# have one of its own too.
q8_with_display() {
  [ -n "${DISPLAY:-}" ] || Q8_OWN_DISPLAY=1 exec xvfb-run -a bash "$0" "$@"
}
