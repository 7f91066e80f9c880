#!/usr/bin/env python3
"""Mutation check of the launcher's logic: do the host tests catch small faults?

Each mutant (in a file of LOGIC, a change from OPERATORS, a literal one up or down or a
statement removed) is a CTest test: the units it changes are compiled again with the host
trees' commands into a folder of its own, the host tests linked and run there, plain then
under the sanitizers. A failed test or a run past its time limit kills it; one that does
not build is not viable; a survivor fails unless tests/mutation/equivalent.txt lists it.
Each file's control (DIGEST "unchanged") must pass that way before any mutant is judged.
usage: mutate.py cmake | setup WORK PLAIN ASAN | judge WORK FILE DIGEST | report WORK
(WORK and the trees PLAIN and ASAN absolute paths)
"""
import collections, hashlib, json, math, os, re, resource, shlex, shutil, signal
import subprocess, sys, time, types
from pathlib import Path

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
EQUIVALENT = os.path.join(ROOT, "tests/mutation/equivalent.txt")
# The code the host tests judge: Q8.exe's, the presence helper's, and the tools' logic
# (the names they build for a launcher at a given path, the doctor's judgement); not
# the files only Windows builds (*_win32.cpp, *_win32.h), which the host tests cannot
# judge.
LOGIC = ["launcher", "sdk", "tools/presence_for_path.cpp", "tools/doctor_judgement.cpp"]
# The generated presence header and the files it is generated from; the test program.
GENERATED, HEADER_SOURCES = "q8_presence.h", ["sdk/q8_presence.h.in", "sdk/naming.h"]
PROGRAM = "q8_host_tests"

TOKEN = re.compile(r"""(?P<space>\s+) | (?P<comment>//[^\n]*|/\*.*?\*/)
    | (?P<string>(?:u8|u|U|L)?(?:R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"|"(?:\\.|[^"\\\n])*"))
    | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
    | (?P<number>0[xX][0-9a-fA-F']+|\.?\d(?:[eEpP][+-]|[\w'.])*)
    | (?P<ident>[A-Za-z_]\w*)
    | (?P<punct>::|->|\+\+|--|<<=|>>=|<=|>=|==|!=|&&|\|\||<<|>>|[-+*/%&|^]=|\.\.\.|[^\s\w])
    """, re.S | re.X)
Token = collections.namedtuple("Token", "kind text start end line macro")

def tokenize(source):
    """The code tokens: no comments, no preprocessor line but the bodies of
    #define (with the macro's name), nothing only Windows builds compile."""
    tokens, hidden, directive_end, body = [], [], 0, 0
    for m in TOKEN.finditer(source):
        kind, text, start = m.lastgroup, m.group(), m.start()
        if kind in ("space", "comment") or text == "\\":
            continue
        if text == "#" and not source[source.rfind("\n", 0, start) + 1:start].strip():
            directive_end = re.compile(r"(?:\\\n|[^\n])*").match(source, start).end()
            word, cond = re.match(r"#\s*(\w*)(.*)", source[start:directive_end], re.S).groups()
            if word in ("if", "ifdef", "ifndef"):  # None, or whether it hides Windows code
                hidden.append(None if "_WIN32" not in cond else not (
                    word == "ifndef" or re.search(r"!\s*defined\s*\(?\s*_WIN32", cond)))
            elif word == "else" and hidden and hidden[-1] is not None:
                hidden[-1] = not hidden[-1]
            elif word == "endif" and hidden:
                hidden.pop()
            define = re.compile(r"#\s*define\s+(\w+)(\([^)]*\))?").match(source, start)
            body, macro = (define.end(), define.group(1)) if define else (directive_end, None)
        elif start >= body and not any(hidden):
            tokens.append(Token(kind, text, start, m.end(), source.count("\n", 0, start) + 1,
                                macro if start < directive_end else None))
    return tokens

# ------------------------------------------------------------- the parse
DECLARATION_WORDS = set("""const constexpr static bool char int unsigned signed long short auto
    void float double volatile struct class enum using typedef size_t inline extern char16_t
    wchar_t""".split())
KEYWORDS = DECLARATION_WORDS | set("""return case default if else for while do switch break
    continue sizeof new delete throw namespace template true false nullptr
    static_assert""".split())
