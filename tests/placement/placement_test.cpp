/*
 * Tests the code that writes objects onto a map, takes them off again and judges where they may
 * stand. Each test makes a context of its own, brings its map into a small known state, runs one
 * or more operations and compares flags, per-cell maps, placed objects and map records with what
 * is expected. These stores have to change together, so dry runs, refused writes and undone writes
 * are compared through a snapshot instead of cell by cell. Cells are given in work coordinates,
 * while a record holds its position one row and one column less: an object at (20, 38) is stored
 * as (19, 37).
 */
#include "placement/placement.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "core/console.hpp"
#include "core/errors.hpp"
#include "generator/pipeline.hpp"
#include "mapfile/object_scanner.hpp"
#include "mapfile/h4c_map.hpp"
#include "placement/catalog_fixture.hpp"
#include "placement/placement_fixture.hpp"
#include "placement/placers.hpp"
#include "placement/spot_rules_fixture.hpp"

namespace placement_placement_test {

using namespace brimsolt;
using namespace brimsolt::placement;
using namespace brimsolt::placement::testing;
namespace detail = brimsolt::placement::detail;

namespace {

// Everything a placement may write, for "nothing changed" comparisons: the flag layers, the
// per-cell maps with their contents, the placed objects and the map's records.
struct Snapshot {
    // One set of cells for each bit of OCC_BITS, in that order, so that comparing two vectors
    // compares the same layer on both sides.
    std::vector<CellSet> flags;
    grid::map_cells::CellMap<std::string> type, subtype, faction, facing;
    grid::map_cells::CellMap<Cell> visit, owner, reserved, seat;
    grid::map_cells::CellMap<std::vector<Cell>> visits, body, seats, guard_cells, pile_cells;
    std::vector<domain::objects::MapObject> objects;
    std::vector<std::string> records;

