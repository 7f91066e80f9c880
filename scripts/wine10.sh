#!/usr/bin/env bash
# Wine 10 running 32-bit Windows programs without 32-bit Linux code: a Debian 13
# root, made once per machine outside the checkout, whose 64-bit Wine runs them
# in 64-bit prefixes in its new WoW64 mode (32-bit Windows code in 64-bit Linux
# processes). Debian 13's amd64 Wine leaves out the 32-bit Windows DLLs that
# mode needs: the root takes those, and only those, from the i386 libwine of
# the same version, which is never installed. Runs as root.
#   scripts/wine10.sh make                    makes the root unless it is there
#   scripts/wine10.sh run COMMAND [ARGS...]   runs COMMAND in the root as on the
#     host (the environment, the current directory, which must be in the
#     checkout or /tmp, the checkout, /tmp, /proc, /dev, /sys, the exit code)
#   scripts/wine10.sh check-64bit-only PREFIX fails unless every running process
#     of the Wine prefix PREFIX is a 64-bit program mapping no 32-bit ELF file
# The root: $Q8_WINE10_ROOT (/var/cache/q8/wine10-root); what apt and
# mmdebstrap said while making it: $Q8_WINE10_ROOT.log.
set -euo pipefail
checkout="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
self="$checkout/scripts/$(basename "${BASH_SOURCE[0]}")"
root="${Q8_WINE10_ROOT:-/var/cache/q8/wine10-root}" mirror="${Q8_WINE10_MIRROR:-http://deb.debian.org/debian}"
root="${root%/}"
stamp="$root/.q8-wine10" log="$root.log"
say() { echo "wine10: $*"; }
fail() { echo "wine10: FAILED: $*" >&2; exit 1; }
# 32 or 64 for an ELF file, nothing for any other file.
elf_class() {
  case "$(od -An -tx1 -N5 "$1" 2>/dev/null | tr -d ' \n')" in 7f454c4601) echo 32 ;; 7f454c4602) echo 64 ;; esac
}

