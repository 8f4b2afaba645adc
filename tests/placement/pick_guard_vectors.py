#!/usr/bin/env python3
"""Prints pick_guard_vectors.inc: guards picked by a reference implementation of the guard
rule, written from its description, over a fixture roster, with python3's random.Random
(which draws as core::Random does). Each case also keeps the generator's next random() after
the pick, so the test checks the exact number and kind of draws."""
import math
import random

# key, value, tier, faction (None: no faction), growth
ROSTER = [
    ("peasant", 7, 1, "life", 14), ("squire", 15, 1, "life", 12), ("pikeman", 63, 2, "life", 8),
    ("monk", 299, 3, "life", 3), ("crusader", 394, 3, "life", 4), ("champion", 2262, 4, "life", 2),
    ("angel", 7748, 4, "life", 1),
    ("orc", 13, 1, "chaos", 14), ("pirate", 13, 1, "chaos", 13), ("minotaur", 100, 2, "chaos", 6),
    ("troll", 132, 2, "chaos", 7), ("efreet", 588, 3, "chaos", 3), ("hydra", 6172, 4, "chaos", 1),
    ("black_dragon", 26414, 4, "chaos", 1),
    ("mermaid", 79, 2, "might", 6), ("nomad", 114, 2, "might", 8), ("sea_monster", 10446, 4, "might", 1),
    ("water_elemental", 107, 3, "nature", 4),
    ("stone_golem", 500, 3, None, 2),
]
SEA = {"mermaid", "water_elemental", "sea_monster", "pirate"}
TIER_MIN = {1: 30, 2: 15, 3: 7, 4: 3}
MAX_STACK = 120

def tmin(t):
    return TIER_MIN.get(t, 1)

def t1(t):
    return t or 1

def singles_of(req, pool, max_count, overshoot):
    cap = min(max_count, MAX_STACK)
    out = []
    for k, v, t, f, g in pool:
        if v <= 0:
            continue
        count = max(tmin(t), g or 1, math.ceil(req / v))
        if count > cap:
            continue
        sv = v * count
        if sv > req * overshoot:
            continue
        out.append((k, count, sv))
    return out

def multi(req, pool, primary, rng, max_count, overshoot, n):
    p = next(e for e in pool if e[0] == primary)
    partners = [e for e in pool if e[0] != primary and e[3] == p[3] and p[3] is not None
                and abs(t1(e[2]) - t1(p[2])) <= 1]
    if len(partners) < n - 1:
        return None
    members = [p] + rng.sample(partners, n - 1)
    cnt = [1] * len(members)
    total = sum(m[1] for m in members)
    cap = req * overshoot
    if total > cap:
        return None
    while total < req and sum(cnt) < max_count:
        fit = [i for i, m in enumerate(members) if total + m[1] <= cap and cnt[i] < MAX_STACK]
        if not fit:
            break
        i = rng.choice(fit)
        cnt[i] += 1
        total += members[i][1]
    for i, m in enumerate(members):
        g = m[4] or 1
        if cnt[i] < g:
            total += (g - cnt[i]) * m[1]
            cnt[i] = g
    if total > cap or sum(cnt) > max_count:
        return None
    tt = tmin(p[2])
    while sum(cnt) < tt and sum(cnt) < max_count:
        avail = [i for i in range(len(members)) if cnt[i] < MAX_STACK]
        if not avail:
            break
        i = min(avail, key=lambda j: members[j][1])
        cnt[i] += 1
        total += members[i][1]
    if sum(cnt) > max_count or total > cap:
        return None
    order = sorted(range(len(members)), key=lambda i: (-t1(members[i][2]), -members[i][1]))
    return [(members[i][0], cnt[i]) for i in order], total, sum(cnt)