    // The names of the parts that differ from `o`.
    std::string differences(const Snapshot& o) const {
        // The result lists the differing parts in the order of the note calls, joined by ", ", and
        // is empty when nothing differs. If only the flags and the records changed it reads
        // "flags, map records". The write-undo test compares the whole text, so renaming or
        // reordering these calls changes what that test must expect.
        std::string out;
        const auto note = [&](bool same, const char* name) {
            if (!same) out += std::string(out.empty() ? "" : ", ") + name;
        };
        note(flags == o.flags, "flags");
        note(type == o.type, "cell_type");
        note(subtype == o.subtype, "cell_subtype");
        note(faction == o.faction, "cell_faction");
        note(facing == o.facing, "cell_facing");
        note(visit == o.visit, "anchor_visit");
        note(owner == o.owner, "cell_owner");
        note(reserved == o.reserved, "guard_reserved");
        note(seat == o.seat, "guard_seat");
        note(visits == o.visits, "anchor_visits");
        note(body == o.body, "cell_body");
        note(seats == o.seats, "guard_seats");
        note(guard_cells == o.guard_cells, "cell_guardcells");
        note(pile_cells == o.pile_cells, "cell_pilecells");
        note(objects == o.objects, "objects");
        note(records == o.records, "map records");
        return out;
    }
};

// Copies the stores into the snapshot's own members, so that a later write to the state can be
// compared with them. Only what is copied here takes part in a comparison: guard_targets, for
// example, is not included, and the removal tests check it separately. A new store needs a member,
// a copy here and a note call in differences.
Snapshot snapshot(const MapState& s) {
    Snapshot out;
    for (Occ bit : grid::tile_map::OCC_BITS) out.flags.push_back(s.occ().members(bit));
    const auto& c = *s.cells;
    out.type = c.cell_type;
    out.subtype = c.cell_subtype;
    out.faction = c.cell_faction;
    out.facing = c.cell_facing;
    out.visit = c.anchor_visit;
    out.owner = c.cell_owner;
    out.reserved = c.guard_reserved;
    out.seat = c.guard_seat;
    out.visits = c.anchor_visits;
    out.body = c.cell_body;
    out.seats = c.guard_seats;
    out.guard_cells = c.cell_guardcells;
    out.pile_cells = c.cell_pilecells;
    out.objects = s.objects;
    out.records = s.map->objects;
    return out;
}

// True only when all the given bits are set at the cell. An EXPECT_FALSE with several bits would
// therefore already pass when one of them is missing, so the negative checks ask for one bit at a
// time.
bool has(const MapState& s, Cell c, std::uint32_t bits) { return (s.occ()._raw(c) & bits) == bits; }

// Reads the position at the head of a record: the row from bytes 0 to 3 and the column from bytes
// 4 to 7, lowest byte first. The loop starts at the highest byte and shifts it up, so the bytes
// 19, 0, 0, 0 give 19. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended
// into the higher bits. The record must have at least eight bytes, as the indexing checks nothing.
Cell stored_at(const std::string& rec) {
    auto u32 = [&](int at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(rec[at + i]);
        return static_cast<int>(v);
    };
    return Cell{u32(0), u32(4)};
}

// One case of the placement table: what is placed where, what is done to the map first, and the
// answer expected.
struct Row {
    std::string name;
    std::string type;
    std::string subtype;
    Cell at;
    // Runs before the snapshot is taken, so its own changes do not count as traces of the
    // placement.
    std::function<void(MapState&)> setup;
    bool accepted;
    // Called only after an accepted placement, and may be null.
    std::function<void(MapState&)> check;
};

}  // namespace

struct Writer : WithCatalogue {};

// Each row gets a fresh context and is asked twice on it, first as a dry run and then as a real
// write. Both must give the same answer, and the dry run must leave the map as it was, since the
// real write then starts from that very state.
TEST_F(Writer, TableOfPlacements) {
    // The row of the barrier. A mine at (36, 30) is stored at (35, 29), so its seat offsets (3, 1)
    // and (3, 2) fall on (38, 30) and (38, 31), both in this row, and the placement is refused.
    const int mid = 38;
    const Cell a{20, 38};  // hut: body (20, 38) (20, 39), door (21, 38)
    const auto none = [](MapState&) {};
    // Each refused row spoils one thing for an object that would otherwise fit. The mine with a
    // road under its body is refused only after its seats were reserved, so it shows that the
    // reservations are given back. The campfire at (0, 38) would be stored in row -1, which no
    // record may hold.
    const std::vector<Row> rows = {
        {"hut accepted", "hut", "a", a, none, true,
         [&](MapState& s) {
             EXPECT_TRUE(has(s, a, Occ::PLACED | Occ::SOLID | Occ::OBJ_BODY));
             EXPECT_TRUE(has(s, Cell{20, 39}, Occ::PLACED | Occ::SOLID | Occ::OBJ_BODY));
             EXPECT_TRUE(has(s, Cell{21, 38}, Occ::VISIT_CELLS | Occ::CLEAR | Occ::OBJ_BODY));
             // Decoration offsets count from the stored position: (19, 37) plus (0, 1) is (19,
             // 38), the cell above the anchor.
             EXPECT_TRUE(has(s, Cell{19, 38}, Occ::PLACED | Occ::CLEAR));  // decoration offset (0, 1)
             EXPECT_EQ(s.anchor_visit().at(a), (Cell{21, 38}));
             EXPECT_EQ(s.cells->owner_of(Cell{20, 39}), a);
             EXPECT_EQ(s.cells->owner_of(Cell{21, 38}), a);
             EXPECT_EQ(s.cell_type().at(a), "hut");
             EXPECT_EQ(s.cell_subtype().at(a), "a");
             ASSERT_EQ(s.objects.size(), 1u);
             EXPECT_EQ(s.objects[0].kind, "hut");
             EXPECT_EQ(s.objects[0].anchor, a);
             // The placed object keeps its door as an offset from the anchor, whereas anchor_visit
             // holds the cell itself: (20, 38) plus (1, 0) is (21, 38).
             EXPECT_EQ(s.objects[0].visit, (Cell{1, 0}));
             EXPECT_EQ(s.objects[0].blob, s.map->objects.back());
             EXPECT_EQ(stored_at(s.map->objects.back()), (Cell{19, 37}));
             // One approach of the door reserved, its side ring safe.
             EXPECT_TRUE(has(s, Cell{22, 38}, Occ::CLEAR | Occ::SAFE_ZONE));
         }},
        {"step 3: door owned by another object", "hut", "a", a,
         [](MapState& s) { s.cells->cell_owner.insert_or_assign(Cell{21, 38}, Cell{5, 5}); }, false, nullptr},
        {"step 7: door without a way in", "hut", "a", a,
         [](MapState& s) {
             // The door (21, 38) has the hut's own body above it, so walling these three cells
             // shuts its last open sides.
             for (Cell c : {Cell{22, 38}, Cell{21, 37}, Cell{21, 39}}) s.occ().add_flag(c, Occ::SOLID);
         },
         false, nullptr},
        {"step 9: kept-open body cell", "hut", "a", a, [](MapState& s) { s.cells->keep_open(Cell{20, 39}); }, false,
         nullptr},
        {"step 12: road under the body", "hut", "a", a, [](MapState& s) { s.occ().add_flag(Cell{20, 39}, Occ::ROAD); },
         false, nullptr},
        {"step 13: body on the skeleton", "hut", "a", a, [](MapState& s) { s.add_free_path(Cell{20, 39}); }, false,
         nullptr},
        {"step 19: body on a visit cell", "hut", "a", a,
         [](MapState& s) { s.occ().add_flag(Cell{20, 39}, Occ::VISIT_CELLS); }, false, nullptr},
        {"step 20: gate-clear square", "hut", "a", a, [&](MapState& s) { s._gate_clear = CellSet{a}; }, false, nullptr},
        {"step 11: every guard seat in the barrier", "mine", "gold", Cell{mid - 2, 30}, none, false, nullptr},
        {"step 12 after the seats were reserved", "mine", "gold", a,
         [](MapState& s) { s.occ().add_flag(Cell{20, 39}, Occ::ROAD); }, false, nullptr},
        {"mine accepted with its seats", "mine", "gold", a, none, true,
         [&](MapState& s) {
             // Guard cells are kept as offsets from the stored position (19, 37), not from the
             // anchor: (3, 1) is (22, 38) and (3, 2) is (22, 39), the two seats checked next.
             EXPECT_EQ(s.cell_guardcells().at(a), (std::vector<Cell>{{3, 1}, {3, 2}}));
             EXPECT_EQ(s.cells->guard_seat_owner(Cell{22, 38}), a);
             EXPECT_EQ(s.cells->guard_seat_owner(Cell{22, 39}), a);
             EXPECT_TRUE(has(s, Cell{22, 38}, Occ::CLEAR));
         }},
        {"pickup on a visit cell", "campfire", "", a, [&](MapState& s) { s.occ().add_flag(a, Occ::VISIT_CELLS); }, true,
         [&](MapState& s) {
             EXPECT_TRUE(has(s, a, Occ::PLACED | Occ::WALK_ONTO));
             EXPECT_FALSE(has(s, a, Occ::SOLID));
             // A pickup has no separate door; it is visited on its own cell, which is why it stays
             // walkable and may lie on a visit cell.
             EXPECT_EQ(s.anchor_visits().at(a), (std::vector<Cell>{a}));
         }},
        {"step 15: free loot at the rim", "campfire", "", Cell{1, 38}, none, false, nullptr},
        {"negative model position", "campfire", "", Cell{0, 38}, none, false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto ctx = make_context();
        MapState& s = *ctx;
        row.setup(s);
        // Taken after the setup and compared twice, once after the dry run and once more if the
        // real write is refused.
        const Snapshot before = snapshot(s);
        const auto e = entry(row.type, row.subtype);
        // The dry run answers as the writer does and leaves nothing, the seats it tried included.
        const bool asked = _place_blob(s, e->blob, row.at.r, row.at.c,
                                       {.kind = row.type, .subtype = row.subtype, .entry = e, .check_only = true});
        EXPECT_EQ(asked, row.accepted) << "the dry run";
        EXPECT_EQ(snapshot(s).differences(before), "") << "the dry run left a trace";
        // The same arguments as the dry run without check_only, so a different answer can come
        // only from the flag or from something the dry run left behind.
        const bool ok = _place_blob(s, e->blob, row.at.r, row.at.c,
                                    {.kind = row.type, .subtype = row.subtype, .entry = e});
        EXPECT_EQ(ok, row.accepted);
        if (!ok) EXPECT_EQ(snapshot(s).differences(before), "") << "a refused placement left a trace";
        if (ok && row.check) row.check(s);
    }
}

// Without an entry the body comes from the kind alone: a town at (30, 30) covers 6 by 6 cells, 36
// in all, with (35, 35) as its far corner.
TEST_F(Writer, TownWithoutEntryKeepsItsOwnerAndRecordsItsBody) {
    auto ctx = make_context();
    MapState& s = *ctx;
    // The lengths 12 and 6 are given because the text holds zero bytes; built from a plain
    // literal, the string would end at the first of them.
    const std::string town = std::string(12, '\0') + std::string("\x02\x00\x03\x01\x00\x00", 6) + "town";
    ASSERT_TRUE(_place_blob(s, town, 30, 30, {.kind = "town"}));
    EXPECT_EQ(s.cells->body_of(Cell{30, 30}).size(), 36u);
    EXPECT_TRUE(has(s, Cell{35, 35}, Occ::SOLID | Occ::OBJ_BODY));
    // The writer puts the position into the head of the record, so the comparison starts after the
    // first 12 bytes.
    EXPECT_EQ(s.map->objects.back().substr(12), town.substr(12));  // the owner is kept
}

TEST_F(Writer, ATownKeepsGateClearCellsOutOfTheBoxRoundItsBody) {
    // Body (30, 30) to (35, 35); with radius 6 the box runs from (27, 27) to (38, 38).
    const std::string town = std::string(12, '\0') + std::string("\x02\x00\x03\x01\x00\x00", 6) + "town";
    // Each pair is the one gate-clear cell and whether the town may still be placed. The cases
    // tell a box round the body from a square of radius 6 round the anchor: (38, 38) is eight
    // cells from the anchor but refuses, and (25, 30) is only five away but does not.
    const std::vector<std::pair<Cell, bool>> cases = {
        {{38, 38}, false},  // three cells past the body's far corner
        {{27, 33}, false},  // three cells above the body
        {{25, 30}, true},   // five cells above the anchor, off the box
        {{32, 39}, true},   // four cells right of the body
    };
    for (const auto& [clear, placed] : cases) {
        auto ctx = make_context();
        MapState& s = *ctx;
        s._gate_clear = CellSet{clear};
        EXPECT_EQ(_place_blob(s, town, 30, 30, {.fp = 6, .kind = "town"}), placed) << clear.r << ", " << clear.c;
    }
}

// An obstacle for which no body is known still shuts its anchor cell. The same record placed
// without the obstacle option is accepted as well, but it occupies nothing.
TEST_F(Writer, BodilessObstacleWallsItsAnchor) {
    auto ctx = make_context();
    MapState& s = *ctx;
    auto lib = library({});
    // The state gets a raw pointer, so the local that owns the library has to live as long as the
    // state uses it.
    s.lib = lib.get();
    ASSERT_TRUE(_place_blob(s, record("stone"), 20, 30, {.obstacle = true, .kind = "landmark"}));
    EXPECT_TRUE(has(s, Cell{20, 30}, Occ::PLACED | Occ::SOLID | Occ::OBSTACLE));
    EXPECT_FALSE(s.cells->cell_body.contains(Cell{20, 30}));  // obstacles record no ownership
    // Not as an obstacle: nothing is occupied.
    ASSERT_TRUE(_place_blob(s, record("stone"), 20, 34, {.kind = "landmark"}));
    EXPECT_FALSE(has(s, Cell{20, 34}, Occ::PLACED));
}

// The writer gives each record a neutral owner and no player link; an entry's own record is
// made so once and kept. A record of the entry with other bytes, or one without an entry,
// must not take the kept one.
TEST_F(Writer, RecordsGoOutNeutralWhetherKeptOrNot) {
    auto ctx = make_context();
    MapState& s = *ctx;
    // Builds a record tail that carries the given player. The explicit lengths keep the zero bytes
    // inside the pieces, which a plain literal would cut off.
    const auto owned = [](char player, const std::string& name) {
        return std::string("\x02\x00", 2) + player + std::string("\x00\x00|", 3) + std::string("\x06\x00player\x02", 9) + name;
    };
    const auto e = entry("stone", "", owned('\x03', "|stone"));
    auto lib = library({e});
    s.lib = lib.get();
    // The expected form of a record, made with the template library's own functions and without
    // the first 12 bytes, where the position differs from write to write.
    const auto neutral = [](const std::string& blob) {
        return mapfile::template_lib::strip_player_link(mapfile::template_lib::force_neutral_owner(blob)).substr(12);
    };
    // Without a difference here the comparisons below would also hold for a writer that passes
    // records through untouched.
    ASSERT_NE(neutral(e->blob), e->blob.substr(12));  // the case changes the record
    const std::string other = record(owned('\x01', "|stone, worn"));
    struct Case {
        const char* name;
        std::string blob;
        EntryPtr entry;
        Cell at;
    };
    // The order matters, because all cases write to one map with one library. The first makes the
    // kept record, the second reuses it, and the later ones show when it may be taken and when it
    // may not. The cells lie four columns or rows apart so that no case gets in the way of
    // another.
    const std::vector<Case> cases{
        {"the entry's own record", e->blob, e, {20, 30}},
        {"the same again, from the kept record", e->blob, e, {20, 34}},
        {"other bytes under the same entry", other, e, {20, 38}},
        {"the entry's record found by its bytes", e->blob, nullptr, {24, 30}},
        {"other bytes without an entry", other, nullptr, {24, 34}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(_place_blob(s, k.blob, k.at.r, k.at.c, {.obstacle = true, .kind = "landmark", .entry = k.entry}));
        EXPECT_EQ(s.map->objects.back().substr(12), neutral(k.blob));
        // Also a reused record must get the position of the present write: the second case has to
        // be stored at (19, 33), not at the (19, 29) of the first.
        EXPECT_EQ(stored_at(s.map->objects.back()), (Cell{k.at.r - 1, k.at.c - 1}));
        EXPECT_EQ(s.objects.back().blob, s.map->objects.back());
    }
}

// An open cell is given as an offset from the anchor, so (0, 1) is (20, 39), normally a solid body
// cell of the hut, which becomes a visit cell instead. The record subtype goes only to the placed
// object; the cell map keeps the subtype the hut was placed with.
TEST_F(Writer, OpenCellsAndRecordSubtype) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const auto e = entry("hut", "a");
    ASSERT_TRUE(_place_blob(s, e->blob, 20, 38,
                            {.kind = "hut", .subtype = "a", .entry = e, .open_cells = std::vector<Cell>{{0, 1}},
                             .record_subtype = "quest_5000"}));
    EXPECT_TRUE(has(s, Cell{20, 39}, Occ::VISIT_CELLS | Occ::CLEAR));
    EXPECT_FALSE(has(s, Cell{20, 39}, Occ::SOLID));
    EXPECT_EQ(s.objects.back().subtype, "quest_5000");
    EXPECT_EQ(s.cell_subtype().at(Cell{20, 38}), "a");
}

// A blocker writes a map record and its flags but no placed object, and its cell is marked as an
// obstacle without being solid. A cell that is kept open refuses it even when the intent is to
// seal.
TEST_F(Writer, BlockersDirectAndThroughTheWriter) {
    auto ctx = make_context();
    MapState& s = *ctx;
    ASSERT_TRUE(place_blocker(s, record("filler"), 20, 30, {.intent = "seal"}));
    EXPECT_TRUE(has(s, Cell{20, 30}, Occ::PLACED | Occ::OBSTACLE));
    EXPECT_FALSE(has(s, Cell{20, 30}, Occ::SOLID));
    EXPECT_EQ(stored_at(s.map->objects.back()), (Cell{19, 29}));
    EXPECT_TRUE(s.objects.empty());
    s.cells->keep_open(Cell{20, 32});
    EXPECT_FALSE(place_blocker(s, record("filler"), 20, 32, {.intent = "seal"}));
    // A corner pinch: refused for the fill, written for the seal.
    s.occ().add_flag(Cell{24, 31}, Occ::SOLID);
    EXPECT_FALSE(place_blocker(s, record("filler"), 25, 30, {.intent = "fill"}));
    EXPECT_TRUE(place_blocker(s, record("filler"), 25, 30, {.intent = "seal"}));
}

// Three objects are written in the order rock, hut, rock, and then taken away by carving and
// displacing. After each step the remaining records are compared with the first list, which shows
// both what went and that the rest kept their order.
TEST_F(Writer, RemovalTakesEverythingTheObjectLeft) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const auto hut = entry("hut", "a");
    const auto rock = entry("decorative", "rock");
    auto lib = library({hut, rock});
    s.lib = lib.get();
    const auto lib_rock = s.lib->by_type["decorative"].front();
    const auto lib_hut = s.lib->by_type["hut"].front();
    ASSERT_TRUE(_place_blob(s, lib_rock->blob, 30, 20, {.obstacle = true, .kind = "decorative", .entry = lib_rock}));
    ASSERT_TRUE(_place_blob(s, lib_hut->blob, 20, 38, {.kind = "hut", .subtype = "a", .entry = lib_hut}));
    ASSERT_TRUE(_place_blob(s, lib_rock->blob, 30, 26, {.obstacle = true, .kind = "decorative", .entry = lib_rock}));
    // Entered by hand, since placing the hut adds no guard target here. Displacing the hut must
    // drop it along with the hut's other traces.
    s.guard_targets.push_back({Cell{20, 38}, Cell{21, 38}, 100.0, domain::ZoneId(1)});
    const auto records = s.map->objects;

    EXPECT_EQ(carve_open(s, {}), 0);
    // The second rock is anchored at (30, 26) and is found through (30, 27), the other cell of its
    // body. It is the last record, so the first two remain.
    EXPECT_EQ(carve_open(s, {{30, 27}}), 1);
    EXPECT_EQ(s.map->objects, (std::vector<std::string>{records[0], records[1]}));
    EXPECT_FALSE(has(s, Cell{30, 27}, Occ::PLACED));
    EXPECT_EQ(s.objects.size(), 2u);

    // (20, 39) is the hut's second body cell, yet the answer names the object by its anchor (20,
    // 38). The checks after it go through the stores one by one, as a forgotten one would keep
    // pointing to a hut that is gone.
    const auto gone = displace_objects(s, {{20, 39}});
    EXPECT_EQ(gone, (std::vector<Displaced>{{"hut", "a", Cell{20, 38}}}));
    EXPECT_EQ(s.map->objects, (std::vector<std::string>{records[0]}));
    EXPECT_FALSE(has(s, Cell{20, 38}, Occ::PLACED));
    EXPECT_FALSE(has(s, Cell{21, 38}, Occ::VISIT_CELLS));
    EXPECT_FALSE(s.cells->owner_of(Cell{21, 38}));
    EXPECT_FALSE(s.cells->owner_of(Cell{20, 39}));
    EXPECT_FALSE(s.cells->cell_body.contains(Cell{20, 38}));
    EXPECT_FALSE(s.anchor_visit().contains(Cell{20, 38}));
    EXPECT_FALSE(s.anchor_visits().contains(Cell{20, 38}));
    EXPECT_FALSE(s.cell_type().contains(Cell{20, 38}));
    EXPECT_TRUE(s.guard_targets.empty());
    ASSERT_EQ(s.objects.size(), 1u);
    EXPECT_EQ(s.objects[0].anchor, (Cell{30, 20}));
    EXPECT_TRUE(displace_objects(s, {{50, 50}}).empty());
}

// Displacing takes an object through any cell of its body, also one away from the record's
// anchor (at every column, so that the body lies across any split of the map), with few
// target cells and with many; target cells around the body but not on it take nothing; the
// other records keep their order.
TEST_F(Writer, DisplacingTakesABodyThroughAnyOfItsCells) {
    auto lib = library({entry("hut", "a"), entry("decorative", "rock")});
    const auto rock = lib->by_type["decorative"].front();
    const auto hut = lib->by_type["hut"].front();
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    std::vector<Cell> far_away;  // enough cells to pass the few that are kept as they are
    for (int c = 0; c < 20; ++c) far_away.push_back(Cell{150, 100 + 3 * c});
    for (int col = 30; col <= 46; ++col)
        for (const bool many : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "column " << col << (many ? ", many targets" : ""));
            auto ctx = make_context();
            MapState& s = *ctx;
            s.lib = lib.get();
            ASSERT_TRUE(_place_blob(s, rock->blob, 30, 20, {.obstacle = true, .kind = "decorative", .entry = rock}));
            ASSERT_TRUE(_place_blob(s, hut->blob, 40, col, {.kind = "hut", .subtype = "a", .entry = hut}));
            ASSERT_TRUE(_place_blob(s, rock->blob, 30, 26, {.obstacle = true, .kind = "decorative", .entry = rock}));
            const auto records = s.map->objects;
            // body_at expects the stored position, so the work shift is taken off the anchor
            // first; the cells it returns are work cells.
            const auto body = detail::body_at("hut", hut, Cell{40 - shift.r, col - shift.c});
            ASSERT_EQ(body.size(), 2u);
            // The body cell that is not the anchor, picked without relying on the order in which
            // body_at lists them. For column 30 the body is (40, 30) and (40, 31), so this is (40,
            // 31).
            const Cell far = body.front() == Cell{40, col} ? body.back() : body.front();
            // For column 30 these are (40, 32), (41, 31) and (39, 29). The last one has the same
            // numbers as the hut's stored position, so a search that forgot the work shift would
            // wrongly take the hut there.
            std::vector<Cell> around{{far.r, far.c + 1}, {far.r + 1, far.c}, {39, col - 1}};
            if (many) around.insert(around.end(), far_away.begin(), far_away.end());
            EXPECT_TRUE(displace_objects(s, around).empty());
            EXPECT_EQ(s.map->objects, records);
            std::vector<Cell> on{far};
            if (many) on.insert(on.end(), far_away.begin(), far_away.end());
            // The far-away cells hold nothing, so the hut is still the one object named, and both
            // rocks stay in their old order.
            EXPECT_EQ(displace_objects(s, on), (std::vector<Displaced>{{"hut", "a", Cell{40, col}}}));
            EXPECT_EQ(s.map->objects, (std::vector<std::string>{records[0], records[2]}));
        }
}

