#!/usr/bin/env python3
"""Writes the stand-in object catalogue (data/catalog_db.json) and the readable source of the
record pack (data-src/object_lib.json) from the tables below, so that every record of the
pack has its catalogue record and the other way round.

The catalogue keeps its hand-written records where they fit and is extended with what the
generation stages ask of the record library: towns of every faction in both facings, the mine
and pile subtypes, dwellings by creature, the channels of gateways and teleporters, the gates
between levels, boats, sea objects, and the decorations of every soil (mountains, walk
blockers, multi-cell blockers, cosmetics and animals). All names and bytes are our own.

    python3 scripts/gen_object_lib.py          # rewrites both files
"""
import json
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CATALOG = os.path.join(ROOT, "data", "catalog_db.json")
SOURCE = os.path.join(ROOT, "data-src", "object_lib.json")

FACTIONS = ["life", "order", "death", "chaos", "nature", "might"]
ALL_LAND = [1, 2, 3, 4, 5, 6, 7, 8]
# The biome word of each soil's decorations, and of its mountains.
SOIL_BIOME = {1: "grass", 2: "rough", 3: "swamp", 4: "lava", 5: "snow", 6: "sand", 7: "dirt", 8: "subterranean"}
MOUNTAIN_BIOME = {1: "grass", 2: "rough", 4: "lava", 5: "snow", 6: "desert", 8: "subterranean"}

# The seer's hut records of the quest huts, by soil id (the names of assets/quest_huts/*.bin),
# and the catalogue names of the two creature-bank huts, by subtype.
QUEST_HUT_SOIL = {1: "grass", 2: "rough", 3: "swamp", 4: "volcanic", 5: "snow", 6: "sand", 7: "dirt",
                  8: "subterranean"}
BANK_HUT_NAME = {"sub_bone": "Hive", "sun_temple": "Conservatory"}
# The quest huts of the random pools, one per guard value a quest may have: the value is the
# guard of the wanted artifact and sets the reward (and the creature tier of a creature reward).
QUEST_HUT_VALUES = {"quest_5000": 5000, "quest_10000": 10000, "quest_15000": 15000}

# Record sizes the library accepts, by type (the middle of its accepted range is used).
SIZE_BY_TYPE = {
    "town": 320, "random_town": 300, "mine": 250, "abandoned_mine": 270, "random_monster": 240,
    "creature_dwelling": 100, "random_creature_dwelling": 130, "garrison": 260, "school": 90,
    "shrine": 90, "random_shrine": 110,
}
# Type ids of the record heads: one per type, in order of first appearance; fixed ids where
# the record's bytes are recognised by them (scrolls and parchments).
FIXED_TYPE_IDS = {"scroll": 166, "parchment": 124}


def rect(h, w, r0=1, c0=1):
    return [[r, c] for r in range(r0, r0 + h) for c in range(c0, c0 + w)]


def camel(text):
    return "_".join(p[:1].upper() + p[1:] for p in re.split(r"[_ ]+", text) if p)


def base(type_, subtype, name, path, kind, w, h, value=None, frequency=100, grounds=ALL_LAND, offsets=None, **extra):
    rec = {"type": type_}
    if subtype is not None:
        rec["subtype"] = subtype
    rec.update({"name": name, "key": (type_ + (" " + subtype if subtype else "")), "blob_source": path,
                "kind": kind, "width": w, "height": h})
    if value is not None:
        rec["value"] = value
    rec["frequency"] = frequency
    if grounds is not None:
        rec["grounds"] = list(grounds)
    rec["footprint_offsets"] = rect(h, w) if offsets is None else offsets
    rec.update(extra)
    return rec