CASTS = {"static_cast", "reinterpret_cast", "const_cast", "dynamic_cast", "template"}
ASSIGNMENTS = set("= += -= *= /= %= &= |= ^= <<= >>= ++ --".split())
BODY_AFTER = (")", "const", "override", "noexcept", "final")

def matching(t, i):
    """The index of the bracket closing the one at i."""
    close, depth = {"(": ")", "[": "]", "{": "}"}[t[i].text], 0
    for j in range(i, len(t)):
        depth += (t[j].text == t[i].text) - (t[j].text == close)
        if depth == 0:
            return j
    raise SyntaxError("unbalanced %s at line %d" % (t[i].text, t[i].line))

def template_close(t, i):
    """If the "<" at i opens a template argument list, the index of its ">"."""
    forced, depth = t[i - 1].text in CASTS, 0  # after a cast or "template", whatever follows
    if i == 0 or not forced and (t[i - 1].kind != "ident" or t[i - 1].text in KEYWORDS):
        return None
    for j in range(i, len(t)):
        depth += (t[j].text == "<") - (t[j].text == ">")
        if t[j].text == ">" and depth == 0:
            return j
        if t[j].text == ">>" and depth <= 2:
            return j if forced else None
        if not forced and not (t[j].kind in ("ident", "number")
                               or t[j].text in ("<", ">", "::", "*", "&", ",")):
            return None

def parse(t):
    """The removable statements of function bodies, as (first, last) token indices:
    calls, assignments, breaks, continues and returns; and the tokens never to
    mutate: static_asserts, template brackets."""
    inert, statements, i = set(), [], 0
    for k, tok in enumerate(t):
        if tok.text == "static_assert" and k + 1 < len(t) and t[k + 1].text == "(":
            inert.update(range(k, matching(t, k + 1) + 1))
        if tok.text == "<" and (close := template_close(t, k)) is not None:
            inert.update((k, close))
    end = -1  # of the function body i is in
    while i < len(t):
        text, before = t[i].text, t[i - 1].text if i else ""
        if i >= end:  # past initializers, into function bodies
            end = matching(t, i) if text == "{" and before in BODY_AFTER else end
            i = matching(t, i) if text == "{" and before in ("=", ",", "(", "{", "return") else i
            i += 1
        elif text in ("if", "for", "while", "switch"):  # past the parentheses
            i = matching(t, i + 1) + 1
        elif text in ("case", "default"):
            i = next(j for j in range(i, end) if t[j].text == ":") + 1
        elif text in ("{", "}", ";", "else", "do"):
            i += 1
        else:  # a simple statement, up to its semicolon
            j, depth = i, 0
            while not (depth == 0 and t[j].text == ";"):
                depth += (t[j].text in ("(", "[", "{")) - (t[j].text in (")", "]", "}"))
                j += 1
            calls = any(t[k].text == "(" and (t[k - 1].kind == "ident" or t[k - 1].text in (
                ")", ">")) for k in range(i + 1, j))
            # A declaration: a type (a name, maybe qualified, maybe pointers) and a name.
            shape = "".join("n" if x.kind == "ident" else ":" if x.text == "::"
                            else "*" if x.text in ("*", "&") else " " for x in t[i:j])
            declaration = text in DECLARATION_WORDS or re.match(r"(n:)*n\**n", shape)
            if text in ("break", "continue", "return") or not declaration and (
                    calls or any(t[k].text in ASSIGNMENTS for k in range(i, j))):
                statements.append((i, j))
            i = j + 1
    return statements, inert

def owners(t):
    """For each token, the name a unit must mention to use the code it is part of:
    a macro's, function's or constant's, or for all of a class (whose destructor
    is called unnamed) the class's; None where none is found."""
    owner = [tok.macro for tok in t]
    code = [i for i, tok in enumerate(t) if tok.macro is None]
    c, start, k = [t[i] for i in code], 0, 0
    while k < len(c):
        words = [x.text for x in c[start:k]]
        kind = next((w for w in words if w in ("class", "struct", "union", "enum", "namespace")),
                    None)
        scope = c[k].text == "{" and kind and c[k - 1].text not in BODY_AFTER + ("=",)
        if c[k].text == "}" or scope and kind == "namespace":
            start = k + 1  # a namespace's bounds: what is within stands alone
        elif c[k].text in ("{", ";"):
            end = matching(c, k) if c[k].text == "{" else k
            if scope:  # a class
                name = (words + [None])[words.index(kind) + 1]
            else:  # the name before the first "(", "=", "[", "{" or ";"
                j = next((j for j in range(start + 1, k + 1)
                          if c[j].text in ("(", "=", "[", "{", ";")), 0)
                name = c[j - 1].text if j and c[j - 1].kind == "ident" else None
            for j in code[start:end + 1]:
                owner[j] = name
            start = k = end + 1
            continue
        k += 1
    return owner