// A carve needs an opened cell on the body itself, also one away from the record's anchor
// (at every column, so that the body lies across any split of the map the search uses);
// the records before and after a carved one keep their order.
TEST_F(Writer, CarvingTakesABodyThroughAnyOfItsCells) {
    auto lib = library({entry("hut", "a"), entry("decorative", "rock")});
    const auto rock = lib->by_type["decorative"].front();
    const auto hut = lib->by_type["hut"].front();
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    for (int col = 30; col <= 46; ++col) {
        SCOPED_TRACE(col);
        auto ctx = make_context();
        MapState& s = *ctx;
        s.lib = lib.get();
        ASSERT_TRUE(_place_blob(s, rock->blob, 30, 20, {.obstacle = true, .kind = "decorative", .entry = rock}));
        // The hut's two-cell body, written as a decoration so that it may be carved.
        ASSERT_TRUE(_place_blob(s, hut->blob, 40, col, {.obstacle = true, .kind = "decorative", .entry = hut}));
        ASSERT_TRUE(_place_blob(s, rock->blob, 30, 26, {.obstacle = true, .kind = "decorative", .entry = rock}));
        const auto records = s.map->objects;
        // Asked for with the kind it was written under, decorative, so that these are the cells
        // the writer occupied.
        const auto body = detail::body_at("decorative", hut, Cell{40 - shift.r, col - shift.c});
        ASSERT_EQ(body.size(), 2u);
        const Cell far = body.front() == Cell{40, col} ? body.back() : body.front();

        // Cells around the body but not on it carve nothing.
        EXPECT_EQ(carve_open(s, {{far.r, far.c + 1}, {far.r + 1, far.c}, {39, col - 1}}), 0);
        EXPECT_EQ(s.map->objects, records);
        EXPECT_EQ(carve_open(s, {far}), 1);
        EXPECT_EQ(s.map->objects, (std::vector<std::string>{records[0], records[2]}));
        // Opening one cell removes the whole object, so both body cells must be free again, not
        // just the one asked for.
        for (const Cell& c : body) EXPECT_FALSE(has(s, c, Occ::PLACED)) << c.r << "," << c.c;
        EXPECT_TRUE(has(s, Cell{30, 20}, Occ::PLACED));
    }
}

