#!/usr/bin/env python3
"""Holds INTEGRATION.md, the guide a studio gets in the bundle, to the code.

- Its C samples (```c blocks) compile as C99 and as C++17, for 32-bit and
  x86-64 Windows, with -Wall -Wextra -Werror -pedantic, against the
  q8_presence.h the build generates, and its C# sample (```csharp) with
  Mono's mcs, warnings as errors: a sample cannot go stale.
- It shows each kind of line Q8Doctor.exe can print (each format
  tools/doctor.cpp hands to Say, each near-miss clause its judgement,
  tools/doctor_judgement.*, hands to Append): a line of a code block, or a
  `code` span, reads as that format, with any text in its fields.
- Every line of the doctor's it quotes is one the doctor can still print: each
  line of a code block that shows the doctor's output and each in the first
  column of the table of its lines reads as one of its formats, with one of
  the doctor's own texts in a field at the line's start (a label its caller
  passes); each `code` span in the first column of the table of the mistakes
  it names reads as one, or is part of one of the doctor's texts.
- The facts it states are the code's: every duration in its prose is one of
  the code's timings and each of those is given; every version is the
  version; each program's table of exit codes lists exactly what its code
  returns; so are the presence names, file names, the box's caption and
  message lines, the errors it may name and the folder limit in bytes.

    tests/guide/guide_test.py [GUIDE [DOCTOR_SOURCE...]]
"""
import re
import subprocess
import sys
from pathlib import Path

root = Path(__file__).resolve().parents[2]
guide_path = sys.argv[1] if len(sys.argv) > 1 else root / "INTEGRATION.md"
doctor_paths = sys.argv[2:] or [root / "tools" / name
                                for name in ("doctor.cpp", "doctor_judgement.h", "doctor_judgement.cpp")]
doctor_path = " and ".join(map(str, doctor_paths))
work = root / "build" / "guide"
guide = Path(guide_path).read_text(encoding="utf-8")
failures = []
LITERAL = r'L?"(?:[^"\\]|\\.)*"'


def blocks_of(language):
    """The guide's code blocks in language, each with the number of its first line."""
    return [(guide.count("\n", 0, m.start()) + 2, m[1])
            for m in re.finditer(rf"^```{language}\n(.*?)^```$", guide, re.S | re.M)]


def compiles(language, number, line, sample, commands):
    """Writes the sample numbered number to build/guide and runs each command
    on it (its path last), adding a failure for each that fails."""
    source = work / f"sample{number}.{language}"
    source.write_text(sample, encoding="utf-8")
    for what, command in commands:
        result = subprocess.run(command + [source], capture_output=True, text=True)
        if result.returncode != 0:
            failures.append(f"the sample at line {line} of {guide_path}, {what}:\n"
                            f"{result.stdout}{result.stderr}")


def presence_header(*defines):
    """What cmake/presence_header.cmake prints: the version, unless OUTPUT is
    defined, where it writes the header."""
    script = root / "cmake" / "presence_header.cmake"
    return subprocess.run(["cmake", f"-DQ8_ROOT={root}", *defines, "-P", script],
                          stdout=subprocess.PIPE, text=True, check=True).stdout.strip()


def unquoted(literal):
    """A C string literal's text, its escapes read."""
    return re.sub(r"\\(.)", lambda e: {"r": "\r", "n": "\n"}.get(e[1], e[1]),
                  literal[literal.index('"') + 1:-1])


def printed(line):
    """Whether line is one the doctor prints."""
    return any(re.fullmatch(kind, line) for kind in strict)


def source(path):
    return (root / path).read_text(encoding="utf-8")


def constant(path, name):
    return int(re.search(rf"\b{name}\s*=\s*(-?\d+)", source(path))[1])


def literal(path, name):
    """The text of a string constant."""
    value = re.search(rf"\b{name}\[\]\s*=\s*((?:u?{LITERAL}\s*)+);", source(path))[1]
    return "".join(map(unquoted, re.findall(LITERAL, value)))


def entry_returns(path, entry):
    """The numbers a program's code returns from entry on: its exit codes."""
    body = source(path)[source(path).index(entry):]
    return {int(n) for pair in re.findall(r"return (?:[^;?]*\? *)?(-?\d+)(?: *: *(-?\d+))?;", body)
            for n in pair if n}


work.mkdir(parents=True, exist_ok=True)
presence_header(f"-DOUTPUT={work}/q8_presence.h")
samples = blocks_of("c")
for number, (line, sample) in enumerate(samples, 1):
    compiles("c", number, line, sample, [
        (f"as {language} for {arch}",
         [f"{arch}-w64-mingw32-{compiler}", "-x", language, standard, "-Wall", "-Wextra", "-Werror",
          "-pedantic", f"-I{work}", "-c", "-o", "/dev/null"])
        for arch in ("i686", "x86_64")
        for compiler, language, standard in (("gcc", "c", "-std=c99"), ("g++", "c++", "-std=c++17"))])