def mentions(source, skip=(0, 0)):
    """The identifiers of a source outside comments, literals and the span skip."""
    return {m.group() for m in TOKEN.finditer(source)
            if m.lastgroup == "ident" and not skip[0] <= m.start() < skip[1]}

# ------------------------------------------------------------ operators
def integer_variants(text):  # a hexadecimal one with the same digits' case and width
    m = re.fullmatch(r"(0[xX])?((?(1)[0-9a-fA-F]+|(?:[1-9]\d*|0)))([uUlL]*)", text)
    if not m:
        return []
    hexa, digits, suffix = m.groups(default="")
    value, upper = int(digits, 16 if hexa else 10), digits.isupper()
    return [(hexa + ("%0*X" if upper else "%0*x") % (len(digits), v) if hexa else str(v)) + suffix
            for v in [value + 1] + [value - 1] * (value > 0 or not (hexa or suffix))]

ESCAPES = dict(zip("nrt0\\'\"abfv?", (10, 13, 9, 0, 92, 39, 34, 7, 8, 12, 11, 63)))

def char_variants(text):
    prefix, body = re.fullmatch(r"(u8|u|U|L)?'(.+)'", text, re.S).groups(default="")
    if body.startswith("\\x"):
        value = int(body[2:], 16)
    elif body.startswith("\\"):
        value = int(body[1:], 8) if body[1:].isdigit() else ESCAPES.get(body[1:])
    else:
        value = ord(body) if len(body) == 1 else None
    return [] if value is None else ["%s'%s'" % (prefix, {92: "\\\\", 39: "\\'"}.get(
        v, chr(v) if 32 <= v < 127 else "\\x%02x" % v)) for v in (value - 1, value + 1)
        if 0 <= v < (0x10000 if prefix else 0x80)]

# What each token becomes: a text ("" drops it), or for a kind of literal its
# neighbours; "+" and "-" change only after an operand. Besides, each call,
# assignment, break, continue and return in a function body is removed.
OPERATORS = {
    "<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "==",
    "&&": "||", "||": "&&", "true": "false", "false": "true", "++": "--", "--": "++",
    "!": "", "+": "-", "-": "+",
    "number literal": integer_variants, "char literal": char_variants,
}

def mutants_of(path, source):
    t = tokenize(source)
    statements, inert = parse(t)
    # A source file's code is only in its own unit: only a header's has an owner.
    owner = owners(t) if path.endswith((".h", ".h.in")) else [None] * len(t)
    changes = []  # first and last token, before, after, the replacement
    for i, tok in enumerate(t):
        rule = OPERATORS.get(tok.text if tok.kind in ("punct", "ident") else tok.kind + " literal")
        operand = i > 0 and (t[i - 1].kind in ("number", "char", "string") or t[i - 1].text in (
            ")", "]") or t[i - 1].kind == "ident" and t[i - 1].text not in KEYWORDS)
        if rule is not None and i not in inert and (tok.text not in ("+", "-") or operand):
            changes += [(i, i, tok.text, after or "(removed)", after)
                        for after in (rule(tok.text) if callable(rule) else [rule])]
    changes += [(a, b, " ".join(source[t[a].start:t[b].end].split()), "(removed)", "{}")
                for a, b in statements]
    # Where each owner is defined (a macro from its name on): its uses elsewhere count.
    spans = {}
    for tok, name in zip(t, owner):
        first = source.rfind("\n", 0, tok.start) + 1 if tok.macro else tok.start
        spans[name] = (spans.get(name, (first,))[0], tok.end)
    # A mutant is known by its file, the code of its line, the change and its
    # rank among the same change of the same code: line numbers move.
    lines, seen, made = source.split("\n"), collections.Counter(), []
    for a, b, before, after, replacement in sorted(
            changes, key=lambda c: (t[c[0]].start, t[c[1]].end, c[3])):
        code = lines[t[a].line - 1]
        comment = next((c for c in TOKEN.finditer(code) if c.lastgroup == "comment"), None)
        key = "%s: %s [%s -> %s]" % (path, code[:comment and comment.start()].strip(), before,
                                     after)
        seen[key] += 1
        key += " #%d" % seen[key] if seen[key] > 1 else ""
        made.append(types.SimpleNamespace(
            file=path, start=t[a].start, end=t[b].end, replacement=replacement, owner=owner[a],
            span=spans.get(owner[a]), key=key, digest=hashlib.sha1(key.encode()).hexdigest()[:12],
            where="%s:%d: %s -> %s" % (path, t[a].line, before, after)))
    return made