// Obstacles may overlap: the cell a carved rock shares with a rock that stays is still shut,
// and the rock's own cells open.
TEST_F(Writer, ACarveLeavesShutTheCellsAKeptObstacleCovers) {
    auto lib = library({entry("decorative", "rock")});
    const auto rock = lib->by_type["decorative"].front();
    auto ctx = make_context();
    MapState& s = *ctx;
    s.lib = lib.get();
    ASSERT_TRUE(_place_blob(s, rock->blob, 30, 26, {.obstacle = true, .kind = "decorative", .entry = rock}));
    ASSERT_TRUE(_place_blob(s, rock->blob, 30, 27, {.obstacle = true, .kind = "decorative", .entry = rock}));
    const auto records = s.map->objects;
    EXPECT_EQ(carve_open(s, {{30, 26}}), 1);
    EXPECT_EQ(s.map->objects, (std::vector<std::string>{records[1]}));
    EXPECT_FALSE(has(s, Cell{30, 26}, Occ::OBSTACLE));
    EXPECT_TRUE(has(s, Cell{30, 27}, Occ::OBSTACLE));
    EXPECT_TRUE(has(s, Cell{30, 28}, Occ::OBSTACLE));
}

// A run of carves through kept record positions removes what fresh walks of the records
// remove, in the same order: past a record too short for a header, after a carve has closed
// up the records, and after a record was added between two carves.
TEST_F(Writer, CarvesThroughKeptSitesMatchFreshWalks) {
    auto lib = library({entry("decorative", "rock")});
    const auto rock = lib->by_type["decorative"].front();
    struct Run {
        std::vector<int> carved;
        std::vector<std::string> records;
        std::vector<bool> placed;
    };
    const std::vector<Cell> probes{{30, 20}, {30, 26}, {30, 32}, {30, 38}, {30, 44}};
    // Returns a Run, so it uses EXPECT_TRUE: the ASSERT macros of GoogleTest return without a
    // value and can stand only in functions that return void.
    const auto run = [&](bool kept) {
        auto ctx = make_context();
        MapState& s = *ctx;
        s.lib = lib.get();
        for (int col : {20, 26, 32, 44})
            EXPECT_TRUE(_place_blob(s, rock->blob, 30, col, {.obstacle = true, .kind = "decorative", .entry = rock}));
        // Goes in between the rocks at columns 20 and 26, so every later rock sits one place
        // further on. Positions that skipped this record without counting it would point to the
        // wrong rocks.
        s.map->objects.insert(s.map->objects.begin() + 1, std::string("short"));
        // Lives through the whole run and is first used after the short record is in place. The
        // rock at column 38, added before the last carve, is one it cannot have known before.
        CarveSites sites;
        CarveSites* use = kept ? &sites : nullptr;
        Run out;
        out.carved.push_back(carve_open(s, {{30, 27}}, use));
        out.carved.push_back(carve_open(s, {{30, 30}, {31, 31}}, use));
        out.carved.push_back(carve_open(s, {{30, 33}}, use));
        EXPECT_TRUE(_place_blob(s, rock->blob, 30, 38, {.obstacle = true, .kind = "decorative", .entry = rock}));
        // Takes the newly added rock at column 38 and the first rock at column 20 in one call,
        // which are the last and the first of the records.
        out.carved.push_back(carve_open(s, {{30, 39}, {30, 21}}, use));
        out.records = s.map->objects;
        for (const Cell& c : probes) out.placed.push_back(has(s, c, Occ::PLACED));
        return out;
    };
    const Run fresh = run(false);
    const Run kept = run(true);
    // The first and third carves take one rock each, the second hits none, and the last takes two.
    // Of five rocks and the short record, the short one and the rock at column 44 remain, which is
    // why just the last probe is still placed.
    EXPECT_EQ(fresh.carved, (std::vector<int>{1, 0, 1, 2}));
    ASSERT_EQ(fresh.records.size(), 2u);
    EXPECT_EQ(fresh.records[0], "short");
    EXPECT_EQ(fresh.placed, (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(kept.carved, fresh.carved);
    EXPECT_EQ(kept.records, fresh.records);
    EXPECT_EQ(kept.placed, fresh.placed);
}

// Everything both writers write while a WriteUndo is open goes again when it is taken back:
// flags far from the anchor, cell maps, records and placed objects; closed, it keeps them.
TEST_F(Writer, AWriteUndoTakesBackEverythingWrittenUnderIt) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const auto mine = entry("mine", "gold");
    ASSERT_TRUE(_place_blob(s, entry("hut", "a")->blob, 20, 30, {.kind = "hut", .subtype = "a", .entry = entry("hut", "a")}));
    const Snapshot before = snapshot(s);
    {
        WriteUndo undo(s);
        ASSERT_TRUE(place_blocker(s, record("filler"), 30, 30, {.intent = "seal"}));
        ASSERT_TRUE(_place_blob(s, mine->blob, 20, 38, {.kind = "mine", .subtype = "gold", .entry = mine}));
        // Makes sure that something was written at all, as otherwise the comparison after
        // take_back would prove nothing.
        ASSERT_NE(snapshot(s).differences(before), "");
        undo.take_back();
        EXPECT_EQ(snapshot(s).differences(before), "");
        // The undo is still open after take_back, and the same mine fits again only if its cells
        // and seats were really given back.
        ASSERT_TRUE(_place_blob(s, mine->blob, 20, 38, {.kind = "mine", .subtype = "gold", .entry = mine}));
        undo.close();
    }
    // Checked after the block, so the closed undo has already been destroyed and must not have
    // taken the mine with it.
    EXPECT_EQ(s.objects.back().kind, "mine");
    // The names follow the order in Snapshot::differences. guard_seat is missing from the list
    // because the placement only reserves seats; which seat a guard takes is recorded separately
    // by set_guard_for.
    EXPECT_EQ(snapshot(s).differences(before),
              "flags, cell_type, cell_subtype, anchor_visit, cell_owner, guard_reserved, anchor_visits, cell_body, "
              "guard_seats, cell_guardcells, objects, map records");
}

// The removals leave nothing kept for what they take, so that the invariant checks of the
// step runner find no ghost; a removal by hand that misses a store leaves one, and the checks
// name it. The map: a guarded mine at M whose guard (an army record) stands on its seat G,
// and a hut at H.
TEST_F(Writer, RemovalsLeaveNoGhostAndTheChecksNameOneLeftByHand) {
    // With its anchor at (20, 38) the mine has a seat at (22, 38), so G is one of its own guard
    // places. The hut stands twelve columns away, clear of both.
    const Cell M{20, 38}, G{22, 38}, H{20, 50};
    const auto mine = entry("mine", "gold");
    const auto hut = entry("hut", "a");
    const auto monster = entry("random_monster", "", "monster-record");
    auto lib = library({hut});  // a mine enters a library only with a record of a mine's size
    // Builds the starting map anew for each row and proves that it has no ghosts yet, so that any
    // the check finds later come from the removal. It returns the context, hence EXPECT_TRUE
    // instead of ASSERT_TRUE.
    const auto made = [&] {
        auto ctx = make_context();
        MapState& s = *ctx;
        s.lib = lib.get();
        EXPECT_TRUE(_place_blob(s, mine->blob, M.r, M.c, {.kind = "mine", .subtype = "gold", .entry = mine}));
        EXPECT_TRUE(_place_blob(s, hut->blob, H.r, H.c, {.kind = "hut", .subtype = "a", .entry = hut}));
        EXPECT_TRUE(_place(s, "random_monster", G.r, G.c,
                           {.army = {monster_army::ArmyStack{std::int64_t{1}, 5}}, .entry = monster}));
        // Placing the monster does not by itself tie it to the mine here; this call records that
        // the seat G guards M, and the next line adds the matching guard target.
        s.cells->set_guard_for(M, G);
        s.guard_targets.push_back({M, Cell{21, 38}, 500.0, domain::ZoneId(1)});
        EXPECT_EQ(generator::pipeline::_kept_objects_are_on_the_map(s), std::nullopt);
        return ctx;
    };
    // The records of a cell and the placed objects there, dropped with nothing else: what the
    // removals by hand did before the removal operations took every store.
    const auto by_hand = [](MapState& s, Cell at, bool armies_only) {
        const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
        std::erase_if(s.map->objects, [&](const std::string& rec) {
            const auto head = mapfile::object_scanner::record_header(rec);
            // A header holds the stored position, so the shift is added before it is compared with
            // a work cell.
            return Cell{static_cast<int>(head.row), static_cast<int>(head.col)} + shift == at &&
                   (!armies_only || head.flag == 1);
        });
        std::erase_if(s.objects, [&](const domain::objects::MapObject& o) { return o.anchor == at; });
    };
    struct Row {
        const char* name;
        std::function<void(MapState&)> remove;
        // No value means that the check must find nothing. Otherwise the whole text is compared,
        // including the count and the order of the examples.
        std::optional<std::string> ghosts;
        std::function<void(MapState&)> check;
    };
    // The ghost texts give the full count but at most five examples: the hut leaves 6 entries and
    // the mine 11, and five are named for each. An arrow leads from the key of an entry to the
    // cell it points to, so "(20, 51) -> (20, 50)" is a body cell and its owner.
    const std::vector<Row> rows = {
        {"the guard by hand, as the repair took it",
         [&](MapState& s) {
             // Record, placed object, flag and body of the guard are all cleared, but the mine at
             // M still names G as its guard's seat, which is the one ghost the check reports.
             by_hand(s, G, true);
             s.occ().discard_flag(G, Occ::GUARD);
             s.free_body(G);
         },
         "1 entry kept for an object that is not on the map, e.g. guard_seat (20, 38) -> (22, 38)", nullptr},
        {"the guard through its removal", [&](MapState& s) { remove_guards(s, CellSet{G}); }, std::nullopt,
         [&](MapState& s) {
             // The mine and the hut remain out of three records, and the mine now counts as
             // unguarded.
             EXPECT_EQ(s.map->objects.size(), 2u);
             EXPECT_EQ(s.objects.size(), 2u);
             EXPECT_FALSE(has(s, G, Occ::GUARD));
             EXPECT_FALSE(has(s, G, Occ::PLACED));
             EXPECT_FALSE(s.cell_type().contains(G));
             EXPECT_FALSE(s.cells->is_guarded(M));
         }},
        {"the hut by hand", [&](MapState& s) { by_hand(s, H, false); },
         "6 entries kept for an object that is not on the map, e.g. cell_body (20, 50), anchor_visit (20, 50), "
         "anchor_visits (20, 50), cell_owner (20, 50), cell_owner (20, 51) -> (20, 50)",
         nullptr},
        {"the hut through its removal by anchor", [&](MapState& s) { remove_objects(s, {H}); }, std::nullopt,
         [&](MapState& s) {
             EXPECT_FALSE(has(s, H, Occ::PLACED));
             EXPECT_FALSE(has(s, Cell{21, 50}, Occ::VISIT_CELLS));
             EXPECT_FALSE(s.cell_type().contains(H));
         }},
        {"the mine by hand", [&](MapState& s) { by_hand(s, M, false); },
         "11 entries kept for an object that is not on the map, e.g. cell_body (20, 38), anchor_visit (20, 38), "
         "anchor_visits (20, 38), guard_seats (20, 38), cell_guardcells (20, 38)",
         nullptr},
        {"the mine through its removal by anchor", [&](MapState& s) { EXPECT_EQ(remove_objects(s, {M}).size(), 1u); },
         std::nullopt,
         [&](MapState& s) {
             // Taking the mine by its anchor also ends its guarding: its seats have no owner any
             // more and its guard target is gone.
             EXPECT_FALSE(s.cells->is_guarded(M));
             EXPECT_FALSE(s.cells->guard_seat_owner(G));
             EXPECT_TRUE(s.guard_targets.empty());
         }},
    };
    // The check on the ghosts runs before the row's own checks, so both look at the map just as
    // the removal left it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto ctx = made();
        row.remove(*ctx);
        EXPECT_EQ(generator::pipeline::_kept_objects_are_on_the_map(*ctx), row.ghosts);
        if (row.check) row.check(*ctx);
    }
}

