#!/usr/bin/env bash
# Proves that every source file of the checkout compiles on its own, as the
# release build compiles it, while the test build's unity batches would hide a
# missing include: after the test build (scripts/test.sh) it runs a
# syntax-only pass over each source of each batch alone, with the batch's own
# flags and moc output, from the build's compile_commands.json ($BUILD_DIR,
# default ./build-test). The pass is clang's, the cheapest parser at hand: it
# reads the same libstdc++ and Qt headers as g++, so an include missing for
# one is missing for the other, and its precompiled header (built here from
# the list the build force-includes) loads in a fraction of g++'s time. JOBS
# parsers at once (default: one per core). Source files given as arguments:
# those only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-test}
jobs=${JOBS:-$(nproc)}
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build the tests first" >&2; exit 1; }
command -v clang++ >/dev/null || "$root/scripts/install-deps.sh" clang
exec python3 - "$build/compile_commands.json" "$root" "$jobs" "$@" <<'PY'
import concurrent.futures, json, os, re, shlex, subprocess, sys, time

commands, root, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
only = {os.path.abspath(f) for f in sys.argv[4:]}
build = os.path.dirname(os.path.abspath(commands))
scratch = os.path.join(build, "check-sources")
os.makedirs(scratch, exist_ok=True)
inside = lambda path, folder: os.path.abspath(path).startswith(folder + os.sep)

# One command per source of the checkout: a unity batch stands for the
# sources it includes. The first source of a batch and a source built alone
# were compiled on their own by the build already.
checks = {}
for entry in json.load(open(commands)):
    path = os.path.join(entry["directory"], entry["file"])
    if not re.search(r'/Unity/unity_[0-9]+_cxx\.cxx$', path):
        continue
    with open(path) as batch:
        sources = re.findall(r'^#include "(.*)"$', batch.read(), re.M)[1:]
    for source in sources:
        if inside(source, root) and not inside(source, build) and (not only or os.path.abspath(source) in only):
            checks.setdefault(os.path.abspath(source), (entry, path))

# The batch's command for one source: no output, no dependency file, g++'s
# own options and warnings left out (errors are what counts); the header the
# build force-includes (CMake's precompiled-header list) comes as clang's
# precompiled header of that list.
GCC_ONLY = ("-Wno-subobject-linkage", "-Winvalid-pch")
def parts(entry, path):
    args, out, headers, skip = shlex.split(entry["command"])[1:], [], [], 0
    for i, a in enumerate(args):
        if skip:
            skip -= 1
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = 1
        elif a == "-include":
            headers.append(os.path.join(entry["directory"], args[i + 1]))
            skip = 1
        elif a in ("-MD", "-MMD", "-c") or a in GCC_ONLY or a.startswith("-W"):
            pass
        elif os.path.join(entry["directory"], a) != path:
            out.append(a)
    return out + ["-w"], headers

def run(args, cwd):
    return subprocess.run(["clang++"] + args, cwd=cwd, capture_output=True, text=True)

# One precompiled header per list, made with the flags of its first user;
# the defines of other targets (which Qt modules they link) do not change
# what the list declares, so they are not checked against it.
pchs = {}
def pch_of(header, flags, cwd):
    if header not in pchs:
        target = os.path.join(scratch, f"pch{len(pchs)}.pch")
        made = run(flags + ["-x", "c++-header", header, "-o", target], cwd)
        if made.returncode:
            sys.exit(f"cannot precompile {header}:\n{made.stderr}")
        pchs[header] = target
    return pchs[header]

items = []
for source, (entry, path) in sorted(checks.items()):
    flags, headers = parts(entry, path)
    for h in headers:
        flags += ["-include-pch", pch_of(h, flags, entry["directory"]), "-Xclang", "-fno-validate-pch"]
    items.append((source, flags + ["-fsyntax-only", source], entry["directory"]))

def syntax_only(item):
    source, args, cwd = item
    done = run(args, cwd)
    return source, done.returncode, done.stderr

start, failed = time.monotonic(), []
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for n, (source, code, err) in enumerate(pool.map(syntax_only, items), 1):
        if code:
            failed.append(source)
            sys.stdout.write(err)
        if n % 100 == 0 or n == len(items):
            print(f"[{n}/{len(items)}] sources checked", flush=True)
print(f"{len(items) - len(failed)} of {len(items)} sources compile on their own "
      f"({time.monotonic() - start:.0f} s)")
for source in failed:
    print("does not compile on its own:", os.path.relpath(source, root))
sys.exit(1 if failed else 0)
PY