def adapt_catalog(objects):
    """The hand-written records, adapted where the stages read more than they hold."""
    out = []
    by_type = {}
    for rec in objects:
        by_type.setdefault(rec["type"], []).append(rec)

    for rec in objects:
        t, st = rec["type"], rec.get("subtype")
        if t == "town":
            right = rec["key"].endswith(" r")
            rec = dict(rec, blob_source="objects/towns/Town_%s_%s_side.bin" % (camel(st), "right" if right else "left"))
        elif t == "random_town":
            right = rec["key"].endswith(" r")
            rec = dict(rec, blob_source="objects/towns/Random_Town_%s_side.bin" % ("right" if right else "left"))
        elif t == "material_pile" and not (st.endswith("_pile") or st == "pot_of_mecury"):
            new = "pot_of_mecury" if st == "mercury" else st + "_pile"
            rec = dict(rec, subtype=new, name="Material Pile " + new.replace("_", " "), key="material_pile " + new,
                       blob_source="objects/resources/Material_Pile_%s.bin" % camel(new))
        elif t == "creature_dwelling":
            continue  # replaced by the dwellings of each creature below
        elif st is not None and t in ("gateway", "teleporter_entrance", "teleporter_exit", "subterranean_gate", "boat",
                                      "obelisk", "artifact", "seers_hut"):
            pass
        elif t in ("gateway", "teleporter_entrance", "teleporter_exit"):
            for ch in "123456":
                out.append(dict(rec, subtype=ch, name="%s %s" % (rec["name"], ch), key="%s %s" % (t, ch),
                                blob_source="objects/portals/%s_Ch%s.bin" % (camel(t), ch)))
            continue
        elif t == "subterranean_gate":
            for d in ("up", "down"):
                out.append(dict(rec, subtype=d, name="Subterranean Gate " + d, key="subterranean_gate " + d,
                                blob_source="objects/portals/Subterranean_Gate_%s_Way.bin" % camel(d)))
            continue
        elif t == "boat":
            for v in range(6):
                out.append(dict(rec, subtype=str(v), name="Boat %d" % v, key="boat %d" % v,
                                blob_source="objects/sea/Boat_V%d.bin" % v))
            continue
        elif t == "obelisk":
            out.append(rec)
            out.append(dict(rec, subtype="gold", name="Gold Obelisk", key="obelisk gold",
                            blob_source="objects/misc/Obelisk_Of_Gold.bin"))
            continue
        elif t == "artifact":
            out.append(rec)
            for kw in ("ember_blade", "frostbark_shield", "wayfinder_boots", "lantern_of_dusk", "copper_crown",
                       "stonewarden_helm"):
                out.append(dict(rec, subtype=kw, name="Artifact " + kw.replace("_", " "), key="artifact " + kw,
                                blob_source="objects/artifacts/Artifact_%s.bin" % camel(kw)))
            continue
        elif t == "seers_hut":
            out.append(rec)
            # The huts share the frequency of one: a map holds about as many quests as with one hut.
            share = max(1, round(rec["frequency"] / len(QUEST_HUT_VALUES)))
            for sub, value in QUEST_HUT_VALUES.items():
                out.append(dict(rec, subtype=sub, name="Seers Hut " + sub.replace("_", " "), key="seers_hut " + sub,
                                blob_source="objects/misc/Seers_Hut_%s.bin" % camel(sub), value=value,
                                frequency=share))
            for sub in ("sub_bone", "sun_temple"):
                out.append(dict(rec, subtype=sub, name=BANK_HUT_NAME[sub], key="seers_hut " + sub,
                                blob_source="objects/misc/Seers_Hut_%s.bin" % camel(sub)))
            # The quest huts of each soil, as the hut records of assets/quest_huts name them;
            # quests are made from those records, so these stay out of the random pools.
            for soil, folder in QUEST_HUT_SOIL.items():
                sub = "seers_hut_" + folder
                out.append(dict(rec, subtype=sub, name=folder, key="seers_hut " + sub,
                                blob_source="objects/quests/Seers_Hut_%s.bin" % camel(folder), grounds=[soil],
                                enabled=False))
            continue
        out.append(rec)
    return out


