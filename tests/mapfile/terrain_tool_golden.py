#!/usr/bin/env python3
"""Golden texts of the terrain tool report in terrain_unpacker_test.cpp.

An independent model of the report (tile reader at sub-version 29, start search, statistics,
round trip), run on the same payloads the tests build. Run it and paste its output."""
VT = [2]*9 + [1]*10
NAMES = ["water","grass","rough","swamp","volcanic","snow","sand","dirt","subterranean","river","lava","ice","special_all","special_life","special_order","special_death","special_chaos","special_nature","special_combat"]
class OOD(Exception): pass
class VE(Exception): pass
def rd(d, p, n):
    if p + n > len(d): raise OOD()
    return int.from_bytes(d[p:p+n], 'little'), p + n
def parse_tile(d, p):
    s = p
    bt, p = rd(d, p, 1)
    if bt >= 19: raise VE(f"@{p-1}: base_terrain={bt} >= 19", p)
    v, p = rd(d, p, 1)
    if v >= VT[bt]: raise VE(f"@{p-1}: variant={v} >= {VT[bt]} for terrain={bt}", p)
    rk, p = rd(d, p, 1)
    if rk >= 4: raise VE(f"@{p-1}: road_kind={rk} >= 4", p)
    mk, p = rd(d, p, 1)
    if mk >= 3: raise VE(f"@{p-1}: mountain_kind={mk} >= 3", p)
    hr, p = rd(d, p, 1)
    cave, p = rd(d, p, 4)
    nd, p = rd(d, p, 1)
    for _ in range(nd):
        dt, p = rd(d, p, 1)
        if dt >= 19: raise VE(f"@{p-1}: delta_terrain={dt} >= 19", p)
        dv, p = rd(d, p, 1)
        if dv >= VT[dt]: raise VE(f"@{p-1}: delta_variant={dv} >= {VT[dt]} for terrain={dt}", p)
        _, p = rd(d, p, 2); _, p = rd(d, p, 1)
    ni, p = rd(d, p, 1)
    for _ in range(ni):
        ik, p = rd(d, p, 1)
        if ik >= 4: raise VE(f"@{p-1}: inter_kind={ik} >= 4", p)
        _, p = rd(d, p, 2); _, p = rd(d, p, 1)
    return dict(bt=bt, nd=nd, ni=ni, size=p - s, bytes=d[s:p]), p
def section(d, start, end):
    tiles = []; p = start
    while p < end:
        try:
            t, p = parse_tile(d, p)
        except VE as e:
            return tiles, e.args[1], e.args[0]
        tiles.append(t)
    return tiles, p, None
def hexr(b): return " ".join(f"{x:02x}" for x in b)
def report(d, oe):
    out = []
    L = len(d); ee = L - 3117
    out += ["", "Expected (S map, 1 level):", f"  terrain bytes:    {ee-oe}", "  elevation bytes:  3117",
            f"  terrain section:  {oe}..{ee}", f"  elevation section: {ee}..{L}"]
    cands = []
    for off in range(-50, 50):
        st = oe + off
        if st < 0 or st >= L: continue
        tiles, pos, err = section(d, st, ee)
        if pos == ee and err is None: cands.append((off, st, len(tiles), pos))
    if cands:
        out += ["", f"{len(cands)} CLEAN parses found:"]
        for off, st, n, pos in cands[:5]:
            out.append(f"  offset={off:+d} (byte {st}): {n} tiles, end @ {pos} OK")
        chosen = cands[0][1]
    else:
        best = None
        for off in range(-50, 50):
            st = oe + off
            if st < 0 or st >= L: continue
            tiles, pos, err = section(d, st, L)
            if best is None or len(tiles) > best[2]: best = (off, st, len(tiles), pos, err)
        chosen = best[1]
        out += ["", f"Best non-clean parse: offset={best[0]:+d}, {best[2]} tiles"]
        if best[4]:
            out.append(f"  ended at {best[3]} with: {best[4]}")
            out.append(f"  bytes around: {hexr(d[max(0,best[3]-8):best[3]+24])}")
    tiles, pos, err = section(d, chosen, ee)
    if tiles:
        sz = sorted(t['size'] for t in tiles)
        out += ["", f"Tile size: min={min(sz)} med={sz[len(sz)//2]} max={max(sz)}", f"  avg = {sum(sz)/len(sz):.1f}"]
        out += ["", "Terrain distribution:"]
        cnt = {}
        for t in tiles: cnt[t['bt']] = cnt.get(t['bt'], 0) + 1
        for k in sorted(cnt): out.append(f"  [{k:2d}] {NAMES[k]:<15s} {cnt[k]:5d}")
    out += ["", f"Total deltas: {sum(t['nd'] for t in tiles)}, intersections: {sum(t['ni'] for t in tiles)}"]
    out += ["", "--- round-trip test ---"]
    sec = d[chosen:pos]; re = b"".join(t['bytes'] for t in tiles)
    if sec == re:
        out.append(f"OK byte-perfect round-trip: {len(sec)} bytes, {len(tiles)} tiles")
    else:
        out.append(f"MISMATCH: original {len(sec)}B vs reencoded {len(re)}B")
        for i in range(min(len(sec), len(re))):
            if sec[i] != re[i]:
                out.append(f"  first diff @ tile-relative byte {i}: orig={sec[i]:02x} new={re[i]:02x}")
                out.append(f"  orig ctx: {hexr(sec[max(0,i-8):i+12])}")
                out.append(f"  new  ctx: {hexr(re[max(0,i-8):i+12])}")
                break
    out += ["", f"Terrain bytes: {pos-chosen}, ends @ {pos}", f"Elevation bytes (trailing): {L-pos}"]
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    grass = bytes([1,0,0,0,0,0,0,0,0,0,0])
    busy = bytes([6,1,3,2,200,0x34,0x12,0,0, 2,0,1,0x34,0x12,7, 18,0,0xFF,0xFF,0xFF, 1,2,0xEF,0xBE,9])
    road = bytes([7,1,2,0,1,0,0,0,0, 0, 1,2,0x10,0,5])
    sand = bytes([6,0,0,0,0,0,0,0,0,0,0])
    bad = bytes([25,0,0,0,0,0,0,0,0,0,0])
    water = bytes(11)
    elev = bytes([0x14])*3117
    A = b"\xff"*100 + grass + busy + road + grass + sand + busy + grass*3 + elev
    B = b"\xff"*100 + grass*7 + bad + grass*2 + elev
    C = bytes(60) + water*20 + elev
    for name, d, oe in [("A", A, 100), ("B", B, 100), ("C", C, 60)]:
        print("=====", name, len(d))
        print(report(d, oe), end="")
