#!/usr/bin/env python3
"""Mutates the built-in templates and sorts what the program makes of each mutant.

    scripts/template_sweep.py [--count N] [--seed S] [--jobs J] [--bin build-release/bin] [--judge]

Each mutant is a copy of a built-in template folder with one or two fields changed (a number
scaled, negated or made huge, a flag flipped or given a text, an enumerated text replaced, a
key removed, a list emptied or repeated, a link retyped or repeated). It runs as a custom
template of a private copy of the program folder (hard links), with a time limit, and ends in
one of:
  refused   the lint (or the loader behind it) refuses the folder: exit 2, "was not loaded"
  failed    "generation failed: ..." and exit 1
  ok        a map was written (with --judge, the finished-map check then judges it: "ok" or
            "BROKEN <what>")
  crash     any other exit: a signal, an exit code other than 0, 1 and 2, or a failure that
            does not say "generation failed:"
  hang      the run took longer than the time limit
  differ    the portable routines (BRIMSOLT_NATIVE=0) end the run otherwise than the native ones
It prints one line per mutant and the counts; the mutants that end as crash, hang or BROKEN
are kept under the work folder for a look.
"""
import argparse
import collections
import copy
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

TIME_LIMIT = 60
ENUMS = {
    "type": ["player", "treasure", "junction", "water", "castle", "guarded", "wide", "fictive", "portal",
             "standard", "tunnel", ""],
    "region_mode": ["voronoi", "graph", "boxes", "arrangement", "nowhere"],
    "kind": ["standard", "mirror", "bogus"],
    "slot": ["west", "east", "middle", "north", "south", "nowhere"],
    "terrain": ["match_town", 0, 1, 2, 7, 99, "lava"],
    "road_mode": ["none", "dirt", "bogus"],
}


def numbers(value):
    return [0, -1, 1, value * 2, value * 10, value // 2 if isinstance(value, int) else value / 2, 10 ** 9,
            10 ** 23, 1.5, -value]


def mutate_value(rng, key, value):
    if isinstance(value, bool):
        return rng.choice([not value, "yes", 0, None])
    if isinstance(value, (int, float)):
        return rng.choice(numbers(value))
    if isinstance(value, str):
        return rng.choice(ENUMS.get(key, [""]) + ["", "x" * 300])
    if isinstance(value, list):
        if not value:
            return [1]
        return rng.choice([[], value + value, value * 20, value[:1], [value[0]] * 2000 if len(str(value[0])) < 200 else value])
    if isinstance(value, dict):
        return rng.choice([{}, None, value])
    return rng.choice([0, "", [], {}])


def leaves(doc, path=()):
    """Every (path, key) of a JSON document whose value a mutation may change."""
    if isinstance(doc, dict):
        for k, v in doc.items():
            yield path, k
            yield from leaves(v, path + (k,))
    elif isinstance(doc, list):
        for i, v in enumerate(doc[:4]):
            yield path, i
            yield from leaves(v, path + (i,))


def at(doc, path):
    for p in path:
        doc = doc[p]
    return doc


def mutate_folder(rng, folder):
    """One or two changes to the JSON files of `folder`; a description of each."""
    files = [os.path.join(r, f) for r, _, fs in os.walk(folder) for f in fs if f.endswith(".json")]
    done = []
    for _ in range(rng.choice([1, 1, 2])):
        path = rng.choice(files)
        with open(path) as f:
            doc = json.load(f)
        rel = os.path.relpath(path, folder)
        if rel == "connections.json" and rng.random() < 0.25 and doc:
            what = rng.choice(["repeat the first link", "every link fictive", "every link a portal", "no links"])
            if what == "repeat the first link":
                doc.insert(1, copy.deepcopy(doc[0]))
            elif what == "no links":
                doc = []
            else:
                for link in doc:
                    link["type"] = "fictive" if "fictive" in what else "portal"
            done.append(f"{rel}: {what}")
        else:
            spots = list(leaves(doc))
            if not spots:
                continue
            parent_path, key = rng.choice(spots)
            parent = at(doc, parent_path)
            if isinstance(parent, dict) and rng.random() < 0.15:
                del parent[key]
                done.append(f"{rel}: {'/'.join(map(str, parent_path + (key,)))} removed")
            else:
                new = mutate_value(rng, key if isinstance(key, str) else "", parent[key])
                parent[key] = new
                text = json.dumps(new)
                done.append(f"{rel}: {'/'.join(map(str, parent_path + (key,)))} = {text[:60]}")
        with open(path, "w") as f:
            json.dump(doc, f, indent=1)
    return done