def dwellings():
    """Two dwellings of each faction (first- and second-tier creatures) and the pirates' one."""
    table = [("squire", "life"), ("pikeman", "life"), ("halfling", "order"), ("mage", "order"),
             ("zombie", "death"), ("ghost", "death"), ("troglodyte", "chaos"), ("medusa", "chaos"),
             ("sprite", "nature"), ("elf", "nature"), ("berserker", "might"), ("centaur", "might")]
    out = []
    for creature, _faction in table:
        sub = creature + "_dwelling"
        out.append(base("creature_dwelling", sub, "Dwelling of the " + creature.replace("_", " "),
                        "objects/dwellings/Dwelling_%s.bin" % camel(creature), "visitable", 3, 2, value=1500,
                        frequency=25, visit_offset=[3, 2], visit_offsets=[[3, 2]],
                        guard_offsets=[[3, 1], [3, 3], [4, 1], [4, 2], [4, 3]]))
    out.append(base("creature_dwelling", "pirate_dwelling", "Pirate Cove", "objects/sea/Dwelling_Pirate_Cove.bin",
                    "visitable", 2, 2, value=1500, frequency=10, grounds=None, water=True,
                    visit_offset=[3, 1], visit_offsets=[[3, 1]]))
    return out


def sea_objects():
    out = []
    for sub, name in (("shipwreck", "Shipwreck"), ("derelict_ship", "Derelict Ship"), ("pirate_islands", "Pirate Islands")):
        out.append(base("creature_bank", sub, name, "objects/sea/Bank_%s.bin" % camel(sub), "visitable", 2, 2,
                        value=3000, frequency=10, grounds=None, water=True, visit_offset=[3, 1], visit_offsets=[[3, 1]],
                        guard_offsets=[[3, 2], [3, 3]]))
    out.append(base("treasure", "sea_chest", "Sea Treasure Chest", "objects/sea/Treasure_Sea_Chest.bin", "pickup", 1, 1,
                    value=1500, frequency=50, grounds=None, water=True, visit_offset=[1, 1], visit_offsets=[[1, 1]]))
    return out


def decorations():
    out = []
    for soil, biome in MOUNTAIN_BIOME.items():
        tag = camel(biome)
        out.append(base("decorative", "mountain", "Mountain " + biome, "objects/mountains/%s/Mountain_%s_Peak.bin" % (tag, tag),
                        "obstacle", 1, 1, frequency=100, grounds=None, biome=biome))
        out.append(base("decorative", "mountain", "Mountain range " + biome,
                        "objects/mountains/%s/Mountain_%s_Range.bin" % (tag, tag), "obstacle", 3, 2, frequency=60,
                        grounds=None, biome=biome))
        out.append(base("decorative", "mountain", "Mountain ridge " + biome,
                        "objects/mountains/%s/Mountain_%s_Ridge.bin" % (tag, tag), "obstacle", 2, 2, frequency=80,
                        grounds=None, biome=biome))
    for soil, biome in SOIL_BIOME.items():
        tag = camel(biome)
        # one-cell walk blockers, multi-cell blockers and cosmetics of the soil
        out.append(base("decorative", "rock", "Rock " + biome, "objects/decor/%s/Rock_%s_Small.bin" % (tag, tag),
                        "obstacle", 1, 1, frequency=100, grounds=None, biome=biome))
        out.append(base("decorative", "boulder", "Boulder " + biome, "objects/decor/%s/Boulder_%s_Heap.bin" % (tag, tag),
                        "obstacle", 1, 1, frequency=60, grounds=None, biome=biome))
        out.append(base("decorative", "grove", "Grove " + biome, "objects/decor/%s/Grove_%s_Wide.bin" % (tag, tag),
                        "obstacle", 2, 2, frequency=100, grounds=None, biome=biome))
        out.append(base("decorative", "thicket", "Thicket " + biome, "objects/decor/%s/Thicket_%s_Long.bin" % (tag, tag),
                        "obstacle", 2, 1, frequency=100, grounds=None, biome=biome))
        for sub, freq in (("bush", 100), ("stones", 70), ("tuft", 50)):
            out.append(base("decorative", sub, "%s %s" % (sub.capitalize(), biome),
                            "objects/decor/%s/%s_%s_Plain.bin" % (tag, camel(sub), tag), "decoration", 1, 1,
                            frequency=freq, grounds=None, offsets=[], biome=biome))
    animals = [("frog", [3]), ("crocodile", [3, 6]), ("crow", [6]), ("deer", [1, 2, 5, 7]), ("chicken", [1, 6, 7]),
               ("rooster", [1, 6, 7]), ("songbird", [1, 2, 3, 5, 7])]
    for sub, soils in animals:
        out.append(base("decorative", sub, camel(sub).replace("_", " "), "objects/animals/Animal_%s.bin" % camel(sub),
                        "decoration", 1, 1, frequency=100, grounds=soils, offsets=[]))
    for sub in ("kelp", "lillypad", "ice_flow", "iceberg", "whale", "shark", "duck", "fish"):
        out.append(base("decorative", sub, camel(sub).replace("_", " "), "objects/sea/Sea_%s.bin" % camel(sub),
                        "obstacle", 1, 1, frequency=100, grounds=None, water=True))
    return out