// Removal by anchor takes what displacing never takes: a town, with its fixed body.
TEST_F(Writer, RemovalByAnchorTakesATown) {
    auto ctx = make_context();
    MapState& s = *ctx;
    auto lib = library({});
    s.lib = lib.get();
    const std::string town = std::string(12, '\0') + std::string("\x02\x00\x03\x01\x00\x00", 6) + "town";
    ASSERT_TRUE(_place_blob(s, town, 30, 30, {.kind = "town"}));
    EXPECT_TRUE(displace_objects(s, {{32, 32}}).empty());
    EXPECT_EQ(remove_objects(s, {{30, 30}}), (std::vector<Displaced>{{"town", "", Cell{30, 30}}}));
    EXPECT_TRUE(s.map->objects.empty());
    EXPECT_TRUE(s.objects.empty());
    EXPECT_FALSE(has(s, Cell{35, 35}, Occ::PLACED));
    EXPECT_FALSE(has(s, Cell{35, 35}, Occ::OBJ_BODY));
    EXPECT_EQ(generator::pipeline::_kept_objects_are_on_the_map(s), std::nullopt);
    // Removing at an anchor where nothing stands any more is allowed and returns an empty list.
    EXPECT_TRUE(remove_objects(s, {{30, 30}}).empty());
}