make_root() {
  [ ! -f "$stamp" ] || return 0
  mkdir -p "$(dirname "$root")"
  # Parallel test lines may all find the root missing: one makes it.
  exec 9>"$root.lock"; flock 9
  [ ! -f "$stamp" ] || { exec 9>&-; return 0; }
  [ ! -e "$root" ] || fail "$root is there but incomplete (no $stamp): remove it"
  local start=$SECONDS new="$root.new" ver dlls pe f
  : >"$log"
  if ! command -v mmdebstrap >/dev/null; then
    say "installing mmdebstrap (apt's output: $log)"
    # Another apt at work (a setup) is waited for, not failed on.
    DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=900 install mmdebstrap \
      >>"$log" 2>&1 || fail "could not install mmdebstrap ($log)"
  fi
  say "making the Debian 13 root in $root (output: $log)"
  # An interrupted making is done again; its mounts were in a namespace of its
  # own, so nothing of the host's is below $new.
  rm -rf --one-file-system "$new"
  # wine puts wine, wineboot and wineserver on PATH; the X libraries are those
  # Wine's X driver loads where they are, as on the host.
  unshare --mount --propagation private mmdebstrap --variant=apt \
    --include=wine,wine64,locales,libxcursor1,libxi6,libxrandr2,libxcomposite1,libxinerama1,libxxf86vm1 \
    trixie "$new" "$mirror" >>"$log" 2>&1 || fail "mmdebstrap could not make the root ($log)"
  # C.UTF-8 comes with libc; ja_JP.UTF-8 gives Wine the code page 932.
  echo 'ja_JP.UTF-8 UTF-8' >>"$new/etc/locale.gen"
  chroot "$new" locale-gen >>"$log" 2>&1 || fail "locale-gen ($log)"
  # The i386 libwine of exactly this version, fetched by apt with an i386 index
  # of its own in a scratch directory (checked against the signed Release as
  # any package is), so that dpkg in the root never hears of i386.
  ver="$(chroot "$new" dpkg-query -W -f='${Version}' libwine)"
  mkdir -p "$new/tmp/i386/partial"
  chroot "$new" sh -c 'cd /tmp/i386 && "$@" update && "$@" download "libwine:i386=$0"' "$ver" \
    apt-get -q -o APT::Architectures::=i386 -o Dir::State::Lists=/tmp/i386 -o Acquire::Languages=none \
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root \
    >>"$log" 2>&1 || fail "could not fetch libwine:i386 $ver ($log)"
  # Only its 32-bit Windows DLLs and programs (PE files, no Linux code), where
  # the 64-bit ntdll looks for another architecture's: beside its own
  # x86_64-windows, where the amd64 libwine already puts the i386 zlib1.dll.
  dlls="$new/usr/lib/x86_64-linux-gnu/wine/i386-windows" pe="$new/tmp/i386/usr/lib/i386-linux-gnu/wine/i386-windows"
  dpkg-deb --fsys-tarfile "$new/tmp/i386/libwine_${ver#*:}_i386.deb" | tar -x -C "$new/tmp/i386" "./${pe#"$new/tmp/i386/"}"
  for f in "$pe"/*; do [ "$(head -c 2 "$f")" = MZ ] || fail "not a Windows file in libwine:i386: ${f##*/}"; done
  mv -n "$pe"/* "$dlls/"
  rm -rf "$new/tmp/i386"
  [ -z "$(chroot "$new" dpkg --print-foreign-architectures)" ] || fail "the root has a foreign architecture"
  f="$(find "$new" -xdev -type f -size +4c -print0 |
       perl -0ne 'chomp; open(my $f, "<", $_) or next; read($f, my $h, 5); print "$_\n" if $h eq "\x7fELF\x01"')"
  [ -z "$f" ] || fail "32-bit ELF files in the root: $f"
  # Where run binds the host's own.
  touch "$new/etc/resolv.conf" "$new/etc/hosts"
  # The loader finds itself through /proc; its answer says it starts.
  ver="$(unshare --mount --propagation private sh -c 'mount -t proc proc "$0/proc" &&
         chroot "$0" /usr/lib/wine/wine64 --version' "$new") with $(ls "$dlls" | wc -l) 32-bit DLLs" ||
    fail "the root's Wine does not start"
  echo "$ver" >"$new/.q8-wine10"
  mv "$new" "$root"
  exec 9>&-
  say "made the Debian 13 root in $((SECONDS - start)) s ($(du -sb "$root" | awk '{ printf "%.1f", $1 / 1e9 }') GB): $ver"
}

# In run's own mount namespace, which ends with the command: the host's /proc,
# /dev, /sys, /tmp (X's sockets and xauth files, Wine's server sockets), name
# service files, the checkout and the Wine templates (Q8_WINE_TEMPLATES) at
# their own paths, none of it seen from the host. No PID namespace: the test
# run finds Wine's processes in /proc.
enter() {
  local m
  case "$PWD" in /|/tmp|/tmp/*|"$checkout"|"$checkout"/*) ;; *) fail "run: $PWD is not in the root (the checkout and /tmp are)" ;; esac
  for m in /proc /dev /sys /tmp "$checkout" ${Q8_WINE_TEMPLATES:+"$Q8_WINE_TEMPLATES"}; do
    mkdir -p "$root$m"; mount --rbind "$m" "$root$m"
  done
  for m in /etc/resolv.conf /etc/hosts; do [ ! -f "$m" ] || mount --bind -o ro "$m" "$root$m"; done
  exec chroot "$root" /bin/sh -c 'cd "$0" && exec "$@"' "$PWD" "$@"
}

check_64bit_only() {
  local prefix="$1" pid exe n=0 files=0 range dev inode path bad=() exes=() pids
  local -A seen=()
  pids="$(grep -lsFzx -- "WINEPREFIX=$prefix" /proc/[0-9]*/environ | sed -n 's|^/proc/\([0-9]*\)/environ$|\1|p')" || true
  [ -n "$pids" ] || fail "no process runs with WINEPREFIX=$prefix"
  for pid in $pids; do
    exe="$(readlink "/proc/$pid/exe")" || continue  # ended meanwhile
    n=$((n + 1)) exes+=("${exe##*/}")
    # Nothing read: the process ended meanwhile.
    [ "$(elf_class "/proc/$pid/exe")" != 32 ] || bad+=("process $pid is $exe")
    # Each mapped file read through its map_files link: the paths in maps are
    # in the root or in a run's mounts, which need not be reachable from here.
    while read -r range _ _ dev inode path; do
      [ "$inode" != 0 ] && [ -z "${seen[$dev:$inode]:-}" ] || continue
      seen[$dev:$inode]=1
      case "$(elf_class "/proc/$pid/map_files/$range")" in
        64) files=$((files + 1)) ;; 32) bad+=("process $pid ($exe) maps $path") ;;
      esac
    done < <(cat "/proc/$pid/maps" 2>/dev/null)
  done
  say "$prefix: $n processes ($(printf '%s\n' "${exes[@]}" | sort | uniq -c |
       awk '{ printf "%s%s x%s", (NR > 1 ? ", " : ""), $2, $1 }')), $files distinct ELF files mapped"
  [ ${#bad[@]} -eq 0 ] || { printf 'wine10: 32-bit: %s\n' "${bad[@]}" >&2; fail "32-bit Linux code in $prefix's processes"; }
  say "all of them 64-bit"
}

case "${1:-}" in
  make) make_root ;;
  run) shift; [ $# -gt 0 ] || fail "usage: wine10.sh run COMMAND [ARGS...]"
       # Called from inside the root (by a wrapper that is first on PATH there
       # too, the checkout being shared): the command as it is.
       [ ! -f /.q8-wine10 ] || exec "$@"
       make_root; exec unshare --mount --propagation private -- "$self" __enter "$@" ;;
  __enter) shift; enter "$@" ;;
  check-64bit-only) [ $# -eq 2 ] || fail "usage: wine10.sh check-64bit-only PREFIX"
       # Not this script itself, which may carry the same WINEPREFIX.
       [ -z "${WINEPREFIX+x}" ] || exec env -u WINEPREFIX "$self" "$@"
       check_64bit_only "$2" ;;
  *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
esac
