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
- Its tables of timings and limits and of each program's exit codes are made
  from the code (tests/guide/facts.cpp prints each fact from the constant
  that defines it, with its meaning; --write puts them in the guide), and
  every other number it states with a unit is tied to one fact by the words
  around it: a fact that changed, a row whose code moved to another meaning,
  or two numbers swapped in the text each fail with the fact's name. So are
  its version, presence names, file names, the box's caption and message
  lines and the errors it may name the code's.

    tests/guide/guide_test.py [--write]
"""
import re
import subprocess
import sys
from pathlib import Path

root = Path(__file__).resolve().parents[2]
write = sys.argv[1:] == ["--write"]
guide_path, doctor_guide_path = root / "INTEGRATION.md", root / "DOCTOR.md"
doctor_paths = [root / "tools" / name for name in ("doctor.cpp", "doctor_judgement.h", "doctor_judgement.cpp")]
doctor_path = " and ".join(map(str, doctor_paths))
work = root / "build" / "guide"
guide = guide_path.read_text(encoding="utf-8")
doctor_guide = doctor_guide_path.read_text(encoding="utf-8")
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


def literal(path, name):
    """The text of a string constant."""
    value = re.search(rf"\b{name}\[\]\s*=\s*((?:u?{LITERAL}\s*)+);", source(path))[1]
    return "".join(map(unquoted, re.findall(LITERAL, value)))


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
# And each format SayEvent is handed: a line for each state of an event.
for argument in re.findall(rf"\bSayEvent\(\w+,((?:\s*(?:{LITERAL}|,))+)\)", doctor):
    for format_ in "".join(unquoted(t) if t != "," else "\0" for t in
                           re.findall(rf"{LITERAL}|,", argument)).split("\0"):
        pattern = ".*".join(map(re.escape, re.split(r"%[-+ #0-9.]*l?[a-zA-Z]", format_)))
        kinds.append(pattern)
        strict.append(pattern)
if len(kinds) < 10:
    failures.append(f"only {len(kinds)} kinds of line read from {doctor_path}")

fenced = r"^```[^\n]*\n(.*?)^```$"
# The guide and DOCTOR.md, which holds the doctor's usage and all its lines.
both = guide + "\n" + doctor_guide
blocks = re.findall(fenced, both, re.S | re.M)
prose = re.sub(fenced, "", both, flags=re.S | re.M)
shown = [line for block in blocks for line in block.splitlines()] + re.findall(r"`([^`\n]+)`", prose)
unexplained = [kind for kind in kinds if not any(re.fullmatch(kind, line) for line in shown)]
failures += [f"the guide shows no line of the doctor's kind /{kind}/" for kind in unexplained]
print(f"guide: {len(kinds) - len(unexplained)} of the {len(kinds)} kinds of line the doctor "
      f"prints are shown in it and DOCTOR.md")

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

# The facts, from the code: each timing and limit and each exit code, with
# its meaning.
facts_program = work / "facts"
subprocess.run(["g++", "-std=c++17", "-Wall", "-Werror", f"-I{root}", "-o", facts_program,
                root / "tests" / "guide" / "facts.cpp"], check=True)
facts, exits, texts = {}, {}, {}
for line in subprocess.run([facts_program], stdout=subprocess.PIPE, text=True, check=True).stdout.splitlines():
    kind, *fields = line.split("\t")
    if kind == "fact":
        name, value, unit, meaning = fields
        facts[name] = (int(value), unit, meaning)
    elif kind == "exit":
        program, name, code, meaning = fields
        exits.setdefault(program, []).append((name, int(code), meaning))
    else:
        texts[fields[0]] = fields[1]


def code_text(code):
    return f"{code} (0x{code & 0xFFFFFFFF:08X})" if code < 0 else str(code)


# The tables made from them: each table's head, whether the code's value
# comes first in a row, and each row's fact, what the row is about and the
# value the code gives it.
tables = [("| Timing or limit | Value |", False,
           [(name, meaning, f"{value} {unit}".strip()) for name, (value, unit, meaning) in facts.items()
            if meaning])]
tables += [(f"| {program} exit code | Meaning |", True,
            [(name, meaning, code_text(code)) for name, code, meaning in rows])
           for program, rows in exits.items()]

made_spans = []  # where the tables made from the code stand in the guide
for head, value_first, rows in tables:
    found = re.search(rf"^{re.escape(head)}\n\|---\|---\|\n((?:\|[^\n]*\n)*)", guide, re.M)
    if not found:
        failures.append(f"the guide has no table headed {head}")
        continue
    made_spans.append(found.span(1))
    made = "".join(f"| {value} | {about} |\n" if value_first else f"| {about} | {value} |\n"
                   for _, about, value in rows)
    if write:
        guide = guide[:found.start(1)] + made + guide[found.end(1):]
        continue
    cells = [[cell.strip() for cell in re.split(r"(?<!\\)\|", row)[1:-1]] for row in found[1].splitlines()]
    listed = {row[1]: row[0] for row in cells} if value_first else {row[0]: row[1] for row in cells}
    for name, about, value in rows:
        if about not in listed:
            failures.append(f"{name}: the guide's table {head} has no row that says: {about}")
        elif listed[about] != value:
            failures.append(f"{name} ({about}): the guide's table {head} gives {listed[about]}, the code {value}")
    if found[1] != made and not failures:
        failures.append(f"the guide's table {head} is not the one the code makes")
if write:
    guide_path.write_text(guide, encoding="utf-8")
    print(f"guide: its tables of facts and exit codes written into {guide_path}")
    sys.exit(0)

# Every other number the guide and DOCTOR.md state with a unit (code blocks
# too), tied to its fact by the words around it (a space there stands for
# any white space), in the fact's unit times the factor given; a few are
# examples.
ties = [("kStartupTimeoutMs", 1, r"the launcher's (\d+) s\b", r"wait up to (\d+) s for the game",
         r"waiting up to (\d+) s for the game's", r"not held after (\d+) s\b", r"took more than (\d+) s\b"),
        ("kStartupPollMs", 1, r"semaphore, checking every (\d+) ms\b"),
        ("kGracePeriodMs", 1, r"\bFor (\d+) s after the game closes", r"\bwait (\d+) s and start",
         r"start the game again\s+(\d+) s later", r"ends by itself (\d+) s later", r"\bwait (\d+) seconds, then"),
        ("kQuitDefaultWaitSeconds", 1, r"for up to\s+(\d+) s or the seconds", r"still runs after (\d+) s\b"),
        ("kQuitToolPollMs", 0.002, r"within about (\d+\.\d+) s of the launcher's"),
        ("the folder limit (Q8_PATH_CAPACITY)", 1, r"at most \*\*(\d+) bytes in the system's\s+ANSI",
         r"\band (\d+) UTF-16 units"),
        ("the path limit (Q8_PATH_CAPACITY)", 1, r"\((\d+) with `\\Q8Main\.EXE`\)", r"reads only the first (\d+)\b"),
        ("kStubSettingsMaxBytes", 1, r"A file of at most (\d+) bytes"),
        ("kStubLineMaxBytes", 1, r"a line of at most (\d+)\b")]
examples = [r"appeared after (\d+\.\d+) s\b", r"the path is (\d+) bytes\b"]
ties = [(name, factor, [re.sub(r"\\? ", r"\\s+", pattern) for pattern in patterns])
        for name, factor, *patterns in ties]
tied, stated = set(), set()
for path, text in ((guide_path, guide), (doctor_guide_path, doctor_guide)):
    def where(at):
        return f"{path.name}:{text.count(chr(10), 0, at) + 1}"
    for name, factor, patterns in ties:
        expected = facts[name][0] * factor
        for pattern in patterns:
            for match in re.finditer(pattern, text):
                tied.add((path, match.start(1)))
                stated.add(name)
                if float(match[1]) != expected:
                    failures.append(f"{name}: {where(match.start(1))} says {match[0]!r}, "
                                    f"the code {expected:g}")
    tied |= {(path, m.start(1)) for pattern in examples for m in re.finditer(pattern, text)}
    for match in re.finditer(r"\b(\d+(?:\.\d+)?) ?(?:ms|s|seconds?|bytes|UTF-16 units)\b", text):
        made = path == guide_path and any(start <= match.start() < end for start, end in made_spans)
        if (path, match.start(1)) not in tied and not made:
            failures.append(f"{where(match.start())} states {match[0]!r}, tied to no fact of the code's")

failures += [f"{name}: the guide no longer states it where the check ties it ({patterns[0]})"
             for name, _, patterns in ties if name not in stated]

version = presence_header()
failures += [f"the guide names version {v}, the code {version}"
             for v in set(re.findall(r"\b\d+\.\d+\.\d+\.\d+\b", both)) - {version}]
launch = "launcher/launch.h"
game = texts["kGameExecutable"]
companion = literal("launcher/presence/presence.h", "kCompanionTail").lstrip("\\")
prefix = re.search(r'Q8_PRESENCE_PREFIX "([^"]*)"', source("sdk/naming.h"))[1]
suffix = texts["kGameSuffix"]
names = {prefix + (stem + suffix).lower() for stem in ("Q8", "Start")} | {prefix + companion.lower()}
messages = [literal(launch, "kMessageCaption")] + [
    line for path, name in [(launch, "kLaunchFailedFormat"), (launch, "kTimedOutFormat")] +
    [("stub/stub.h", name) for name in re.findall(r"\b(kStub\w+Format)\[\]", source("stub/stub.h"))]
    for line in literal(path, name).split("\r\n")]
errors = set(re.findall(r'u"(ERROR_\w+)"', source("launcher/launch.cpp")))
body = guide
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
print(f"guide: {len(facts)} facts and the exit codes of {len(exits)} programs made from the code, "
      f"{len(tied)} numbers tied to their facts; {version}, {len(names)} presence names, "
      f"{len(messages)} message lines and {len(errors)} errors checked against the code")

for failure in failures:
    print("FAILED: " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
