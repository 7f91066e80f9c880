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

# Proofs found before, kept outside the checkout for every clone on this
# machine (Q8_WP_CACHE moves them). WP keys one by the goal's whole text and
# Z3's version and takes it only within the step limit below, where Z3 finds
# it again every time. Only proofs are kept, through this run's own copy, so
# no failure outlives its run.
store="${Q8_WP_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/q8/wp-cache}" cache="$work/wp-cache"
rm -rf "$cache" && mkdir -p "$store" "$cache"
proofs() { grep -lsF '"verdict": "valid"' "$1"/*.json | xargs -r cp -t "$2"; }
proofs "$store" "$cache"

# Both machines at once, two provers each (two cores; WP's own work is one
# thread). Z3 gets 5,000,000 steps, its count of work, alike on any machine:
# the hardest goal, the move's invariant that the bytes moved are the name's,
# takes 1,108,252, under a second. The 120 s, of CPU and of the clock, only
# end a goal that fails: there Z3 can spin in its nonlinear arithmetic.
# Z3 through Why3's counterexample driver, which runs it incrementally: in
# its automatic configuration Z3 gets lost in the memory model's quantifiers
# and leaves the prefix, the move and the lowered name unproven.
declare -A prover
for machine in x86_32 x86_64; do
  frama-c -machdep "$machine" -wp -wp-rte -warn-unsigned-overflow -warn-signed-downcast \
    -wp-prover z3-ce -wp-steps 5000000 -wp-timeout 120 -wp-par 2 \
    -wp-cache update -wp-cache-dir "$cache" sdk/naming.h >"$work/$machine.log" 2>&1 &
  prover[$machine]=$!
done

status=0
for machine in x86_32 x86_64; do
  log="$work/$machine.log"
  wait "${prover[$machine]}" ||
    { cat "$log"; echo "proof: $machine: frama-c failed" >&2; status=1; continue; }
  # Each goal is a line "[wp] [PROVER] Goal NAME : VERDICT", the reason of one
  # not proven indented under it. A function whose contract went missing would
  # leave nothing to fail.
  unproven="$(awk '/^\[/ { bad = /\] Goal [^ ]+ : / && !/ : Valid/ } bad' "$log"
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
proofs "$cache" "$store"
exit "$status"
