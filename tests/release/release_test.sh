#!/usr/bin/env bash
# Tests scripts/release.sh in two parts, which the test run starts as two
# tests (release.bundle and release.signed-e2e), so that the first need not
# wait for the Windows builds and Wine:
#   tests/release/release_test.sh bundle | e2e FLAVOUR
# bundle: signed with a throwaway CA's certificates, by a key file and by a
# key in a SoftHSM2 token through PKCS#11, and time-stamped by a local
# authority (tests/release/tsa.py), the programs verify against that CA (not
# another) with the signer each run was given, and without the signature are
# the unsigned bytes; neither the key nor the PIN goes anywhere; two unsigned
# runs give the same zip; SHA256SUMS covers every other file of the bundle and
# checks out, the zip's .sha256 too. Leaves the unsigned bundle in dist/.
# e2e: the signed programs pass end-to-end launch scenarios under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."

# Kept between the parts; removed after the second, with its throwaway key.
work="$PWD/build/release-test"
tsa_pid=""
trap '[ -z "$tsa_pid" ] || kill "$tsa_pid"' EXIT
fail() { echo "release test: FAILED: $*" >&2; exit 1; }

source scripts/project.sh
name="q8-launcher-$(q8_version)"
zip="dist/$name.zip"

# Throwaway certificates, NAME.pem with its key in NAME.key: a CA (ca, and an
# unrelated one), or one the CA ca issues for the extended key usage given.
cert() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.pem" -days 2 \
    -subj "/CN=Q8 Release Test $1" "${@:2}" 2>/dev/null
}
ca() { cert "$1" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign; }
issue() {
  cert "$1" -CA "$work/ca.pem" -CAkey "$work/ca.key" -addext basicConstraints=critical,CA:FALSE \
    -addext keyUsage=critical,digitalSignature -addext "extendedKeyUsage=critical,$2"
}

# A SoftHSM2 token of the test's own (SOFTHSM2_CONF names its configuration in
# $work, never the system's), holding the token certificate's key, which is no
# longer in a file; its PIN, made up for the run, in $work/token.pin.
softhsm=/usr/lib/softhsm/libsofthsm2.so
token_key="pkcs11:token=Q8%20Release%20Test;object=q8-signer;type=private"
token_init() {
  [ -r "$softhsm" ] || fail "no SoftHSM2 module at $softhsm (scripts/setup.sh installs softhsm2)"
  export SOFTHSM2_CONF="$work/softhsm2.conf"
  mkdir "$work/tokens"
  printf '%s\n' "directories.tokendir = $work/tokens" "objectstore.backend = file" \
    "log.level = ERROR" >"$SOFTHSM2_CONF"
  local pin="q8-$(openssl rand -hex 8)"
  echo "$pin" >"$work/token.pin"
  softhsm2-util --init-token --free --label "Q8 Release Test" --so-pin "$(openssl rand -hex 8)" \
    --pin "$pin" >/dev/null || fail "making the token"
  softhsm2-util --import "$work/token.key" --token "Q8 Release Test" --label q8-signer --id 01 \
    --pin "$pin" >/dev/null || fail "putting the key in the token"
  rm "$work/token.key"
}