def footprint_core(path, subtype):
    """The core name of a record path, as the catalogue indexes it."""
    name = path.replace("\\", "/").rsplit("/", 1)[-1]
    if name.endswith(".bin"):
        name = name[:-4]
    if subtype:
        p = name.rfind("_" + subtype)
        if p >= 0:
            name = name[:p]
    else:
        m = re.match(r"^(.*?)_\d+$", name)
        if m and m.group(1):
            name = m.group(1)
    return name.lower()


def body_of(rec, type_ids):
    """The record's head ids, body layout version and body pieces, padded to its size."""
    t = rec["type"]
    pieces = []
    int_ver = 0
    if t == "town":
        int_ver = 3
        pieces = [{"hex": "01 00 00 00", "note": "town layout marker"},
                  {"owner_block": {"owner": 6, "text": "", "garrison": 0, "mask": None}},
                  {"zeros": 0}]
    elif t == "random_town":
        int_ver = 2
        pieces = [{"hex": "01 00"}, {"rt_owner": 6}, {"zeros": 0}]
    elif t in ("decorative", "filler_decor", "filler_obstacle", "landmark", "system_object", "nothing",
               "deletion_marker", "event_trigger", "obelisk_marker", "bridge"):
        int_ver = 0
    else:
        int_ver = 1
        pieces = [{"hex": "02 00 06 00 00", "note": "neutral owner"}, {"zeros": 0}]
    head_subtype = None
    if t in ("scroll", "parchment"):
        head_subtype = "0100"  # the spell the record carries
    name = rec["name"]
    subtype = rec.get("subtype", "")
    biome = rec.get("biome", "")
    head = 31 + sum(len(s.encode("cp1251")) for s in (name, t, biome))
    head += len(bytes.fromhex(head_subtype)) if head_subtype else len(subtype.encode("cp1251"))
    fixed = sum(piece_len(p) for p in pieces)
    size = SIZE_BY_TYPE.get(t)
    if size is None:
        size = head + fixed + (8 if int_ver else 0)
    pad = size - head - fixed
    if pad < 0:
        raise SystemExit("record %s is longer than its size" % rec["blob_source"])
    if pieces:
        pieces[-1] = {"zeros": pad}
    elif pad:
        raise SystemExit("record %s cannot be padded" % rec["blob_source"])
    out = {"type": t, "subtype": subtype, "biome": biome, "name": name, "path": rec["blob_source"], "size": size,
           "ids": [type_ids[t], type_ids["#" + t].index(subtype) + 1, soil_biome_id(biome)], "int_ver": int_ver,
           "body": pieces}
    if head_subtype:
        out["head_subtype_hex"] = head_subtype
    return out


