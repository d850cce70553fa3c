#!/usr/bin/env bash
# Proves that every source file of the checkout compiles on its own, as the
# release build compiles it, while the test build's unity batches would hide a
# missing include: after the test build (scripts/test.sh) it runs the
# compiler's syntax-only pass over each source of each batch alone, with the
# batch's own flags, precompiled header and moc output, from the build's
# compile_commands.json ($BUILD_DIR, default ./build-test). JOBS compilers at
# once (default: one per core). Source files given as arguments: those only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-test}
jobs=${JOBS:-$(nproc)}
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build the tests first" >&2; exit 1; }
exec python3 - "$build/compile_commands.json" "$root" "$jobs" "$@" <<'PY'
import concurrent.futures, json, os, re, shlex, subprocess, sys, time

commands, root, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
only = {os.path.abspath(f) for f in sys.argv[4:]}
build = os.path.dirname(os.path.abspath(commands))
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

def syntax_only(item):
    source, (entry, path) = item
    args, out, skip = shlex.split(entry["command"]), [], 0
    for a in args:
        if skip:
            skip -= 1
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = 1
        elif a in ("-MD", "-MMD", "-c"):
            pass
        elif os.path.join(entry["directory"], a) == path:
            out.append(source)
        else:
            out.append(a)
    run = subprocess.run(out + ["-fsyntax-only"], cwd=entry["directory"], capture_output=True, text=True)
    return source, run.returncode, run.stderr

start, failed = time.monotonic(), []
items = sorted(checks.items())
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
