// The generation context: construction, its draws in order, the zone geometry, the fields
// and their orders, the knobs and constants, and the base-map cache.
#include "generator/map_state.hpp"
#include "grid/render_map.hpp"
#include "mapfile/template_lib.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <functional>
#include <type_traits>

#include "context_fixture.hpp"
#include "core/errors.hpp"
#include "grid/map_cells.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/scaffold.hpp"

namespace brimsolt::generator {
namespace {

using namespace testing;

TEST(MapStateHeader, ContextIsNeitherCopiedNorAssigned) {
    static_assert(!std::is_copy_constructible_v<MapState>);
    static_assert(!std::is_copy_assignable_v<MapState>);
    static_assert(std::is_base_of_v<grid::tile_map::AuxSource, MapState>);
}

TEST(MapStateHeader, ZonePairsOfNumbersAndTextsOrderWithoutError) {
    ZonePairSet pairs;
    pairs.insert({ZoneId(3), ZoneId("3")});
    pairs.insert({ZoneId("3"), ZoneId(3)});
    pairs.insert({ZoneId(3), ZoneId("3")});
    EXPECT_EQ(pairs.size(), 2u);
}

// The constructor's draws replayed on a generator of the same seed, group by group; the
// values that come straight from a draw are compared, and the two generators must stand at
// the same place afterwards.
void replay_and_compare(const Template& t, std::int64_t seed, const MapState& s) {
    core::Random r(seed);
    const std::vector<ZoneId> outer = t.outer_zones();
    const std::optional<ZoneId> centre = t.center_id();
    // 1, 2: rotation.
    double rot = r.uniform(-t.map_rotation, t.map_rotation);
    if (t.quarter_turn) rot += 90.0 * r.randint(0, 3);
    EXPECT_EQ(s.rot, rot);
    // 3: wavy borders, in all_zones order.
    std::vector<ZoneId> all;
    if (centre) all.push_back(*centre);
    all.insert(all.end(), outer.begin(), outer.end());
    ASSERT_EQ(s.all_zones, all);
    ASSERT_EQ(s.wavy.size(), all.size());
    for (const ZoneId& z : all) {
        const Wavy& w = s.wavy.at(z);
        EXPECT_EQ(w.phase1, r.uniform(0, 6.283185307179586));
        EXPECT_EQ(w.phase2, r.uniform(0, 6.283185307179586));
        EXPECT_EQ(w.amplitude, r.uniform(0.1, 0.22));
        EXPECT_EQ(w.frequency, r.uniform(0.04, 0.09));
    }
    // The cell at the middle: on a map of even size a row and a column of the two round the
    // middle of cells 1 .. s, by a draw each.
    if (s.s % 2 == 0) {
        const int row = s.s / 2 + r.randint(0, 1);
        const int col = s.s / 2 + r.randint(0, 1);
        EXPECT_EQ(s.middle_cell, (Cell{row, col}));
        if (centre && t.region_mode != "arrangement" && t.region_mode != "graph")
            EXPECT_EQ(s.zc.at(*centre), s.middle_cell);  // those modes place every zone afresh
    }
    // 4, 5: weight jitters.
    if (centre) r.uniform(0.92, 1.1);
    for (std::size_t i = 0; i < outer.size(); ++i) r.uniform(0.9, 1.12);
    // 6: the arms of the held slots.
    std::vector<std::string> slots;
    if (t.layout.empty()) {
        slots = {"center", "north", "south", "east", "west"};
    } else {
        for (const auto& [slot, step] : t.layout) slots.push_back(slot);
    }
    for (const std::string& slot : slots) {
        if (slot == "center" || !t.zone_by_slot(slot)) continue;
        r.uniform(-9, 9);
        r.uniform(1.0, 1.15);
    }
    // 7, 8: the layouts.
    if (t.region_mode == "arrangement") {
        ASSERT_TRUE(s._arr_layout);
        EXPECT_EQ(s._arr_layout->rot, r.uniform(0, 360));
        for (int i = 0; i < ARRANGE_DRAWS; ++i) r.uniform(0, 1);
    } else {
        EXPECT_FALSE(s._arr_layout);
    }
    if (t.region_mode == "graph")
        for (int i = 0; i < FORCE_DRAWS; ++i) r.uniform(0, 1);
    // 9, 10: factions.
    const std::vector<std::string>& factions = FACTIONS();
    std::vector<std::string> used;
    ZoneMap<std::string> expected;
    for (const ZoneId& z : outer) {
        std::vector<std::string> cands;
        for (const auto& f : factions)
            if (std::find(used.begin(), used.end(), f) == used.end()) cands.push_back(f);
        expected[z] = r.choice(cands);
        used.push_back(expected[z]);
        if (used.size() >= 4) used = {used[used.size() - 2], used.back()};
    }
    for (const auto& [owner, faction] : s.faction_overrides) {
        if (std::find(factions.begin(), factions.end(), faction) == factions.end()) continue;
        std::optional<ZoneId> last;
        for (const ZoneId& z : t.player_zones())
            if (t.zone(z).owner == owner) last = z;
        if (last) expected[*last] = faction;
    }
    if (centre) {
        std::vector<std::string> pool;
        for (const auto& f : factions) {
            bool held = false;
            for (const ZoneId& z : t.player_zones())
                held = held || (expected.contains(z) && expected.at(z) == f);
            if (!held) pool.push_back(f);
        }
        if (pool.empty()) pool = factions;
        expected[*centre] = r.choice(pool);
    }
    EXPECT_EQ(std::vector(s.zone_faction.begin(), s.zone_faction.end()),
              std::vector(expected.begin(), expected.end()));
    core::Random after = s.rng;
    EXPECT_EQ(after.random(), r.random()) << "the constructor drew a different number of times";
}

TEST(MapStateConstruction, DrawsReplayOverRegionModesAndTemplateKinds) {
    struct Case {
        const char* name;
        std::function<void(Template&)> edit;
    };
    const std::vector<Case> cases = {
        {"voronoi with centre", [](Template&) {}},
        {"no centre", [](Template& t) { t = cross(76, false); }},
        {"quarter turn", [](Template& t) { t.quarter_turn = true; }},
        {"two slots", [](Template& t) {
             t.layout["north"] = {-1.0, 0.0};
             t.layout["south"] = {1.0, 0.0};
             t.layout["nowhere"] = {0.5, 0.5};
         }},
        {"arrangement", [](Template& t) { t.region_mode = "arrangement"; }},
        {"graph", [](Template& t) { t.region_mode = "graph"; }},
        {"boxes", [](Template& t) {
             t.region_mode = "boxes";
             t.zones.at(ZoneId(3)).box = core::Json::array({0.0, 1.0, 0.0, 1.0});
         }},
        {"mirror", [](Template& t) {
             t.kind = "mirror";
             t.has_underground = true;
         }},
        {"two-level", [](Template& t) {
             t.has_underground = true;
             t.zones.at(ZoneId(4)).placement = "underground";
         }},
        {"rotation 0, weights, round centre", [](Template& t) {
             t.map_rotation = 0;
             t.center_round = true;
             t.zones.at(ZoneId(2)).weight = 0.0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::int64_t seed : {1, 77, 123456789}) {
            Template t = cross();
            c.edit(t);
            auto s = make_state(t, {.seed = seed});
            replay_and_compare(t, seed, *s);
        }
    }
}

TEST(MapStateConstruction, FactionOverridesChangeNoPick) {
    Template t = cross();
    auto plain = make_state(t, {.seed = 5});
    const std::string red = plain->zone_faction.at(ZoneId(1));
    const std::string other = red == "death" ? "life" : "death";
    core::OrderedMap<int, std::string> ov;
    ov[0] = other;
    ov[7] = "life";       // no player zone has owner 7
    ov[1] = "wizardry";   // no such faction
    auto s = make_state(t, {.seed = 5, .faction_overrides = ov});
    EXPECT_EQ(s->zone_faction.at(ZoneId(1)), other);
    for (int z : {2, 3, 4}) EXPECT_EQ(s->zone_faction.at(ZoneId(z)), plain->zone_faction.at(ZoneId(z)));
    replay_and_compare(t, 5, *s);

    // Two player zones of one owner: the later takes the override.
    Template same = cross();
    same.zones.at(ZoneId(2)).owner = 0;
    core::OrderedMap<int, std::string> ov0;
    ov0[0] = "might";
    auto s2 = make_state(same, {.seed = 9, .faction_overrides = ov0});
    auto p2 = make_state(same, {.seed = 9});
    EXPECT_EQ(s2->zone_faction.at(ZoneId(2)), "might");
    EXPECT_EQ(s2->zone_faction.at(ZoneId(1)), p2->zone_faction.at(ZoneId(1)));
}

std::vector<ZoneId> all_but_centre_then_centre(const std::vector<ZoneId>& all) {
    std::vector<ZoneId> v(all.begin() + 1, all.end());
    v.push_back(all.front());
    return v;
}

TEST(MapStateConstruction, FieldsAndTheirOrders) {
    Template t = cross(304);
    t.zones[ZoneId(9)] = zone(9, ZoneType::TREASURE, "", 30);  // a second treasure zone
    auto s = make_state(t, {.seed = 3, .native_town_soils = false, .arena_settings = true});
    EXPECT_FALSE(s->NATIVE_TOWN_SOILS);
    EXPECT_TRUE(s->ARENA_SETTINGS);
    EXPECT_EQ(s->s, 304);
    EXPECT_EQ((std::pair{s->cr, s->cc}), (std::pair{153, 153}));
    EXPECT_EQ(&s->geo(), &*s->map->geo);
    EXPECT_EQ(s->center, ZoneId(0));
    const std::vector<ZoneId> all = {0, 1, 2, 3, 4};
    EXPECT_EQ(s->all_zones, all);
    EXPECT_EQ(s->zone_order, (std::vector<ZoneId>{1, 2, 3, 4, 0}));
    EXPECT_EQ((std::pair{s->R_center, s->R_outer}), (std::pair{50, 42}));
    EXPECT_FALSE(s->center_area_frac);
    auto keys = [](const auto& m) {
        std::vector<ZoneId> k;
        for (const auto& kv : m) k.push_back(kv.first);
        return k;
    };
    EXPECT_EQ(keys(s->zc), all);
    // The centre zone at the cell drawn round the middle (152.5, 152.5) of the 304 map.
    EXPECT_EQ(s->zc.at(ZoneId(0)), s->middle_cell);
    EXPECT_TRUE(s->middle_cell.r == 152 || s->middle_cell.r == 153) << s->middle_cell.r;
    EXPECT_TRUE(s->middle_cell.c == 152 || s->middle_cell.c == 153) << s->middle_cell.c;
    EXPECT_EQ(keys(s->ZONE_WEIGHT), all);
    EXPECT_EQ(keys(s->zone_faction), all_but_centre_then_centre(all));
    EXPECT_EQ(keys(s->zone_value), all);
    EXPECT_EQ(keys(s->town_pos), all);
    EXPECT_EQ(keys(s->key_points), all);
    EXPECT_EQ(keys(s->zone_owner), (std::vector<ZoneId>{1, 2}));
    EXPECT_EQ(s->zone_owner.at(ZoneId(2)), 1);
    EXPECT_NE(&s->town_pos.at(ZoneId(1)), &s->town_pos.at(ZoneId(2)));
    for (const ZoneId& z : all) EXPECT_EQ(s->zone_value.at(z), 0);
    EXPECT_TRUE(s->layout_dropped.empty());
    EXPECT_TRUE(s->objects.empty() && s->guard_targets.empty() && s->water_deep.empty());
    EXPECT_FALSE(s->quest_mgr || s->_st || s->barrier_side || s->_gate_clear || s->_gate_lines);
    EXPECT_EQ(s->_blend_count, 0);
    EXPECT_TRUE(s->region().empty() && s->water_cells().empty() && s->free_paths().empty());
    // Zones with their arms at D_outer from the centre (arm length draw 1.0 to 1.15).
    for (int z : {1, 2, 3, 4}) {
        const Cell c = s->zc.at(ZoneId(z));
        const double d = std::hypot(c.r - 153, c.c - 153);
        EXPECT_GE(d, 99.0);
        EXPECT_LE(d, 116.0);
    }
}

TEST(MapStateConstruction, ZoneGeometryEdgeCases) {
    {  // Radii at every size, a centre of base size 0.
        for (auto [size, rc, ro, d] : std::vector<std::array<int, 4>>{
                 {304, 50, 42, 100}, {228, 37, 31, 74}, {152, 25, 21, 50}, {76, 12, 10, 24}}) {
            Template t = cross(size);
            auto s = make_state(t);
            EXPECT_EQ((std::array{s->R_center, s->R_outer}), (std::array{rc, ro})) << size;
            // The outer centres stand at the outer distance `d` times the arm draw (1.0 to 1.15).
            for (int z : {1, 2, 3, 4}) {
                const Cell c = s->zc.at(ZoneId(z));
                const double dist = std::hypot(c.r - s->cr, c.c - s->cc);
                EXPECT_GE(dist, d - 1.0) << size << " zone " << z;
                EXPECT_LE(dist, d * 1.15 + 1.0) << size << " zone " << z;
            }
        }
        // A base size of 0 is the default size, 30, in the radii as in the region weights.
        Template t = cross(304);
        t.zones.at(ZoneId(0)).base_size = 0;
        t.center_round = true;
        auto s = make_state(t);
        EXPECT_EQ(s->R_center, 43);
        EXPECT_DOUBLE_EQ(*s->center_area_frac, 40.0 / (30 * 5));
    }
    {  // A negative base size under the square root.
        Template t = cross();
        t.zones.at(ZoneId(1)).base_size = -4;
        EXPECT_THROW(make_state(t), core::ValueError);
    }
    {  // Rotation 0 is still drawn; a quarter turn lands within R of a multiple of 90.
        Template t = cross();
        t.map_rotation = 0;
        EXPECT_EQ(make_state(t)->rot, 0.0);
        t.map_rotation = 15;
        t.quarter_turn = true;
        for (std::int64_t seed = 1; seed < 20; ++seed) {
            const double rot = make_state(t, {.seed = seed})->rot;
            const double off = std::fmod(rot + 45.0, 90.0) - 45.0;
            EXPECT_LE(std::abs(off), 15.0);
        }
    }
    {  // Graph mode replaces zc whole; weights from the sizes over the template's zones.
        Template t = cross();
        t.region_mode = "graph";
        auto s = make_state(t);
        EXPECT_EQ(s->zc.at(ZoneId(0)), (Cell{20, 21}));
        // The centre point is the cell drawn round the middle (38.5, 38.5).
        EXPECT_EQ(s->center_pos, s->middle_cell);
        EXPECT_TRUE(s->middle_cell.r == 38 || s->middle_cell.r == 39) << s->middle_cell.r;
        EXPECT_TRUE(s->middle_cell.c == 38 || s->middle_cell.c == 39) << s->middle_cell.c;
        const double mean = (40 + 30 * 4) / 5.0;
        EXPECT_DOUBLE_EQ(s->ZONE_WEIGHT.at(ZoneId(0)), 0.6 + 0.9 * std::sqrt(40 / mean));
    }
    {  // Boxes: the middle of the diamond's bounding box; others keep their slot centres.
        Template t = cross();
        t.region_mode = "boxes";
        t.zones.at(ZoneId(3)).box = core::Json::array({0.0, 1.0, 0.0, 1.0});
        auto s = make_state(t);
        auto plain = cross();
        auto p = make_state(plain);
        EXPECT_EQ(s->zc.at(ZoneId(3)), (Cell{38, 38}));  // rows and columns 1..76
        EXPECT_EQ(s->zc.at(ZoneId(4)), p->zc.at(ZoneId(4)));
    }
    {  // Fixed centres win over every mode; the corner centre still moves the centre zone.
        Template t = cross(304);
        t.region_mode = "graph";
        core::OrderedMap<ZoneId, Cell> fixed;
        fixed[ZoneId(4)] = Cell{5, 6};
        fixed[ZoneId(0)] = Cell{7, 8};
        t.level.fixed_zc = fixed;
        t.center_corner = true;
        auto s = make_state(t);
        EXPECT_EQ(s->center_pos, (Cell{69, 152}));
        std::vector<std::pair<ZoneId, Cell>> zc(s->zc.begin(), s->zc.end());
        EXPECT_EQ(zc, (std::vector<std::pair<ZoneId, Cell>>{{4, {5, 6}}, {0, {69, 152}}}));
    }
    {  // A corner centre without a centre zone moves only the point.
        Template t = cross(304, false);
        t.center_corner = true;
        auto s = make_state(t);
        EXPECT_EQ(s->center_pos, (Cell{69, 152}));
        EXPECT_EQ(s->zc.size(), 4u);
    }
}

TEST(MapStateConstruction, MapDocumentFromScaffoldOrBaseMap) {
    Template t = cross(152);
    t.has_underground = true;
    auto s = make_state(t);
    EXPECT_EQ(s->geo().map_size, 152);
    EXPECT_EQ(s->geo().num_levels, 2);

    const auto path = std::filesystem::temp_directory_path() / "h14ctx_base_76.h4c";
    mapfile::scaffold::build(76, 1).save(path);
    _clear_base_map_cache_for_tests();
    auto b = make_state(t, {.base_map = path.string()});
    EXPECT_EQ(b->s, 76);
    EXPECT_EQ(b->geo().num_levels, 1);
    // The copy is the caller's: changing it leaves the cache as read.
    b->map->objects.push_back("x");
    b->map->tiles.clear();
    auto c = make_state(t, {.base_map = path.string()});
    EXPECT_TRUE(c->map->objects.empty());
    EXPECT_EQ(c->map->tiles.size(), static_cast<std::size_t>(c->geo().tiles_per_level));
    EXPECT_EQ(_base_map_parses_for_tests(), 1u);
    EXPECT_THROW(make_state(t, {.base_map = (path.string() + ".missing")}), core::IoError);
    EXPECT_EQ(_base_map_parses_for_tests(), 1u);
    std::filesystem::remove(path);
}

// The zones of an arrangement or a force layout are placed between the two phases of
// construction: a context whose placement did not run is refused by the centre check, which
// names the first unplaced zone; with it run, or in a mode that places no zones by a layout,
// the check passes.
TEST(MapStateConstruction, AZonePlacementNotRunIsRefusedByTheCentreCheck) {
    struct Case {
        const char* region_mode;
        bool slots;    // the outer zones keep their slots (which give centres of their own)
        bool placed;   // the zone placement runs between the phases
        const char* message;  // empty: the check passes
    };
    const std::vector<Case> cases = {
        {"arrangement", false, false, "zone 1 was not placed by the 'arrangement' layout"},
        {"graph", false, false, "zone 1 was not placed by the 'graph' layout"},
        {"arrangement", false, true, ""},
        {"graph", false, true, ""},
        {"voronoi", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.region_mode) + (c.placed ? " placed" : " not placed"));
        Template t = cross();
        t.region_mode = c.region_mode;
        if (!c.slots)
            for (auto& [z, zone] : t.zones)
                if (z != ZoneId(0)) zone.slot.clear();
        auto s = built_context(t, {.seed = 1, .library = NO_LIBRARY}, c.placed ? &place_doubles : +[](MapState&) {});
        if (*c.message == '\0') {
            EXPECT_NO_THROW(s->_check_zone_centres());
            continue;
        }
        try {
            s->_check_zone_centres();
            ADD_FAILURE() << "an unplaced zone passed";
        } catch (const core::ValueError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The native region layer's view of the zones: indices from 1 in zone order, whatever the
// ids, with the barrier and passages as the layer's own values.
TEST(MapStateNative, ZonesReachTheRegionLayerAsIndices) {
    Template t = cross();
    auto s = make_state(t);
    for (int id = 0; id <= 4; ++id) EXPECT_EQ(s->zone_index(ZoneId(id)), id + 1);
    EXPECT_EQ(s->zone_index(ZoneId("late")), 6);
    EXPECT_EQ(s->zone_index(ZoneId(-1)), 7);
    EXPECT_EQ(s->zone_index(ZoneId("late")), 6);
    s->region().clear();
    s->region().insert_or_assign(Cell{5, 5}, ZoneId(3));
    s->region().insert_or_assign(Cell{5, 6}, domain::BarrierRegion{});
    s->region().insert_or_assign(Cell{5, 7}, domain::PassageRegion{"passage:1"});
    s->region().insert_or_assign(Cell{5, 8}, ZoneId(-1));
    std::vector<std::optional<std::int64_t>> seen;
    s->each_region([&](Cell, std::optional<std::int64_t> v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<std::optional<std::int64_t>>{4, std::nullopt, grid::tile_map::detail::REGION_PASSAGE_, 7}));
}

// Before the partition every zone of the layout has its centre on the map.
TEST(MapStateConstruction, ZoneCentresOffTheLayoutOrTheMapAreRefusedByName) {
    struct Case {
        const char* name;
        std::function<void(Template&)> edit;
        std::string message;
    };
    const Case cases[] = {
        {"a slot the layout lacks", [](Template& t) { t.zones.at(ZoneId(3)).slot = "nowhere"; },
         "zone 3: slot 'nowhere' is not in template.json's layout"},
        {"no slot", [](Template& t) { t.zones.at(ZoneId(3)).slot.clear(); },
         "zone 3 has no slot: give it one that template.json's layout lists"},
        {"a slot taken", [](Template& t) { t.zones.at(ZoneId(3)).slot = "north"; },
         "zone 3: slot 'north' is already 1's; each zone needs a slot of its own"},
        {"a step off the map", [](Template& t) { t.layout = {{"north", {-2.5, 0.0}}, {"south", {1.0, 0.0}},
                                                              {"east", {0.0, 1.0}}, {"west", {0.0, -1.0}}}; },
         "zone 1: its centre ("},
        {"a corner off the map",
         [](Template& t) {
             t.center_corner = true;
             t.center_corner_offset = std::pair{1.0, 1.0};
             t.center_corner_reach = 1.0;
         },
         "center_corner_offset [1.0, 1.0] with center_corner_reach 1.0 puts the map's centre at ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Template t = cross();
        c.edit(t);
        auto s = make_state(t);
        try {
            s->_check_zone_centres();
            ADD_FAILURE() << "not refused";
        } catch (const core::ValueError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    Template t = cross();
    EXPECT_NO_THROW(make_state(t)->_check_zone_centres());
}

// An outer zone drawn beyond the diamond's edge but on the square still takes the cells
// nearest to it, so its centre is no reason to refuse the map.
TEST(MapStateConstruction, AZoneCentreBeyondTheDiamondButOnTheSquareIsKept) {
    Template t = cross();
    t.layout = {{"north", {-0.85, -0.85}}, {"south", {1.0, 0.0}}, {"east", {0.0, 1.0}}, {"west", {0.0, -1.0}}};
    auto s = make_state(t);
    const Cell c = s->zc.at(ZoneId(1));
    ASSERT_FALSE(s->geo().in_diamond(c.r, c.c)) << c.r << "," << c.c;
    ASSERT_TRUE(c.r >= 0 && c.c >= 0 && c.r < s->s && c.c < s->s) << c.r << "," << c.c;
    EXPECT_NO_THROW(s->_check_zone_centres());
}

TEST(MapStateKnobs, ReadThroughToTheTemplate) {
    Template t = cross();
    auto s = make_state(t);
    EXPECT_EQ(s->FP_SPAN(), 11);
    EXPECT_EQ(s->COSMETIC_STRIDE(), 6);
    EXPECT_EQ(s->SAFE_VARIETY_TYPES().size(), 43u);
    EXPECT_EQ(s->FILL_EXCLUDE_().size(), 15u);
    t.fp_span = 5;
    t.fp_dilate = 2;
    t.edge_margin = 4;
    t.deep_loot_pockets = false;
    t.pile_prob = 0.25;
    t.diversity_penalty = 3.5;
    t.cosmetic_stride = 0;
    t.free_loot_types = {"campfire"};
    EXPECT_EQ((std::tuple{s->FP_SPAN(), s->FP_DILATE(), s->EDGE_MARGIN(), s->DEEP_LOOT_POCKETS(),
                          s->PILE_PROB(), s->DIVERSITY_PENALTY(), s->COSMETIC_STRIDE()}),
              (std::tuple{5, 2, 4, false, 0.25, 3.5, 0}));
    EXPECT_EQ(s->FREE_LOOT_TYPES(), (std::set<std::string>{"campfire"}));
    EXPECT_EQ(MapState::ALL_STAGES().size(), 14u);
    EXPECT_TRUE(MapState::ALL_STAGES().count("obstacles"));
    EXPECT_EQ(MapState::UNIQUE_ONCE_TYPES(), (std::set<std::string>{"artifact"}));
    EXPECT_EQ(MapState::GUARD_VALUE_JITTER, 0.2);
    EXPECT_EQ(MapState::CLUSTER_MAX, 3);
}

TEST(MapStateKnobs, VisitOffsetOfKindsWithoutVisitCell) {
    Template t = cross();
    auto s = make_state(t);
    for (const char* kind : {"random_monster", "decorative", "filler_obstacle", "filler_decor",
                             "landmark", "system_object"})
        EXPECT_EQ(s->_visit_offset(kind, "x", "left", "life"), std::nullopt) << kind;
}

TEST(TemplateKinds, TwoLevelAndMirror) {
    Template t = cross();
    EXPECT_FALSE(is_mirror(t));
    EXPECT_FALSE(is_two_level(t));
    t.has_underground = true;
    EXPECT_FALSE(is_two_level(t));  // no zone underground
    t.zones.at(ZoneId(3)).placement = "underground";
    EXPECT_TRUE(is_two_level(t));
    t.kind = "mirror";
    EXPECT_TRUE(is_mirror(t));
    EXPECT_FALSE(is_two_level(t));
}

// The finished-map audit reads the library's records and patches through the context.
TEST(MapStateConstruction, AuditsAFreshMap) {
    Template t = cross();
    const auto context = built_context(t, {.seed = 4});
    const MapState& s = *context;
    std::size_t records = 0;
    s.each_library_record([&](const std::string& blob, const core::Json&) { records += !blob.empty(); });
    EXPECT_GT(records, 100u);
    brimsolt::grid::render_map::RenderMap render(s);
    const auto found = render.audit();
    EXPECT_TRUE(found.walled_towns.empty());
    EXPECT_TRUE(found.off_map_objects == 0);
}

}  // namespace
}  // namespace brimsolt::generator