// A cell about which nothing is recorded answers itself, both as its visit cell and as the only
// member of its visit list, so callers get a cell in either case.
TEST_F(Writer, VisitBookkeeping) {
    auto ctx = make_context();
    MapState& s = *ctx;
    EXPECT_EQ(_visit_of(s, Cell{7, 7}), (Cell{7, 7}));
    EXPECT_EQ(_visits_of(s, Cell{7, 7}), (std::vector<Cell>{{7, 7}}));
    record_visit(s, Cell{20, 30}, entry("campfire"), std::string("campfire"));
    EXPECT_EQ(s.anchor_visit().at(Cell{20, 30}), (Cell{20, 30}));
    EXPECT_TRUE(has(s, Cell{20, 30}, Occ::VISIT_CELLS | Occ::CLEAR));
    // A landmark is not visited, so nothing is recorded for it and the lookup falls back to the
    // cell itself.
    record_visit(s, Cell{20, 40}, entry("decorative", "rock"), std::string("landmark"));
    EXPECT_FALSE(s.anchor_visit().contains(Cell{20, 40}));
    EXPECT_EQ(_visit_of(s, Cell{20, 40}), (Cell{20, 40}));
    EXPECT_EQ(_entry_visit(s, entry("hut", "a"), "hut", "a"), (Cell{1, 0}));
    // The entry is the same hut as in the line before; the kind passed in decides, and a
    // decoration has no visit offset.
    EXPECT_EQ(_entry_visit(s, entry("hut", "a"), "decorative", "a"), std::nullopt);
    // A body cell answers its owner's visit cell; the list handed out is a copy.
    s.cells->cell_owner.insert_or_assign(Cell{19, 30}, Cell{20, 30});
    EXPECT_EQ(_visit_of(s, Cell{19, 30}), (Cell{20, 30}));
    // Changes the returned list and then looks at the stored one, which must still have its single
    // cell.
    auto list = _visits_of(s, Cell{20, 30});
    list.push_back(Cell{1, 1});
    EXPECT_EQ(s.anchor_visits().at(Cell{20, 30}).size(), 1u);
}