# Runs scripts/release.sh with the arguments after RUN, its output in
# $work/RUN.log, then unpacks the bundle into $work/RUN and checks its entries
# and checksums.
release() {
  local run="$1"
  bash scripts/release.sh "${@:2}" >"$work/$run.log" 2>&1 || { cat "$work/$run.log" >&2; fail "the release ($run)"; }
  [ "$(unzip -Z1 "$zip" | paste -sd' ')" = "$name/ ${q8_bundle[*]/#/$name/} $name/SHA256SUMS" ] ||
    fail "unexpected entries in $zip ($run)"
  unzip -q "$zip" -d "$work/$run"
  [ "$(cut -d' ' -f3 "$work/$run/$name/SHA256SUMS" | paste -sd' ')" = "${q8_bundle[*]}" ] ||
    fail "SHA256SUMS does not list exactly the bundle's files ($run)"
  (cd "$work/$run/$name" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS ($run)"
  (cd dist && sha256sum --quiet -c "$name.zip.sha256") || fail "$zip.sha256 ($run)"
}

# The bundle: signed and time-stamped, with the key file (signer) and with the
# token's key (token), then unsigned twice.
bundle() {
  rm -rf "$work" && mkdir -p "$work"
  ca ca && ca other && issue signer codeSigning && issue token codeSigning && issue tsa timeStamping
  token_init

  printf '%s\n' "[tsa]" "default_tsa = q8" "[q8]" "serial = $work/tsa.serial" \
    "signer_cert = $work/tsa.pem" "signer_key = $work/tsa.key" "signer_digest = sha256" \
    "default_policy = 1.2.3.4.1" "digests = sha256" "ess_cert_id_alg = sha256" >"$work/tsa.cnf"
  echo 01 >"$work/tsa.serial"
  python3 tests/release/tsa.py "$work/tsa.cnf" >"$work/tsa.port" &
  tsa_pid=$!
  # However long its start takes: on a loaded machine a niced Python can take
  # 20 s to listen, and the signing would then find no port in the URL.
  port=""
  until read -r port <"$work/tsa.port" && [ -n "$port" ]; do
    kill -0 "$tsa_pid" 2>/dev/null || fail "the time-stamping authority ended before it listened"
    sleep 0.1
  done
  tsa_url="http://127.0.0.1:$port/"

  release signer --sign "$work/signer.pem" "$work/signer.key" --timestamp "$tsa_url"
  key_line="$(sed -n 2p "$work/signer.key")"
  ! grep -rqF -e "$key_line" -e "PRIVATE KEY" "$work/signer.log" "$work/signer" dist build/release ||
    fail "the key shows in the output, the bundle or the build"
  release token --sign "$work/token.pem" "$token_key" --pkcs11-module "$softhsm" \
    --pass-file "$work/token.pin" --timestamp "$tsa_url"
  ! grep -rqF -e "$(cat "$work/token.pin")" "$work/token.log" "$work/token" dist build/release ||
    fail "the token's PIN shows in the output, the bundle or the build"
  # A PIN in the URI would be on the command line and in osslsigncode's errors.
  if bash scripts/release.sh --sign "$work/token.pem" "$token_key?pin-value=q8-in-the-uri" \
       --pkcs11-module "$softhsm" >"$work/pin-value.log" 2>&1 || grep -qF q8-in-the-uri "$work/pin-value.log"; then
    fail "a PIN in the key's URI was taken, or shown"
  fi

  release first
  cp "$zip" "$work/first.zip"
  release unsigned
  cmp -s "$zip" "$work/first.zip" || fail "two unsigned runs give different zips"
  ! grep -rqF -e "$PWD" "$work/unsigned" || fail "the bundle names the paths of this checkout"
  echo "release: two runs give the same $zip ($(stat -c %s "$zip") bytes), SHA256SUMS checks"

  # Each signed bundle by the certificate it was given, named alike.
  local log="$work/verify.log"
  for signer in signer token; do
    for exe in "${q8_programs[@]/%/.exe}"; do
      signed="$work/$signer/$name/$exe"
      osslsigncode verify -CAfile "$work/ca.pem" -TSA-CAfile "$work/ca.pem" -in "$signed" >"$log" 2>&1 ||
        { cat "$log" >&2; fail "$exe ($signer) does not verify"; }
      grep -q "^Timestamp Server Signature verification: ok" "$log" || fail "$exe ($signer) carries no valid time stamp"
      grep -qxF "	Text description: $(q8_description "${exe%.exe}")" "$log" ||
        fail "$exe ($signer) is not signed with the description of its version block"
      subject="$(grep -m1 'Subject:' "$log" | tr -d '\t')"
      [ "$subject" = "Subject: /CN=Q8 Release Test $signer" ] ||
        fail "$exe ($signer) is not signed by the $signer certificate: $subject"
      ! osslsigncode verify -CAfile "$work/other.pem" -in "$signed" >/dev/null 2>&1 ||
        fail "$exe ($signer) verifies against an unrelated CA"
      osslsigncode remove-signature -in "$signed" -out "$work/$signer-$exe" >/dev/null ||
        fail "removing the signature of $exe ($signer)"
      cmp -s "$work/$signer-$exe" "$work/unsigned/$name/$exe" ||
        fail "$exe ($signer) without its signature differs from the unsigned build"
    done
  done
  echo "release: ${q8_programs[*]/%/.exe} signed with a key file and with a token's key, time-stamped," \
    "verify; unsigned again, they are the build"
}

# The bundle's signed launcher and tools under Wine of the flavour given, with
# the end-to-end tests' harness and game, in a slot of its own within the test
# run.
signed_end_to_end() {
  local signed="$work/signer/$name/Q8.exe"
  [ -f "$signed" ] || fail "no signed bundle in $work: the bundle part comes first"
  Q8_E2E_LAUNCHER="Z:${signed//\//\\}" bash scripts/wine-run.sh slot "$1" release C.UTF-8 \
    build/win32/q8_e2e_tests.exe --gtest_brief=1 \
    --gtest_filter='Binary.*:Launch.HandsTheGameExactlyItsTail:Launch.NoArgumentsHandTheGameAnEmptyTail:Launch.AMissingGameIsReportedInAMessageBox' ||
    fail "the signed Q8.exe end to end"
  echo "release: the signed Q8.exe and its tools pass the end-to-end launch scenarios ($1)"
  rm -rf "$work"
}

case "${1:-}" in
  bundle) bundle ;;
  e2e) signed_end_to_end "${2:?the flavour of Wine (scripts/wine-run.sh)}" ;;
  *) echo "usage: $0 bundle | e2e FLAVOUR" >&2; exit 2 ;;
esac