def read(rel):
    return Path(ROOT, rel).read_text(encoding="utf-8")

def write(path, text):
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    Path(path).write_text(text, encoding="utf-8")

def logic_files():
    paths = [p for top in LOGIC for p in [Path(ROOT, top), *Path(ROOT, top).rglob("*")]]
    return sorted(str(p.relative_to(ROOT)) for p in paths if p.is_file() and
                  re.search(r"\.(h|cpp|h\.in)$", p.name) and not re.search(r"_win32\.(cpp|h)$", p.name))

def all_mutants():
    return [m for rel in logic_files() for m in mutants_of(rel, read(rel))]

# ---------------------------------------------------------------- judging
def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace", **kwargs)

def plan_tree(work, name, tree):
    """What judging needs of a built tree: each unit of the test program with its
    compile command, less the object, the source, the debugging information and
    -Werror (a mutant that only warns is judged like any other), and the files it
    includes; the link; a limit of four times the processor time the tests take.
    Starts precompiling GoogleTest's header, most of a test's compile time."""
    linked = set(run(["ninja", "-C", tree, "-t", "inputs", PROGRAM]).stdout.split())
    units, deps, gtest = {}, collections.defaultdict(list), []
    for entry in json.loads(read(os.path.join(tree, "compile_commands.json"))):
        args = shlex.split(entry["command"])
        o = args.index("-o")  # CMake ends it with "-o OBJECT -c SOURCE"
        if args[o + 1] in linked:  # not the benchmark's
            units[os.path.relpath(entry["file"], ROOT)] = ([a for a in args[:o] if a != "-g"
                and a.split("=")[0] != "-Werror"], args[o + 1])
    objects = {obj: rel for rel, (_, obj) in units.items()}
    for line in run(["ninja", "-C", tree, "-t", "deps", *objects]).stdout.splitlines():
        # A compiler cache with a base folder records paths relative to the tree.
        path = os.path.normpath(os.path.join(tree, line.strip()))
        if not line.startswith(" "):
            unit = objects.get(line.split(":")[0])
        elif path.endswith("/gtest/gtest.h"):
            gtest.append(unit)
        elif path.startswith(ROOT + "/"):
            deps[unit] += HEADER_SOURCES if path == os.path.join(tree, "include", GENERATED) else [
                os.path.relpath(path, ROOT)]
    pch = os.path.join(work, "pch", name, "gtest.h")
    write(pch, "#include <gtest/gtest.h>\n")
    args = units[gtest[0]][0]  # clang instantiates its templates here, once
    compiling = subprocess.Popen(args + ["-fpch-instantiate-templates"] * ("clang" in args[0]) + [
        "-x", "c++-header", pch, "-o", pch + ".gch"], cwd=tree)
    for u in gtest:
        units[u] = (units[u][0][:1] + ["-include", pch] + units[u][0][1:], units[u][1])
    cpu = sum(os.times()[2:4])  # of the processes waited for; the controls check the result
    run([os.path.join(tree, PROGRAM), "--gtest_brief=1"], cwd=tree)
    cpu = sum(os.times()[2:4]) - cpu
    link = run(["ninja", "-C", tree, "-t", "commands", PROGRAM]).stdout.splitlines()[-1]
    link = next(p for p in link.split(" && ") if " -o %s " % PROGRAM in p + " ")
    return compiling, {"name": name, "dir": tree, "units": units, "deps": deps,
                       "limit": math.ceil(4 * cpu) + 1,
                       "link": [a for a in shlex.split(link) if a != "-g"]}