// The zone has no town here, so the walk starts from the free path at (10, 38). Where the question
// cannot be decided, as without water or with the yard outside every zone, the answer is true and
// the placement is not held up.
TEST_F(Writer, ReachabilityFloodsFromTheZoneSkeletonWithoutATown) {
    auto ctx = make_context();
    MapState& s = *ctx;
    const auto yard = entry("shipyard");
    EXPECT_TRUE(visit_guard_reachable(s, yard, 24, 38, "shipyard", true));  // no water
    for (int c = 20; c < 56; ++c) s.water_cells().insert(Cell{25, c});
    s.add_free_path(Cell{10, 38});
    EXPECT_TRUE(visit_guard_reachable(s, yard, 24, 38, "shipyard", true));
    // A wall across the zone cuts the skeleton off from the yard.
    for (int c = 0; c < 78; ++c) s.occ().add_flag(Cell{15, c}, Occ::SOLID);
    EXPECT_FALSE(visit_guard_reachable(s, yard, 24, 38, "shipyard", true));
    // Outside every zone the test cannot be made.
    s.region().erase(Cell{24, 38});
    EXPECT_TRUE(visit_guard_reachable(s, yard, 24, 38, "shipyard", true));
}

// The wall is two rows thick because a pinch needs two rows: the gaps (15, 40) and (16, 41) touch
// only at a corner, with (15, 41) and (16, 40) solid beside them, and the walk must not slip
// through.
TEST_F(Writer, ReachabilityWalksFromTheTownThroughGapsButNotPinches) {
    // The yard at (24, 38) is visited from the sea at (25, 38); its zone's town stands at
    // (10, 38) behind a wall over rows 15 and 16 with the gaps of each case.
    struct Case {
        const char* name;
        std::vector<Cell> gaps;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"no gap", {}, false},
        {"a straight gap", {{15, 40}, {16, 40}}, true},
        {"a gap off to the side", {{15, 32}, {16, 32}}, true},
        {"a diagonal gap pinched shut", {{15, 40}, {16, 41}}, false},
    };
    const auto yard = entry("shipyard");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto ctx = make_context();
        MapState& s = *ctx;
        for (int c = 20; c < 56; ++c) s.water_cells().insert(Cell{25, c});
        s.town_pos[domain::ZoneId(1)] = {Cell{10, 38}};
        const CellSet gaps(k.gaps.begin(), k.gaps.end());
        // Builds the wall across all 78 columns and leaves out just the cells of the case's gaps.
        for (int r : {15, 16})
            for (int c = 0; c < 78; ++c)
                if (!gaps.contains(Cell{r, c})) s.occ().add_flag(Cell{r, c}, Occ::SOLID);
        EXPECT_EQ(visit_guard_reachable(s, yard, 24, 38, "shipyard", true), k.ok);
    }
}