def classify(code, out, err):
    text = out + err
    if code == 0:
        return "ok"
    if code == 2 and "was not loaded" in text:
        return "refused"
    if code == 1 and "generation failed:" in text:
        return "failed"
    return f"crash (exit {code})"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--bin", default="build-release/bin")
    ap.add_argument("--judge", action="store_true",
                    help="judge every map made with the finished-map check (which also compares the back ends)")
    args = ap.parse_args()
    bin_dir = os.path.abspath(args.bin)
    builtin = sorted(os.listdir(os.path.join(bin_dir, "templates")))
    work = tempfile.mkdtemp(prefix="brimsolt_sweep_")
    kept = os.path.join(work, "kept")
    os.makedirs(kept)
    # One private program folder per job (hard links), each with its own custom folder.
    homes = []
    for j in range(args.jobs):
        home = os.path.join(work, f"job{j}")
        subprocess.check_call(["cp", "-al", bin_dir, home])
        shutil.rmtree(os.path.join(home, "Custom Templates"), ignore_errors=True)
        homes.append(home)
    free = list(range(args.jobs))
    rng = random.Random(args.seed)
    plans = []
    for i in range(args.count):
        base = rng.choice(builtin)
        plans.append((i, base, rng.randrange(1, 1 << 31), rng.randrange(1 << 30)))

    import threading
    lock = threading.Lock()

    def run(plan):
        i, base, mseed, gseed = plan
        with lock:
            j = free.pop()
        home = homes[j]
        try:
            custom = os.path.join(home, "Custom Templates")
            shutil.rmtree(custom, ignore_errors=True)
            folder = os.path.join(custom, f"m{i}")
            shutil.copytree(os.path.join(bin_dir, "templates", base), folder)
            changes = mutate_folder(random.Random(mseed), folder)
            out_map = os.path.join(home, "m.h4c")
            cmd = [os.path.join(home, "Brimsolt_RMG"), "--generate", "--template", f"m{i}", "--seed", str(gseed),
                   "--out", out_map]
            try:
                p = subprocess.run(cmd, capture_output=True, text=True, errors="replace", timeout=TIME_LIMIT)
                verdict = classify(p.returncode, p.stdout, p.stderr)
                last = next((l for l in reversed((p.stdout + p.stderr).splitlines()) if l.strip()), "")
            except subprocess.TimeoutExpired:
                verdict, last = "hang", f"over {TIME_LIMIT} s"
            if verdict != "hang" and not args.judge:
                # The portable routines end the run the same way (the judge compares the files).
                env = dict(os.environ, BRIMSOLT_NATIVE="0")
                try:
                    q = subprocess.run(cmd[:-1] + [out_map[:-4] + ".portable.h4c"], capture_output=True, text=True,
                                       errors="replace", timeout=TIME_LIMIT, env=env)
                    same = classify(q.returncode, q.stdout, q.stderr) == verdict
                    if same and verdict == "ok":
                        with open(out_map, "rb") as a, open(out_map[:-4] + ".portable.h4c", "rb") as b:
                            same = a.read() == b.read()
                except subprocess.TimeoutExpired:
                    same = False
                if not same:
                    verdict = "differ " + verdict
            if verdict == "ok" and args.judge:
                env = dict(os.environ, BRIMSOLT_FINISHED_PROGRAM=cmd[0], BRIMSOLT_FINISHED_TEMPLATES=f"m{i}",
                           BRIMSOLT_FINISHED_SEEDS=str(gseed), BRIMSOLT_FINISHED_JOBS="1")
                try:
                    q = subprocess.run([os.path.join(home, "test_finished_maps"), "--gtest_filter=FinishedMaps.*"],
                                       capture_output=True, text=True, errors="replace", env=env,
                                       timeout=4 * TIME_LIMIT)
                    row = [l for l in q.stdout.splitlines() if l.startswith(f"| m{i} ")]
                    cell = row[0].split("|")[2].strip() if row else "no verdict"
                except subprocess.TimeoutExpired:
                    cell = "judge over time"
                if cell != "ok":
                    verdict, last = f"BROKEN {cell}", last
            if verdict.startswith(("crash", "hang", "BROKEN", "differ")):
                shutil.copytree(folder, os.path.join(kept, f"m{i}"))
            return i, base, gseed, changes, verdict, last
        finally:
            with lock:
                free.append(j)

    counts = collections.Counter()
    with ThreadPoolExecutor(args.jobs) as pool:
        for i, base, gseed, changes, verdict, last in pool.map(run, plans):
            kind = verdict.split(" ")[0]
            counts[kind] += 1
            print(f"m{i} {base} seed={gseed} [{'; '.join(changes)}] -> {verdict}"
                  + (f" :: {last[:200]}" if kind not in ("ok", "refused") else ""), flush=True)
    print("counts: " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    print(f"kept: {kept}")
    for home in homes:
        shutil.rmtree(home, ignore_errors=True)
    return 0 if not any(k in counts for k in ("crash", "hang", "BROKEN", "differ")) else 1


if __name__ == "__main__":
    sys.exit(main())