def piece_len(p):
    if "hex" in p:
        return len(bytes.fromhex(p["hex"]))
    if "zeros" in p:
        return p["zeros"]
    if "owner_block" in p:
        b = p["owner_block"]
        return 3 + 1 + 2 + len(b["text"].encode("cp1251")) + 1 + (13 if b["mask"] else 2)
    if "rt_owner" in p:
        return 10
    raise ValueError(p)


def soil_biome_id(biome):
    words = ["", "grass", "rough", "swamp", "lava", "snow", "sand", "dirt", "subterranean", "desert"]
    return words.index(biome) if biome in words else 0


def hero_template():
    return {
        "path": "hero/hero_player1.bin",
        "size": 64,
        "bytes": [
            {"zeros": 12, "note": "row, column, level"},
            {"hex": "01", "note": "flag: the hero carries an army"},
            {"u16": 1, "note": "hero record kind"},
            {"u8": 0, "note": "owner"},
            {"zeros": 5},
            {"hex": "ff ff", "note": "portrait: the class default"},
            {"u8": 0, "note": "hero class"},
            {"hex": "ff", "note": "no specialty"},
            {"u8": 0, "note": "level of the map"},
            {"u16": 1, "note": "experience level"},
            {"u8": 1, "note": "army stacks"},
            {"u16": 0, "note": "creature"},
            {"u16": 10, "note": "count"},
            {"zeros": 31},
        ],
    }


def main():
    with open(CATALOG, encoding="utf-8") as f:
        doc = json.load(f)
    generated = dwellings() + sea_objects() + decorations()
    # A second run finds its own records in the catalogue: the generated ones are made anew.
    seen = {rec["blob_source"] for rec in generated}
    objects = []
    for rec in adapt_catalog(doc["objects"]):
        if rec["blob_source"] not in seen:
            seen.add(rec["blob_source"])
            objects.append(rec)
    objects += generated
    # The catalogue's decorations keep their biome out of the catalogue record.
    biomes = [rec.pop("biome", "") for rec in objects]
    by_core = {}
    for i, rec in enumerate(objects):
        core = footprint_core(rec["blob_source"], rec.get("subtype", ""))
        if core in by_core:
            raise SystemExit("two records share the core name " + core)
        by_core[core] = i
    type_ids = {}
    for rec in objects:
        t = rec["type"]
        if t not in type_ids:
            type_ids[t] = FIXED_TYPE_IDS.get(t, 200 + len(type_ids))
            type_ids["#" + t] = []
        if rec.get("subtype", "") not in type_ids["#" + t]:
            type_ids["#" + t].append(rec.get("subtype", ""))
    records = []
    for rec, biome in zip(objects, biomes):
        records.append(body_of(dict(rec, biome=biome), type_ids))

    with open(CATALOG, "w", encoding="utf-8") as f:
        f.write('{\n  "objects": [\n')
        f.write(",\n".join("    " + json.dumps(r, ensure_ascii=False) for r in objects))
        f.write('\n  ],\n  "by_core": {\n')
        f.write(",\n".join("    %s: %d" % (json.dumps(k), v) for k, v in by_core.items()))
        f.write("\n  }\n}\n")
    with open(SOURCE, "w", encoding="utf-8") as f:
        f.write('{\n  "records": [\n')
        f.write(",\n".join("    " + json.dumps(r, ensure_ascii=False) for r in records))
        f.write('\n  ],\n  "hero": ')
        f.write(json.dumps(hero_template(), indent=2).replace("\n", "\n  "))
        f.write("\n}\n")
    print("%d records, %d types" % (len(records), len({r["type"] for r in records})))


if __name__ == "__main__":
    main()