TEST_F(Writer, ApproachRules) {
    auto ctx = make_context();
    MapState& s = *ctx;
    // Without a visit offset all guard cells are kept. With one, only those next to it, diagonals
    // included, remain: beside (2, 0) that is (3, 1), while (3, 2) and (0, 0) are two away. If
    // none is near, as with (9, 9) and (8, 8), the full list comes back rather than an empty one.
    EXPECT_EQ(_approach_guard_cells({{3, 1}, {3, 2}, {0, 0}}, std::nullopt, Cell{0, 0}),
              (std::vector<Cell>{{3, 1}, {3, 2}, {0, 0}}));
    EXPECT_EQ(_approach_guard_cells({{3, 1}, {3, 2}, {0, 0}}, Cell{2, 0}, Cell{0, 0}), (std::vector<Cell>{{3, 1}}));
    EXPECT_EQ(_approach_guard_cells({{9, 9}, {8, 8}}, Cell{0, 0}, Cell{0, 0}), (std::vector<Cell>{{9, 9}, {8, 8}}));
    const Cell c{20, 30};
    // The cell above is tried first and the one below next, unless a cell is in the set to avoid.
    EXPECT_EQ(_reserve_one_approach(s, c, {}), (Cell{19, 30}));
    EXPECT_EQ(_reserve_one_approach(s, c, CellSet{{19, 30}}), (Cell{21, 30}));
    // Shuts the three sides left in three different ways. Each of the flags PLACED, SOLID and
    // OBJ_BODY is enough to rule a cell out as an approach, so no side remains.
    s.occ().add_flag(Cell{21, 30}, Occ::PLACED);
    s.occ().add_flag(Cell{20, 29}, Occ::SOLID);
    s.occ().add_flag(Cell{20, 31}, Occ::OBJ_BODY);
    EXPECT_EQ(_reserve_one_approach(s, c, CellSet{{19, 30}}), std::nullopt);
    // A visit neighbour with one open side other than the door is not sealed.
    s.occ().add_flag(Cell{20, 30}, Occ::VISIT_CELLS);
    // A door at (19, 30) would close the upper side of the visit cell (20, 30). Its lower side
    // (21, 30) is so far only PLACED, which still counts as open; the solid flag set next shuts
    // it, and the same door then seals the neighbour.
    EXPECT_FALSE(_door_seals_a_neighbour(s, "hut", 19, 30, Cell{0, 0}));
    s.occ().add_flag(Cell{21, 30}, Occ::SOLID);
    EXPECT_TRUE(_door_seals_a_neighbour(s, "hut", 19, 30, Cell{0, 0}));
    // The campfire and the missing visit offset give no door that could seal anything, even though
    // the cells are the same.
    EXPECT_FALSE(_door_seals_a_neighbour(s, "campfire", 19, 30, Cell{0, 0}));
    EXPECT_FALSE(_door_seals_a_neighbour(s, "hut", 19, 30, std::nullopt));
}

// Land objects must have neither body nor door on water, coastal ones must touch water, diagonally
// too, without lying wholly on it or being visited from it, and a town is not held to either rule.
TEST_F(Writer, LandAndWaterFit) {
    struct Case {
        const char* name;
        std::string type;
        Cell at;
        std::vector<Cell> water;
        bool ok;
    };
    const Cell a{20, 38};  // shipyard: body = anchor, visit (21, 38); hut: body (20, 38) (20, 39), visit (21, 38)
    const std::vector<Case> cases = {
        {"no water on the map", "hut", a, {}, true},
        {"land object beside water", "hut", a, {{19, 38}}, true},
        {"land object with its anchor on water", "hut", a, {a}, false},
        {"land object visited from water", "hut", a, {{21, 38}}, false},
        {"coastal wholly on water", "shipyard", a, {a}, false},
        {"coastal touching water diagonally", "shipyard", a, {{19, 37}}, true},
        {"coastal far from water", "shipyard", a, {{25, 38}}, false},
        {"coastal visited from water", "shipyard", a, {{21, 38}, {19, 38}}, false},
        {"town on water", "town", a, {a}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto ctx = make_context();
        MapState& s = *ctx;
        for (const Cell& w : k.water) s.water_cells().insert(w);
        const auto e = entry(k.type, k.type == "hut" ? "a" : "");
        // The body is worked out from a, so every case has to stand at a. As before, body_at and
        // the last two arguments of _element_ok take the stored position, one row and one column
        // less.
        const auto body = detail::body_at(k.type, e, Cell{a.r - 1, a.c - 1});
        EXPECT_EQ(_element_ok(s, e, k.type, body, k.at.r, k.at.c, k.at.r - 1, k.at.c - 1), k.ok);
    }
}

struct SpareDoors : WithSpotCatalogue {};

// The hut "twin" at (20, 30) has the doors (21, 30) and (21, 32) and its guard seat (22, 30)
// beside the first only: a road at a side of the second needs a wall that cannot be built.
TEST_F(SpareDoors, ARoadBesideAnUnguardedDoorRefuses) {
    struct Case {
        const char* what;
        std::string subtype;
        std::optional<Cell> visit;
        std::optional<Cell> road;
        bool refused;
    };
    // Only a road at a side of a door without a guard place refuses, so (21, 33) and (22, 32)
    // count for the door (21, 32) and the diagonal (22, 33) does not. With a single door, without
    // guard places, or with a seat that covers both doors, the same kind of road does no harm.
    const std::vector<Case> cases = {
        {"road at a side of the spare door", "twin", Cell{1, 0}, Cell{21, 33}, true},
        {"road below the spare door", "twin", Cell{1, 0}, Cell{22, 32}, true},
        {"road only diagonal to it", "twin", Cell{1, 0}, Cell{22, 33}, false},
        {"road beside the guarded door", "twin", Cell{1, 0}, Cell{21, 29}, false},
        {"no road", "twin", Cell{1, 0}, std::nullopt, false},
        {"no visit offset", "twin", std::nullopt, Cell{21, 33}, false},
        {"two doors, no guard places", "pair", Cell{1, 0}, Cell{21, 33}, false},
        {"one door", "bare", Cell{1, 0}, Cell{22, 30}, false},
        {"one of the seats covers both doors", "wide", Cell{1, 0}, Cell{21, 33}, false},
    };
    for (const Case& k : cases) {
        auto ctx = make_context();
        MapState& s = *ctx;
        if (k.road) s.occ().add_flag(*k.road, Occ::ROAD);
        // A named local, as the call below takes its address.
        const EntryCatalogue cat = EntryCatalogue::of(data::catalog::CatalogObject(entry("hut", k.subtype)->json()));
        EXPECT_EQ(_needs_a_wall_that_cannot_be_built(s, &cat, 20, 30, k.visit), k.refused) << k.what;
    }
    auto ctx = make_context();
    // Without a catalogue entry nothing is known about further doors, so the answer is false.
    EXPECT_FALSE(_needs_a_wall_that_cannot_be_built(*ctx, nullptr, 20, 30, Cell{1, 0}));
}

}  // namespace placement_placement_test