if not samples:
    failures.append("the guide has no C sample")
print(f"guide: {len(samples)} C samples, each compiled as C99 and C++17 for i686 and x86-64")

# The C# sample, whose game (what it leaves to the developer) the guide stubs.
# Its static field is assigned and never read on purpose: it keeps the
# semaphore open. That warning (CS0414) alone is allowed.
csharp = blocks_of("csharp")
for number, (line, sample) in enumerate(csharp, 1):
    try:
        compiles("cs", number, line, sample,
                 [("in C#", ["mcs", "-warnaserror+", "-nowarn:414", f"-out:{work}/sample{number}.exe"])])
    except FileNotFoundError:
        failures.append("no mcs to compile the C# sample with (scripts/setup.sh installs mono-mcs)")
        break
if not csharp:
    failures.append("the guide has no C# sample")
print(f"guide: {len(csharp)} C# sample, compiled with mcs")

# The doctor's kinds of line: the format argument of each call, up to the
# first comma or parenthesis, is literals, macros (any text) and the ? and :
# of a choice between formats.
doctor = re.sub(r"//[^\n]*", "", "".join(Path(path).read_text(encoding="utf-8") for path in doctor_paths))
calls = re.findall(rf"(?<!void )\b(?:Say\(|Append\(\w+, \w+, )((?:\s*(?:{LITERAL}|\w+|\?|:))+)\s*[,)]",
                   doctor)
if len(calls) != len(re.findall(r"(?<!void )\b(?:Say|Append)\(", doctor)):
    failures.append(f"a call of Say or Append in {doctor_path} whose format is not read here")
# Every text of the doctor's, and any one of them whole, for a field at a
# line's start: a line the guide quotes must begin with one of them there.
texts = [unquoted(text) for text in re.findall(LITERAL, doctor)]
label = "(?:" + "|".join(map(re.escape, sorted(set(texts) - {""}, key=len, reverse=True))) + ")"
kinds, strict = [], []
for argument in calls:
    pattern, any_literal = "", False
    for token in re.findall(rf"{LITERAL}|\w+|[?:]", argument) + ["?"]:
        if token in ("?", ":"):
            if any_literal:
                kinds.append(pattern)
                strict.append(re.sub(r"^\.[*+]", lambda _: label, pattern))
            pattern, any_literal = "", False
        elif '"' in token:
            pattern += ".*".join(map(re.escape, re.split(r"%[-+ #0-9.]*l?[a-zA-Z]", unquoted(token))))
            any_literal = True
        else:
            pattern += ".+"
if len(kinds) < 10:
    failures.append(f"only {len(kinds)} kinds of line read from {doctor_path}")

fenced = r"^```[^\n]*\n(.*?)^```$"
blocks = re.findall(fenced, guide, re.S | re.M)
prose = re.sub(fenced, "", guide, flags=re.S | re.M)
shown = [line for block in blocks for line in block.splitlines()] + re.findall(r"`([^`\n]+)`", prose)
unexplained = [kind for kind in kinds if not any(re.fullmatch(kind, line) for line in shown)]
failures += [f"the guide shows no line of the doctor's kind /{kind}/" for kind in unexplained]
print(f"guide: {len(kinds) - len(unexplained)} of the {len(kinds)} kinds of line the doctor "
      f"prints are shown in it")

# The lines of the doctor's that the guide quotes: every line of the code
# blocks that show its output, and the first column of the tables of its
# lines ("Line") and of the mistakes it names ("It says").
output = [block for block in blocks if any(printed(line) for line in block.splitlines())]
lines = [line for block in output for line in block.splitlines() if line.strip()]
parts = []
for table in re.findall(r"(?:^\|[^\n]*\n)+", prose, re.M):
    rows = [re.split(r"(?<!\\)\|", row)[1:-1] for row in table.splitlines()]
    head = rows[0][0].strip()
    if head in ("Line", "It says"):
        spans = [span for row in rows[2:] for span in re.findall(r"`([^`\n]+)`", row[0])]
        (lines if head == "Line" else parts).extend(spans)
if len(output) < 2 or len(lines) < len(kinds) or len(parts) < 5:
    failures.append(f"only {len(output)} blocks of the doctor's output and {len(lines)} lines "
                    f"and {len(parts)} mistakes of it found in {guide_path}: a changed form?")
stale = [line for line in lines if not printed(line)]
stale += [part for part in parts if not printed(part) and not any(part in t for t in texts)]
failures += [f"the guide quotes what the doctor cannot print: {line}" for line in stale]
print(f"guide: {len(lines) + len(parts) - len(stale)} of the {len(lines) + len(parts)} lines "
      f"and parts of lines of the doctor's it quotes are ones the doctor prints")