def units_for(m, deps):
    """The units a mutant changes: those that include its file and, for a header, name
    what the change is part of (a unit that never names a function, constant or class
    compiles to the same code whatever its definition)."""
    units = sorted(u for u, files in deps.items() if m.file in files)
    if not m.owner:
        return units
    named = {f: m.owner in mentions(read(f), m.span if f == m.file else (0, 0))
             for f in {f for u in units for f in deps[u]}}
    units = [u for u in units if any(named[f] for f in deps[u])]
    # Of an inline function of external linkage the program keeps one definition, the first
    # the linker meets: one unit compiled again and linked first is enough.
    inline = re.match(r"inline\b[^{]*\)\s*{", read(m.file)[m.span[0]:m.start])
    return units[:1] if inline else units

def build_and_test(m, tree, folder):
    """Builds the mutant (for the generated header's sources, the header, then each unit
    it changes, the program) and runs the tests: a verdict, how, the output."""
    objects, steps = {}, [("header generation", [
        "cmake", "-DQ8_ROOT=%s/src" % folder, "-DOUTPUT=%s/include/%s" % (folder, GENERATED),
        "-P", os.path.join(ROOT, "cmake/presence_header.cmake")])] * (m.file in HEADER_SOURCES)
    for u in units_for(m, tree["deps"]):
        args, obj = tree["units"][u]
        objects[obj] = os.path.join(folder, tree["name"], obj)
        os.makedirs(os.path.dirname(objects[obj]), exist_ok=True)
        # The mutated files are found before the repository's and the tree's.
        steps.append(("compile of " + u, args[:1] + ["-I%s/src" % folder, "-I%s/include" % folder]
                      + args[1:] + ["-c", os.path.join(folder, "src", u) if u == m.file
                                    else os.path.join(ROOT, u), "-o", objects[obj]]))
    # The mutant's objects in place of the tree's, named first: the linker keeps their
    # definitions and leaves the tree's archived copies out. gold links faster, the more so
    # without the debugging information, which no verdict needs.
    program = os.path.join(folder, tree["name"], PROGRAM)
    steps.append(("link", tree["link"][:1] + ["-fuse-ld=gold", "-Wl,--strip-debug"]
                  + list(objects.values()) + [program if a == PROGRAM else a
                                              for a in tree["link"][1:] if a not in objects]))
    for step, command in steps:
        result = run(command, cwd=tree["dir"])
        if result.returncode != 0:
            return "not viable", "%s %s" % (tree["name"], step), result.stdout
    cpu = tree["limit"]  # processor time, which other work does not stretch; the clock backs it up
    try:
        result = run([program, "--gtest_fail_fast", "--gtest_brief=1"], cwd=tree["dir"],
                     timeout=20 * cpu,
                     preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CPU, (cpu, cpu)))
    except subprocess.TimeoutExpired:
        result = subprocess.CompletedProcess(program, -signal.SIGKILL, "")
    failed = re.search(r"^\[  FAILED  \] (\S+)", result.stdout, re.M)
    how = "time-out" if result.returncode in (-signal.SIGXCPU, -signal.SIGKILL) else (
        failed.group(1) if failed else "crash")
    return ("survived", "", "") if result.returncode == 0 else (
        "killed", tree["name"] + " " + how, result.stdout)

