#!/usr/bin/env bash
# Builds the bundle the game's developers ship: a clean build of Q8.exe,
# Q8Quit.exe, Q8Doctor.exe and Q8Stub.exe in a fresh build folder, the
# generated q8_presence.h, INTEGRATION.md, DOCTOR.md and LICENSE, with
# SHA256SUMS over them, zipped as dist/q8-launcher-<version>/ into
# dist/q8-launcher-<version>.zip, and the zip's own checksum beside it,
# dist/q8-launcher-<version>.zip.sha256.
# --prove first runs the end-to-end tests in every place but e2e-serial
# (scripts/test.sh e2e), and writes no bundle unless they passed.
# Unsigned, two runs on the same sources give the same zip, byte for byte:
# every file carries the last commit's time (or SOURCE_DATE_EPOCH), the
# entries come in a fixed order with fixed modes, and nothing names this host
# or its paths.
# --sign signs the programs with Authenticode (SHA-256) before the checksums
# are taken, --timestamp adds an RFC 3161 time stamp from URL. KEY is a key
# file, or, for a key held in a token or a cloud HSM (as code-signing keys
# issued since June 2023 must be), its pkcs11: URI, with the token's PKCS#11
# module; osslsigncode finds OpenSSL's pkcs11 engine itself, --pkcs11-engine
# names another. The PIN or the key file's pass phrase is never taken on the
# command line: osslsigncode reads it from the --pass-file (-readpass), else
# asks for it, once for each program; a URI may name a file with pin-source.
# The key and the PIN go to osslsigncode only: never printed, logged or copied.
set -euo pipefail
usage="usage: $0 [--prove] [--sign CERT.pem KEY [--pkcs11-module MODULE.so]
         [--pkcs11-engine ENGINE.so] [--pass-file FILE] [--timestamp URL]]"
# Ends the run with CODE: 2 for a wrong command line, 1 for a failed release.
die() { echo "release: $2" >&2; exit "$1"; }

cert="" key="" pkcs11_module="" pkcs11_engine="" pass_file="" timestamp="" prove=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prove) prove=1; shift ;;
    --sign) [ $# -ge 3 ] || die 2 "$usage"; cert="$2" key="$3"; shift 3 ;;
    # Each sets the variable of its name.
    --pkcs11-module | --pkcs11-engine | --pass-file | --timestamp)
      [ $# -ge 2 ] || die 2 "$usage"; option="${1#--}"; printf -v "${option//-/_}" %s "$2"; shift 2 ;;
    *) die 2 "$usage" ;;
  esac
done
[ -n "$cert" ] || [ -z "$timestamp$pkcs11_module$pkcs11_engine$pass_file" ] ||
  die 2 "--timestamp, --pkcs11-module, --pkcs11-engine and --pass-file need --sign"
# Makes the file the variable $1 names absolute, once it can be read ($2 says
# what it is): before this script leaves the caller's folder.
readable() { [ -r "${!1}" ] || die 2 "$2 cannot be read: ${!1}"; printf -v "$1" %s "$(realpath "${!1}")"; }
# What osslsigncode is given for the key: the file, or the token's URI with
# its module (and engine).
key_options=()
if [ -n "$cert" ]; then
  readable cert "the certificate file"
  if [[ "$key" == pkcs11:* ]]; then
    # osslsigncode and the engine repeat the URI in their errors, and a
    # command line is seen by every user of the machine.
    [[ "$key" != *pin-value=* ]] ||
      die 2 "the key's URI holds the PIN (pin-value): give it with --pass-file or pin-source"
    [ -n "$pkcs11_module" ] || die 2 "a pkcs11: key needs --pkcs11-module"
    readable pkcs11_module "the PKCS#11 module"
    [ -z "$pkcs11_engine" ] || readable pkcs11_engine "the PKCS#11 engine"
    key_options=(${pkcs11_engine:+-pkcs11engine "$pkcs11_engine"} -pkcs11module "$pkcs11_module")
  else
    [ -z "$pkcs11_module$pkcs11_engine" ] || die 2 "--pkcs11-module and --pkcs11-engine go with a pkcs11: key"
    readable key "the key file"
  fi
  [ -z "$pass_file" ] || readable pass_file "the pass file"
  key_options+=(-key "$key" ${pass_file:+-readpass "$pass_file"})
fi

cd "$(dirname "$0")/.."
source scripts/project.sh
bash scripts/setup.sh
[ -z "$prove" ] || bash scripts/test.sh e2e -- -LE '^e2e-serial$' ||
  die 1 "the end-to-end tests did not pass: no bundle"
name="q8-launcher-$(q8_version)"
[ -z "$(git status --porcelain 2>/dev/null)" ] ||
  echo "release: note: the work tree has uncommitted changes, and the bundle holds them" >&2
epoch="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 946684800)}"

# A fresh build folder: nothing from an earlier build or another preset.
build=build/release log=build/release/build.log stage="build/release/stage/$name"
rm -rf "$build" && mkdir -p "$stage"
# Compiled afresh, not from the compiler cache: the test of reproducible
# builds compares this Q8.exe with the one of build/win32.
export CCACHE_DISABLE=1
if ! { cmake -S . -B "$build" -G Ninja --toolchain cmake/mingw.cmake -DCMAKE_BUILD_TYPE=MinSizeRel &&
       cmake --build "$build" -j"$(nproc)" --target "${q8_programs[@]}" q8_presence_header; } >"$log" 2>&1; then
  cat "$log" >&2
  die 1 "the build failed"
fi
size="$(stat -c %s "$build/Q8.exe")"
[ "$size" -le "$q8_size_limit" ] || die 1 "Q8.exe is $size bytes, more than $q8_size_limit"

for file in "${q8_bundle[@]}"; do
  case "$file" in
    *.exe) ;;  # below
    q8_presence.h) cp "$build/include/$file" "$stage/" ;;
    *) cp "$file" "$stage/" ;;
  esac
done
for program in "${q8_programs[@]}"; do
  exe="$program.exe"
  [ -n "$cert" ] || { cp "$build/$exe" "$stage/"; continue; }
  # osslsigncode reports on stdout; its errors (on stderr) never hold the key
  # or the PIN.
  osslsigncode sign -certs "$cert" "${key_options[@]}" -h sha256 -n "$(q8_description "$program")" \
    ${timestamp:+-ts "$timestamp"} -in "$build/$exe" -out "$stage/$exe" >/dev/null || die 1 "signing $exe failed"
done

files=("${q8_bundle[@]}" SHA256SUMS)
(cd "$stage" && sha256sum "${q8_bundle[@]}" >SHA256SUMS && chmod 0644 "${files[@]}" && chmod 0755 . &&
   touch -d "@$epoch" "${files[@]}" .)
zip="dist/$name.zip"
mkdir -p dist && rm -f "$zip"
# -X: no owner ids or extra time stamps; UTC, since zip keeps local times.
(cd "$build/stage" && TZ=UTC zip -q -X -9 "$OLDPWD/$zip" "$name/" "${files[@]/#/$name/}")
(cd dist && sha256sum "$name.zip" >"$name.zip.sha256")

echo "release: $zip ($(stat -c %s "$zip") bytes, $([ -n "$cert" ] && echo signed || echo unsigned))"
echo "sha256: $(cut -d' ' -f1 "$zip.sha256") (in $zip.sha256)"
sed 's/^/  /' "$stage/SHA256SUMS"