# The facts the guide states, read from the code: a changed timing, exit code,
# limit, name, message or version fails here until the guide follows.
launch, watch, quit_tool = "launcher/launch.h", "launcher/watch.h", "tools/quit_tool.cpp"
quit_poll = constant(quit_tool, "kPollMs")
timings = {constant(launch, "kStartupTimeoutMs"), constant(launch, "kStartupPollMs"),
           constant(watch, "kQuitPollMs"), constant(watch, "kGracePeriodMs"),
           constant(watch, "kGracePollMs"), quit_poll, 2 * quit_poll,  # it answers a poll late
           1000 * constant(quit_tool, "kDefaultWaitSeconds")}
stated = {round(float(value) * (1 if unit == "ms" else 1000))
          for value, unit in re.findall(r"\b(\d+(?:\.\d+)?) ?(ms|s)\b", re.sub(r"`[^`\n]*`", "", prose))}
failures += [f"the guide states {ms} ms (as ms or s), which is no timing of the code's"
             for ms in sorted(stated - timings)]
failures += [f"the guide states nowhere the code's timing of {ms} ms" for ms in sorted(timings - stated)]

version = presence_header()
failures += [f"the guide names version {v}, the code {version}"
             for v in set(re.findall(r"\b\d+\.\d+\.\d+\.\d+\b", guide)) - {version}]

codes = {"Q8.exe": {constant("launcher/exit_codes.h", "kExitOk"),
                    constant("launcher/exit_codes.h", "kExitStartFailed")},
         "Q8Quit.exe": entry_returns(quit_tool, "int WINAPI WinMain"),
         "Q8Doctor.exe": entry_returns("tools/doctor.cpp", "int Usage()"),
         "Q8Stub.exe": {constant("stub/stub.h", name)
                        for name in re.findall(r"\b(kStubExit\w+) =", source("stub/stub.h"))}}
for program, expected in codes.items():
    table = re.search(rf"^\| {re.escape(program)} exit code \|[^\n]*\n\|[-|]+\|\n((?:\|[^\n]*\n)+)",
                      prose, re.M)
    listed = {int(re.match(r"\| *(-?\d+)", row)[1]) for row in table[1].splitlines()} if table else set()
    if listed != expected:
        failures.append(f"the guide's table of {program}'s exit codes lists {sorted(listed)}, "
                        f"the code answers {sorted(expected)}")

game = literal(launch, "kGameExecutable")
companion = literal("launcher/presence/presence.h", "kCompanionTail").lstrip("\\")
prefix = re.search(r'Q8_PRESENCE_PREFIX "([^"]*)"', source("sdk/naming.h"))[1]
suffix = literal("launcher/presence/presence.h", "kGameSuffix")
names = {prefix + (stem + suffix).lower() for stem in ("Q8", "Start")} | {prefix + companion.lower()}
messages = [literal(launch, "kMessageCaption")] + [
    line for path, name in [(launch, "kLaunchFailedFormat"), (launch, "kTimedOutFormat")] +
    [("stub/stub.h", name) for name in re.findall(r"\b(kStub\w+Format)\[\]", source("stub/stub.h"))]
    for line in literal(path, name).split("\r\n")]
errors = set(re.findall(r'u"(ERROR_\w+)"', source("launcher/launch.cpp")))
body = guide.split("## Appendix")[0]
failures += [f"the guide names the presence name {n}, which no launcher here probes"
             for n in set(re.findall(re.escape(prefix) + r"(?:[^`\s\"]+? launcher|[^`\s\"]+?)\.exe", body))
             - names]
failures += [f"the guide does not name {text}"
             for text in [game, companion] + sorted(names - {prefix + "startmain.exe"}) if text not in body]
failures += [f"the guide does not show the message line {message!r}" for message in messages
             if not any(re.fullmatch(".*".join(map(re.escape, message.split("%s"))), line.strip())
                        for line in body.splitlines()) and f'"{message}"' not in body]
listed_errors = set(re.findall(r"`(ERROR_\w+)`", body))
if listed_errors != errors:
    failures.append(f"the guide lists the errors {sorted(listed_errors)}, the launcher names {sorted(errors)}")
capacity = int(re.search(r"Q8_PATH_CAPACITY (\d+)", source("sdk/naming.h"))[1])
folder = capacity - 1 - len("\\" + game)
if f"{folder} bytes in the system's ANSI code" not in re.sub(r"\s+|\*", " ", body).replace("  ", " "):
    failures.append(f"the guide does not give the folder limit as {folder} bytes in the ANSI code page")
print(f"guide: its timings, {version}, the exit codes of {len(codes)} programs, {len(names)} presence "
      f"names, {len(messages)} message lines, {len(errors)} errors and the {folder}-byte folder "
      f"limit checked against the code")

for failure in failures:
    print("FAILED: " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