def judge(work, file, digest):
    """Judges a mutant, or (DIGEST unchanged) the file's control: the file as it is,
    through a mutant's every step."""
    source = read(file)
    control = types.SimpleNamespace(file=file, start=0, end=0, replacement="", owner=None,
                                    digest="unchanged")
    m = next((m for m in mutants_of(file, source) + [control] if m.digest == digest), None)
    if m is None:
        sys.exit("%s no longer makes mutant %s: configure again" % (file, digest))
    folder = os.path.join(work, file.replace("/", "_") + "." + digest)
    # The mutated file; for the generated header's, all its sources and the header.
    for rel in HEADER_SOURCES + ["resources/version.h"] if file in HEADER_SOURCES else []:
        write(os.path.join(folder, "src", rel), read(rel))
    write(os.path.join(folder, "src", file), source[:m.start] + m.replacement + source[m.end:])
    verdict, how, output = "survived", "", ""
    for tree in json.loads(read(os.path.join(work, "plan.json")))["trees"]:
        if verdict == "survived":  # plain, then under the sanitizers
            verdict, how, output = build_and_test(m, tree, folder)
    shutil.rmtree(folder, ignore_errors=True)
    if m is control:
        sys.exit(verdict != "survived" and "The unchanged %s fails: %s. No mutant can be judged "
                 "until it passes:\n%s" % (file, how, output[-3000:]))
    listed = read_equivalent()
    if verdict == "survived" and m.key in listed:
        verdict, how = "equivalent", listed[m.key]
    write(os.path.join(work, "verdicts", digest), json.dumps([verdict, how, m.key]))
    print("%s: %s %s" % (m.where, verdict, how))
    if verdict == "survived":
        sys.exit("No host test tells this mutant from the original. Add the input that does to "
                 "the nearest table of the host tests or, if no input can, list it as equivalent "
                 "in tests/mutation/equivalent.txt with the reason:\n  %s -- REASON" % m.key)

# ---------------------------------------------------------------- the run
def read_equivalent():
    """The mutants listed as equivalent: key -> reason."""
    listed = {}
    for number, line in enumerate(read(EQUIVALENT).splitlines(), 1):
        m = re.fullmatch(r"(.*\](?: #\d+)?) -- (.+)|#.*|\s*", line)
        if not m:
            sys.exit("%s:%d: not KEY -- REASON" % (EQUIVALENT, number))
        listed.update({m.group(1): m.group(2)} if m.group(1) else {})
    return listed

def write_tests():
    """The CMake code of each file's control and a test for each mutant, named by its
    key (a CTest name has no ";"); listed again when a file they are made of changes."""
    print("set(python [==[%s]==])" % sys.executable)  # rather than a slower launcher of it
    print("set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS %s)" % " ".join(
        "[==[%s]==]" % os.path.join(ROOT, f) for f in logic_files() + [__file__]))
    mutants = all_mutants()
    for file in sorted({m.file for m in mutants}):
        print("q8_mutant([==[unchanged %s]==] %s unchanged)" % (file, file))
    for m in mutants:
        print("q8_mutant([==[%s]==] %s %s)" % (m.key.replace(";", ","), m.file, m.digest))

def setup(work, plain, asan):
    started = time.time()
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "verdicts"))  # empty if no mutant is judged
    compiling, trees = zip(plan_tree(work, "plain", plain), plan_tree(work, "asan", asan))
    if any(pch.wait() for pch in compiling):
        sys.exit("cannot precompile GoogleTest's header")
    write(os.path.join(work, "plan.json"), json.dumps({"started": started, "trees": trees}))
    print("time limits: " + ", ".join("%s %d s" % (t["name"], t["limit"]) for t in trees))

def report(work):
    verdicts = [json.loads(read(os.path.join(work, "verdicts", name)))
                for name in os.listdir(os.path.join(work, "verdicts"))]
    made, listed = {m.key for m in all_mutants()}, read_equivalent()
    problems = ["listed as equivalent, but %s (%s): %s" % (verdict, how, key)
                for verdict, how, key in verdicts if verdict != "equivalent" and key in listed]
    problems += ["listed as equivalent, but no longer made: " + k for k in listed if k not in made]
    if len(verdicts) < len(made):
        print("%d of the %d mutants judged" % (len(verdicts), len(made)))
    count = collections.Counter(v[0] for v in verdicts)
    line = "mutants: %d made, %d killed, %d equivalent, %d not viable, %d survived; %.0f s" % (
        len(verdicts), count["killed"], count["equivalent"], count["not viable"], count["survived"],
        time.time() - json.loads(read(os.path.join(work, "plan.json")))["started"])
    write(os.path.join(work, "summary.txt"), line + "\n")
    print("\n".join(problems + ["Take these lines out of %s." % EQUIVALENT] * bool(problems)
                     + [line]))
    return 1 if problems or count["survived"] else 0

if __name__ == "__main__":
    command = {"cmake": write_tests, "setup": setup, "judge": judge, "report": report}.get(
        sys.argv[1] if len(sys.argv) > 1 else None)
    sys.exit(command(*sys.argv[2:]) if command else __doc__)
