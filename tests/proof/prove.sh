#!/usr/bin/env bash
# Proves the presence naming rule for every input: sdk/naming.h itself, the
# text q8_presence.h is generated from, against the contracts
# written in it (its /*@ comments), with Frama-C's WP and Z3. WP's guards
# against run-time errors come with it: every read and write stays inside the
# buffer, no arithmetic wraps, the lowered byte fits a char. Proven for the
# shipped 32-bit launcher's machine and for x86-64, each run's output in
# build/proof/MACHINE.log. Fails naming every goal not proven.
#   tests/proof/prove.sh
set -uo pipefail
cd "$(dirname "$0")/../.."
work=build/proof
mkdir -p "$work"

# Why3's list of provers, of its own: ~/.why3.conf is left alone.
export WHY3CONFIG="$PWD/$work/why3.conf"
grep -qx 'name = "Z3"' "$WHY3CONFIG" 2>/dev/null || why3 config detect >"$work/why3-detect.log" 2>&1
grep -qx 'name = "Z3"' "$WHY3CONFIG" ||
  { echo "proof: why3 found no Z3 (scripts/setup.sh installs z3): $work/why3-detect.log" >&2; exit 1; }

status=0
for machine in x86_32 x86_64; do
  log="$work/$machine.log"
  # Z3 through Why3's counterexample driver, which runs it incrementally: in
  # its automatic configuration Z3 gets lost in the memory model's quantifiers
  # and leaves the prefix, the move and the lowered name unproven.
  frama-c -machdep "$machine" -wp -wp-rte -warn-unsigned-overflow -warn-signed-downcast \
    -wp-prover z3-ce -wp-timeout 10 -wp-par 2 -wp-cache none sdk/naming.h >"$log" 2>&1 ||
    { cat "$log"; echo "proof: $machine: frama-c failed" >&2; status=1; continue; }
  # Each goal is a line "[wp] [PROVER] Goal NAME : VERDICT", the reason of one
  # not proven on the next. A function whose contract went missing would leave
  # nothing to fail.
  unproven="$(awk '/\] Goal [^ ]+ : / && !/ : Valid/ { print; getline; if (/^  /) print }' "$log"
    for f in Q8StartPresenceName Q8TrimToFileNameLower Q8FinishOwnPresenceName; do
      grep -qE "Goal typed_${f}_ensures[^ ]* : Valid" "$log" || echo "no postcondition of $f proven"
    done)"
  if [ -n "$unproven" ] || ! grep -qE '^\[wp\] Proved goals: +([0-9]+) / \1$' "$log"; then
    echo "proof: $machine: FAILED ($log): $(grep '^\[wp\] Proved goals' "$log")" >&2
    [ -z "$unproven" ] || sed 's/^/    /' <<<"$unproven" >&2
    status=1
  else
    echo "proof: $machine: $(sed -n 's/^\[wp\] Proved goals: *//p' "$log") goals proven"
  fi
done
exit "$status"