def pick_guard(req, faction, rng, max_count=150, overshoot=1.2, two=0.4, three=0.25, water=False, nominal=None):
    pool = list(ROSTER)
    if water:
        pool = [e for e in pool if e[0] in SEA]
    elif faction:
        own = [e for e in pool if e[3] == faction]
        if own:
            pool = own
    floor = (nominal if nominal is not None else req) / 70
    hi = [e for e in pool if e[1] >= floor]
    if hi:
        pool = hi
    singles = singles_of(req, pool, max_count, overshoot)
    if not singles:
        weakest = min(pool, key=lambda e: e[1])
        if req < weakest[1]:
            return [(weakest[0], 1)], weakest[1], 1
        best = None
        for k, v, t, f, g in pool:
            if v <= 0:
                continue
            count = min(max_count, max(tmin(t), math.ceil(req / v)))
            if best is None or v * count < best[2]:
                best = (k, count, v * count)
        return [(best[0], best[1])], best[2], best[1]
    byname = {e[0]: e for e in pool}
    tracking = [s for s in singles if math.ceil(req / byname[s[0]][1]) >= tmin(byname[s[0]][2])]
    pick_pool = tracking or singles
    if len(pool) > 1:
        roll = rng.random()
        want = 3 if roll < three else (2 if roll < three + two else 1)
        for n in range(want, 1, -1):
            for _ in range(5):
                primary = rng.choice(pick_pool)[0]
                m = multi(req, pool, primary, rng, max_count, overshoot, n)
                if m:
                    return m
    k, c, sv = rng.choice(pick_pool)
    return [(k, c)], sv, c

CASES = []
for seed in range(1, 9):
    for req in (5, 300, 900, 1500.5, 3000, 6000, 12000, 25000, 60000, 150000, 2000000):
        CASES.append(dict(seed=seed, req=req))
for seed in range(1, 6):
    CASES.append(dict(seed=seed, req=4000, faction="chaos"))
    CASES.append(dict(seed=seed, req=4000, faction="order"))
    CASES.append(dict(seed=seed, req=2500, water=True))
    CASES.append(dict(seed=seed, req=9000, nominal=3000.0))
    CASES.append(dict(seed=seed, req=800, two=0.0, three=0.0))
    CASES.append(dict(seed=seed, req=20000, max_count=40))

def num(x):
    return repr(float(x))

print("// Generated by pick_guard_vectors.py. Do not edit.")
print("struct RosterRow { const char* key; long long value; long long tier; const char* faction; long long growth; };")
print("inline const RosterRow FIXTURE_ROSTER[] = {")
for k, v, t, f, g in ROSTER:
    print('    {"%s", %d, %d, %s, %d},' % (k, v, t, '"%s"' % f if f else "nullptr", g))
print("};")
print("struct GuardCase {")
print("    long long seed; double required; const char* faction; bool water; double nominal; long long max_count;")
print("    double two_type_prob; double three_type_prob;")
print("    std::vector<std::pair<std::string, long long>> stacks; long long value; long long count; double next_random;")
print("};")
print("inline const std::vector<GuardCase>& guard_cases() {")
print("    static const std::vector<GuardCase> cases = {")
for c in CASES:
    rng = random.Random(c["seed"])
    stacks, value, count = pick_guard(c["req"], c.get("faction"), rng, max_count=c.get("max_count", 150),
                                      two=c.get("two", 0.4), three=c.get("three", 0.25),
                                      water=c.get("water", False), nominal=c.get("nominal"))
    nxt = rng.random()
    st = ", ".join('{"%s", %d}' % s for s in stacks)
    print('        {%d, %s, %s, %s, %s, %d, %s, %s, {%s}, %d, %d, %s},' % (
        c["seed"], num(c["req"]), '"%s"' % c["faction"] if c.get("faction") else "nullptr",
        "true" if c.get("water") else "false", num(c["nominal"]) if c.get("nominal") is not None else "-1.0",
        c.get("max_count", 150), num(c.get("two", 0.4)), num(c.get("three", 0.25)), st, value, count, repr(nxt)))
print("    };")
print("    return cases;")
print("}")
