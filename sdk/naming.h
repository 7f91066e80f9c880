// The presence naming rule's byte-string part, written in the C that C++ also
// compiles: the launcher's probes (presence.cpp) use it, and the build
// generates q8_presence.h, the helper for the game's developers, from the text
// between the two marks below. So the launcher and every program that
// announces itself name the semaphore by the same code.
//
// Between the marks: C99 and C++, no library call, nothing included, names
// that start with Q8 (they land in the game's own sources). q8_presence.h
// guards the rule with the same macro, so the two can meet in one source.
#ifndef Q8_PRESENCE_NAMING_RULE
#define Q8_PRESENCE_NAMING_RULE

#include <stddef.h>

// Q8_PATH_CAPACITY below is the launcher's path limit (plat::kMaxPath), written
// out for the C helper; presence.h checks that the two agree. The contracts
// between the marks are proven by tests/proof/prove.sh.

// q8_presence.h: naming rule begins
// A presence name is "$$s$$" and the program's file name, lowered. It is
// built in one buffer: the prefix, the program's full path written after it
// (at most Q8_PATH_CAPACITY bytes, as the module-path call writes it), and
// one byte that stays zero, so even a path that fills its room is terminated.
// The comments that start with @ are in ACSL: each function's contract (what
// it needs of the buffer, what it may write, what it leaves there) and what
// its loops keep. The launcher's tests prove them with Frama-C for every input.
#define Q8_PRESENCE_PREFIX "$$s$$"
#define Q8_PRESENCE_PREFIX_LENGTH (sizeof(Q8_PRESENCE_PREFIX) - 1)
#define Q8_PATH_CAPACITY 260
#define Q8_PRESENCE_NAME_SIZE (Q8_PRESENCE_PREFIX_LENGTH + Q8_PATH_CAPACITY + 1)

// Clears name (size bytes, at least Q8_PRESENCE_NAME_SIZE) and writes the
// prefix; answers where the path is to be written.
/*@ requires size >= Q8_PRESENCE_NAME_SIZE;
    requires \valid(name + (0 .. size - 1));
    assigns name[0 .. size - 1];
    ensures path: \result == name + Q8_PRESENCE_PREFIX_LENGTH;
    ensures prefix: name[0] == '$' && name[1] == '$' && name[2] == 's' && name[3] == '$' &&
                    name[4] == '$';
    ensures cleared: \forall integer j; Q8_PRESENCE_PREFIX_LENGTH <= j < size ==> name[j] == 0;
*/
static inline char* Q8StartPresenceName(char* name, size_t size) {
  // An array rather than the literal itself: the prover reads no string literal.
  static const char prefix[] = Q8_PRESENCE_PREFIX;
  size_t i;
  /*@ loop invariant 0 <= i <= size;
      loop invariant \forall integer j; 0 <= j < i ==> name[j] == 0;
      loop assigns i, name[0 .. size - 1];
      loop variant size - i; */
  for (i = 0; i < size; ++i) name[i] = 0;
  /*@ loop invariant 0 <= i <= Q8_PRESENCE_PREFIX_LENGTH;
      loop invariant \forall integer j; 0 <= j < i ==> name[j] == prefix[j];
      loop invariant \forall integer j; Q8_PRESENCE_PREFIX_LENGTH <= j < size ==> name[j] == 0;
      loop assigns i, name[0 .. Q8_PRESENCE_PREFIX_LENGTH - 1];
      loop variant Q8_PRESENCE_PREFIX_LENGTH - i; */
  for (i = 0; i < Q8_PRESENCE_PREFIX_LENGTH; ++i) name[i] = prefix[i];
  return name + Q8_PRESENCE_PREFIX_LENGTH;
}

/*@ // s holds a name: terminated at or before s[end], with no byte from A to Z before that.
    predicate Q8LoweredName(char* s, integer end) =
      \exists integer n; 0 <= n <= end && s[n] == 0 &&
        \forall integer j; 0 <= j < n ==> !('A' <= s[j] <= 'Z');
*/

// Cuts s (of length length) down to the text after its last "\", "/" or ":"
// (never looking at s[0]) and lowers A-Z byte by byte, in place. Every other
// byte, those of 0x80 and above included, stays: the name is the same bytes
// whatever the code page.
/*@ requires \valid(s + (0 .. length));
    requires s[length] == 0;
    assigns s[0 .. length - 1];
    ensures lowered: Q8LoweredName(s, length);
*/
static inline void Q8TrimToFileNameLower(char* s, size_t length) {
  size_t k = length;
  size_t i;
  /*@ loop invariant 0 <= k <= length;
      loop assigns k;
      loop variant k; */
  while (k > 0 && s[k] != '\\' && s[k] != '/' && s[k] != ':') --k;
  if (k > 0) {
    /*@ loop invariant 0 <= i <= length - k;
        loop invariant \forall integer j; 0 <= j < i ==> s[j] == \at(s[k + 1 + j], LoopEntry);
        loop invariant \forall integer j; i <= j <= length ==> s[j] == \at(s[j], LoopEntry);
        loop assigns i, s[0 .. length - k - 1];
        loop variant length - k - i; */
    for (i = 0; k + i < length; ++i) s[i] = s[k + 1 + i];  // the terminator too
  }
  // The name now ends at s[length - k - 1] after a move, at s[length] without.
  /*@ loop invariant 0 <= i <= (k > 0 ? length - k - 1 : length);
      loop invariant s[k > 0 ? length - k - 1 : length] == 0;
      loop invariant \forall integer j; 0 <= j < i ==> !('A' <= s[j] <= 'Z');
      loop assigns i, s[0 .. length - 1];
      loop variant length - i; */
  for (i = 0; s[i] != 0; ++i) {
    if (s[i] >= 'A' && s[i] <= 'Z') s[i] = (char)(s[i] + ('a' - 'A'));
  }
}

// Completes the name of the program whose own path was written after the
// prefix: the path becomes its lowered file name.
/*@ requires \valid(path + (0 .. Q8_PATH_CAPACITY));
    requires path[Q8_PATH_CAPACITY] == 0;
    assigns path[0 .. Q8_PATH_CAPACITY - 1];
    ensures lowered: Q8LoweredName(path, Q8_PATH_CAPACITY);
*/
static inline void Q8FinishOwnPresenceName(char* path) {
  size_t length = 0;
  /*@ loop invariant 0 <= length <= Q8_PATH_CAPACITY;
      loop assigns length;
      loop variant Q8_PATH_CAPACITY - length; */
  while (path[length] != 0) ++length;
  Q8TrimToFileNameLower(path, length);
}
// q8_presence.h: naming rule ends

#endif
