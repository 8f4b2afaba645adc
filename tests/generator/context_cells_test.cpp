// The context's cell operations: occupancy marks, lookups, road tests and marks, flag views
// and the free-path writers, on both flag stores.
#include <gtest/gtest.h>

#include "context_fixture.hpp"
#include "core/errors.hpp"
#include "grid/map_cells.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/template_lib.hpp"

namespace brimsolt::generator {
namespace {

using namespace testing;
using grid::tile_map::Occ;

// Every test gets a fresh state. Members initialise in declaration order, so t has to stand before
// s, which is built from it.
class ContextCells : public ::testing::Test {
protected:
    Template t = cross();
    std::unique_ptr<MapState> s = make_state(t);
    // The raw word holds every flag of the cell, so an equality test on it also fails when an
    // unexpected bit is left behind.
    std::uint32_t bits(Cell c) const { return s->occ()._raw(c); }
    // Asks the live view, not the FREE_PATHS bit. The two can differ: a blocked cell may carry the
    // bit and still be missing from the view, as FreePathWriters shows.
    bool on_skeleton(Cell c) const { return s->free_paths().contains(c); }
};

TEST_F(ContextCells, OccupancyMarks) {
    const Cell a{10, 10}, b{10, 11}, c{10, 12}, d{11, 10}, w{11, 11};
    for (Cell x : {a, b, c, d, w}) s->add_free_path(x);
    s->occ().add_flag(w, Occ::WALK_ONTO);

    // All five cells start on the skeleton, so the exact comparison also shows that a solid body
    // strips the FREE_PATHS bit instead of just hiding the cell.
    s->occupy_body(a);
    EXPECT_EQ(bits(a), Occ::PLACED | Occ::SOLID);
    EXPECT_FALSE(on_skeleton(a));
    s->occupy_body(b, {.solid = false, .obstacle = true});
    EXPECT_EQ(bits(b), Occ::PLACED | Occ::OBSTACLE);
    // Neither solid nor an obstacle: PLACED alone does not block walking, so the cell keeps its
    // FREE_PATHS bit.
    s->occupy_body(c, {.solid = false});
    EXPECT_EQ(bits(c), Occ::PLACED | Occ::FREE_PATHS);
    EXPECT_TRUE(on_skeleton(c));
    s->occupy_body(w);  // WALK_ONTO: stays on the skeleton
    EXPECT_TRUE(on_skeleton(w));
    EXPECT_TRUE(s->occ().has_flag(w, Occ::SOLID));

    // A fill, freed again: the blocking bits go, the others stay; the cell stays off.
    s->reserve_clear(d);
    // Recording the body takes d off the skeleton by clearing its FREE_PATHS bit. That is why
    // free_body below cannot bring it back: it lifts what blocks the cell but restores no bit.
    s->record_body({d});
    s->mark_fill(d);
    EXPECT_FALSE(on_skeleton(d));
    s->free_body(d);
    EXPECT_EQ(bits(d), Occ::CLEAR | Occ::OBJ_BODY);
    EXPECT_FALSE(on_skeleton(d));

    // A visit cell of a solid body: SOLID goes, PLACED stays, CLEAR and VISIT_CELLS come.
    s->reserve_visit(a);
    EXPECT_EQ(bits(a), Occ::PLACED | Occ::VISIT_CELLS | Occ::CLEAR);
    EXPECT_FALSE(s->occ().blocks_foot(a));

    const Cell e{20, 20};
    s->add_free_path(e);
    s->reserve_deco(e);
    s->reserve_safe(e);
    s->seat_guard(e);
    // Unlike a solid or recorded body, none of these three marks takes a cell off the skeleton,
    // not even a seated guard.
    EXPECT_EQ(bits(e), Occ::FREE_PATHS | Occ::PLACED | Occ::CLEAR | Occ::SAFE_ZONE | Occ::GUARD);
    EXPECT_TRUE(on_skeleton(e));

    // record_body: nothing for an empty body; WALK_ONTO keeps the cell on the skeleton.
    const auto ver = s->occ().ver();
    // The flag views are cached against this counter and even an add that changes nothing moves
    // it, so an empty body must not reach the store at all.
    s->record_body({});
    EXPECT_EQ(s->occ().ver(), ver);
    s->record_body({w, e});
    EXPECT_TRUE(on_skeleton(w));
    EXPECT_FALSE(on_skeleton(e));
    EXPECT_FALSE(s->occ().has_flag(e, Occ::FREE_PATHS));
}

TEST_F(ContextCells, LookupsAndStatus) {
    const Cell anchor{30, 30}, body{30, 31}, lone{5, 5};
    EXPECT_EQ(s->owner_of(lone), std::nullopt);
    EXPECT_TRUE(s->body_of(anchor).empty());
    // With only a region set, each other field of the status must come back empty or false, not as
    // a default that could pass for an answer.
    s->region().insert_or_assign(lone, ZoneId(3));
    CellStatus st = s->cell_status(lone);
    EXPECT_TRUE(st.flags.empty());
    EXPECT_FALSE(st.blocks_foot || st.visit || st.guard || st.road || st.owner || st.kind ||
                 st.subtype);
    EXPECT_EQ(st.region, RegionValue(ZoneId(3)));

    s->record_body({anchor, body});
    // The tables are filled by hand because they use different keys: cell_owner maps each cell to
    // its anchor, while body, type and subtype are looked up under the anchor. The entry
    // \"ignored\" on the body cell would surface if the lookup used the cell itself.
    s->cell_owner()[anchor] = anchor;
    s->cell_owner()[body] = anchor;
    s->cell_body()[anchor] = {anchor, body};
    s->cell_type()[anchor] = "mine";
    s->cell_subtype()[anchor] = "ore";
    s->cell_type()[body] = "ignored";
    s->occ().add_flag(body, Occ::GUARD | Occ::ROAD | Occ::PLACED);
    st = s->cell_status(body);
    EXPECT_EQ(st.owner, anchor);
    EXPECT_EQ(st.kind, "mine");
    EXPECT_EQ(st.subtype, "ore");
    // The names come in a fixed order, not in the order the flags were added: OBJ_BODY was set
    // first here and is listed last.
    EXPECT_EQ(st.flags, (std::vector<std::string>{"PLACED", "ROAD", "GUARD", "OBJ_BODY"}));
    // The cell blocks walking although neither SOLID nor OBSTACLE is among its flags, so code must
    // ask blocks_foot instead of testing those two bits.
    EXPECT_TRUE(st.blocks_foot && st.guard && st.road);
    EXPECT_EQ(s->body_of(anchor), (std::vector<Cell>{anchor, body}));
    // An owner without a type entry gives no kind, whatever the cell itself holds.
    s->cell_type().erase(anchor);
    EXPECT_EQ(s->cell_status(body).kind, std::nullopt);
}

TEST_F(ContextCells, RoadTestsAndMarks) {
    const Cell water{12, 12}, gate_water{12, 13}, barrier{14, 14}, gate_line{14, 15},
        corridor{14, 16}, door{16, 16}, guard{17, 17}, deco{18, 18}, forbidden{19, 19},
        plain{20, 20};
    // The gate_water cell is both barrier and water, so it has to pass both rules before a road
    // may cross it.
    for (Cell c : {barrier, gate_line, corridor, gate_water})
        s->region().insert_or_assign(c, domain::BarrierRegion{});
    s->water_cells().insert(water);
    s->water_cells().insert(gate_water);
    s->cells->no_road.insert(forbidden);
    s->cells->set_door(Cell{16, 15}, door);
    s->occ().add_flag(guard, Occ::PLACED | Occ::GUARD);
    s->reserve_deco(deco);

    // Before the passages: no water or barrier cell takes a road.
    for (Cell c : {water, gate_water, barrier, gate_line, corridor}) {
        EXPECT_FALSE(s->can_paint_road(c));
        // A refused reservation is silent: reserve_road returns without an error and leaves the
        // ROAD bit unset, so callers have to read the flag to learn the outcome.
        s->reserve_road(c);
        EXPECT_FALSE(s->occ().has_flag(c, Occ::ROAD));
    }
    // _gate_clear opens cells for painting, while _gate_lines, when not empty, narrows which
    // barrier cells may be reserved. The corridor is in the first set only, hence paintable but
    // not reserved.
    s->_gate_clear = CellSet{gate_water, gate_line, corridor};
    s->_gate_lines = CellSet{gate_line};
    struct Case {
        Cell cell;
        bool can_paint, reserved;
    };
    // Painting and reserving are separate questions, so each row states both. A seated guard's
    // cell takes a road although it is PLACED, while a decoration's cell and a no_road cell
    // refuse.
    for (const Case& c : std::vector<Case>{{water, false, false},
                                           {gate_water, true, false},  // water, barrier
                                           {barrier, false, false},
                                           {gate_line, true, true},
                                           {corridor, true, false},
                                           {door, true, true},
                                           {guard, true, true},
                                           {deco, false, false},
                                           {forbidden, false, false},
                                           {plain, true, true}}) {
        EXPECT_EQ(s->can_paint_road(c.cell), c.can_paint) << c.cell.r << "," << c.cell.c;
        s->reserve_road(c.cell);
        EXPECT_EQ(s->occ().has_flag(c.cell, Occ::ROAD), c.reserved) << c.cell.r << "," << c.cell.c;
    }
    // Without gate lines the corridor is the barrier pass.
    s->_gate_lines = CellSet{};
    s->reserve_road(corridor);
    EXPECT_TRUE(s->occ().has_flag(corridor, Occ::ROAD));

    // set_road: exactly the given cells, refused ones included, repeats ignored.
    s->set_road(std::vector<Cell>{deco, water, deco});
    // The roads reserved above on the gate line, corridor, door, guard and plain cells are gone:
    // set_road replaces the whole set and does not add to it.
    EXPECT_EQ(*s->road(), (CellSet{water, deco}));
    s->set_road(CellSet{});
    EXPECT_TRUE(s->road()->empty());
}

TEST_F(ContextCells, FlagViewsAreCachedSnapshots) {
    const Cell a{10, 10}, b{11, 11};
    auto v1 = s->obstacle();
    EXPECT_EQ(s->obstacle().get(), v1.get());
    s->mark_fill(a);
    auto v2 = s->obstacle();
    // Holding v1 keeps its set alive, so a new snapshot cannot land on the same address and the
    // pointer comparison is meaningful. The old set also stays empty: a holder keeps what it was
    // given.
    EXPECT_NE(v2.get(), v1.get());
    EXPECT_TRUE(v1->empty());
    EXPECT_EQ(*v2, CellSet{a});
    // An add that changes nothing still moves the counter and retires the snapshot.
    s->mark_fill(a);
    EXPECT_NE(s->obstacle().get(), v2.get());
    // Several bits at once are answered, but not from a flag's cache entry.
    EXPECT_EQ(*s->_occ_set(Occ::OBSTACLE | Occ::GUARD), CellSet{a});
    EXPECT_EQ(s->_occ_set(Occ::OBSTACLE).get(), s->obstacle().get());
    // The guard seating of the facade: a set taken just before holds the new seat.
    auto g = s->guard();
    // Called on s->cells, this seating also shows in the set already handed out, whereas mark_fill
    // above left v1 untouched. Code that holds a guard set across such a call sees it grow.
    s->cells->seat_guard(b);
    EXPECT_TRUE(g->contains(b));
    EXPECT_EQ(*s->guard(), CellSet{b});
    struct View {
        std::shared_ptr<const CellSet> (MapState::*get)() const;
        std::uint32_t bit;
    };
    for (const View& v : {View{&MapState::placed, Occ::PLACED}, View{&MapState::solid, Occ::SOLID},
                          View{&MapState::visit_cells, Occ::VISIT_CELLS},
                          View{&MapState::clear, Occ::CLEAR},
                          View{&MapState::safe_zone, Occ::SAFE_ZONE},
                          View{&MapState::road, Occ::ROAD},
                          View{&MapState::obj_body, Occ::OBJ_BODY}}) {
        // The column comes from the bit's position, so each flag gets a cell of its own: bit 1 <<
        // 3 would go to column 23.
        const Cell c{40, static_cast<int>(std::countr_zero(v.bit)) + 20};
        s->occ().add_flag(c, v.bit);
        EXPECT_TRUE(((*s).*v.get)()->contains(c)) << v.bit;
    }
}

TEST_F(ContextCells, FreePathWriters) {
    const Cell a{10, 10}, b{10, 11}, c{10, 12};
    s->occupy_body(b);
    // A blocked cell is refused outright: the call returns false and writes no bit, so freeing b
    // later would not put it on the skeleton.
    EXPECT_FALSE(s->add_free_path(b));
    EXPECT_FALSE(s->occ().has_flag(b, Occ::FREE_PATHS));
    EXPECT_TRUE(s->add_free_path(a));
    // The live view itself may be passed: it is taken by value.
    s->set_free_paths(s->free_paths()._as_set());
    EXPECT_EQ(s->free_paths()._as_set(), CellSet{a});
    // The bulk writer differs from add_free_path: it sets the bit even on the blocked b, and the
    // view then leaves b out. Since a is not in the new set, it drops off.
    s->set_free_paths(CellSet{b, c});
    EXPECT_TRUE(s->occ().has_flag(b, Occ::FREE_PATHS));
    EXPECT_EQ(s->free_paths()._as_set(), CellSet{c});
    // Nothing is added here. Once the body is gone, the bit written while b was blocked starts to
    // count.
    s->free_body(b);
    EXPECT_EQ(s->free_paths()._as_set(), (CellSet{b, c}));
    s->add_free_paths(std::vector<Cell>{a, a});
    // The repeated a counts once: b, c and a make three.
    EXPECT_EQ(s->free_paths().size(), 3u);
    s->discard_free_path(a);
    EXPECT_FALSE(s->occ().has_flag(a, Occ::FREE_PATHS));
}

// Every marking operation on a scripted sequence, run on a context over the portable store
// and one over the native store: after each step every answer agrees on every cell of the
// native square.
TEST(ContextCellsStores, BothStoresAnswerAlike) {
    if (!grid::tile_map::detail::_core()) GTEST_SKIP() << "native library not loaded";
    Template t = cross();
    auto py = make_state(t);
    auto nat = make_state(t);
    // The skeleton is built from the store it is given, so occ has to be swapped first and
    // free_paths rebuilt on the new one. The same order holds for the native state below.
    py->cells->occ = std::make_unique<grid::tile_map::detail::PyTileMap_>(py->geo());
    py->cells->free_paths = grid::map_cells::detail::Skeleton_(*py->cells->occ);
    nat->cells->occ = std::make_unique<grid::tile_map::detail::NativeTileMap_>(nat->geo());
    nat->cells->free_paths = grid::map_cells::detail::Skeleton_(*nat->cells->occ);

    const int dim = 78;
    std::vector<Cell> square;
    for (int r = 0; r < dim; ++r)
        for (int c = 0; c < dim; ++c) square.push_back({r, c});
    // Cells above, below and to the right of the square check that both stores also agree on
    // coordinates outside it.
    for (Cell outside : {Cell{-1, 5}, Cell{78, 3}, Cell{5, 200}}) square.push_back(outside);
    for (MapState* s : {py.get(), nat.get()}) {
        for (int i = 0; i < 20; ++i) {
            s->region().insert_or_assign(Cell{30, 20 + i}, domain::BarrierRegion{});
            s->water_cells().insert(Cell{32, 20 + i});
        }
        // Barrier row 30 now holds a cell in both gate sets, one that is only clear and many in
        // neither, and water row 32 has one opened cell, so the road steps meet the different
        // rules.
        s->_gate_clear = CellSet{{30, 25}, {32, 25}, {30, 26}};
        s->_gate_lines = CellSet{{30, 25}};
    }
    using Op = std::function<void(MapState&)>;
    // The column step changes with the row, 1, 2 or 3, so the marks form an uneven pattern. Row 21
    // is swept cell by cell, row 20 only at columns 15, 18, 21 and so on.
    auto each = [](auto f) {
        return [f](MapState& s) {
            for (int r = 20; r < 45; ++r)
                for (int c = 15; c < 45; c += (r % 3) + 1) f(s, Cell{r, c});
        };
    };
    // Order matters: each step works on the marks left by the earlier ones, so later steps meet
    // cells with many mixtures of flags.
    const std::vector<std::pair<const char*, Op>> script = {
        {"skeleton", [](MapState& s) {
             CellSet cells;
             // Wider than the area swept by each, so a rim of skeleton cells stays clear of the
             // sweeps' marks.
             for (int r = 18; r < 50; ++r)
                 for (int c = 12; c < 50; ++c) cells.insert(Cell{r, c});
             s.set_free_paths(cells);
         }},
        {"bodies", each([](MapState& s, Cell c) {
             if ((c.r + c.c) % 5 == 0) s.occupy_body(c);
             if ((c.r + c.c) % 5 == 1) s.occupy_body(c, {.solid = false, .obstacle = true});
             if ((c.r + c.c) % 5 == 2) s.occupy_body(c, {.solid = false});
         })},
        {"walk onto", each([](MapState& s, Cell c) {
             // Runs after the bodies so that the flag also lands on cells that are already solid.
             // At (21, 29) the sum 50 gives a solid body, and 7 * 21 + 29 = 176 is a multiple of
             // 11.
             if ((c.r * 7 + c.c) % 11 == 0) s.occ().add_flag(c, Occ::WALK_ONTO);
         })},
        {"fills", each([](MapState& s, Cell c) { if (c.r % 4 == 0) s.mark_fill(c); })},
        {"visits", each([](MapState& s, Cell c) { if (c.c % 6 == 0) s.reserve_visit(c); })},
        {"records", [](MapState& s) { s.record_body({{21, 21}, {21, 22}, {22, 21}, {44, 44}}); }},
        {"free", each([](MapState& s, Cell c) { if (c.r % 8 == 0) s.free_body(c); })},
        {"clear, deco, safe, guard", each([](MapState& s, Cell c) {
             switch ((c.r + 2 * c.c) % 7) {
                 case 0: s.reserve_clear(c); break;
                 case 1: s.reserve_deco(c); break;
                 case 2: s.reserve_safe(c); break;
                 case 3: s.seat_guard(c); break;
                 default: break;
             }
         })},
        {"roads", each([](MapState& s, Cell c) { s.reserve_road(c); })},
        {"graft", each([](MapState& s, Cell c) { s.add_free_path(c); })},
        {"discard", each([](MapState& s, Cell c) { if (c.c % 5 == 0) s.discard_free_path(c); })},
        {"set road", [](MapState& s) {
             // Names a barrier cell, a water cell and the last corner of the square, because
             // set_road has to accept cells that reserve_road would refuse.
             s.set_road(std::vector<Cell>{{20, 20}, {30, 22}, {32, 22}, {77, 77}});
         }},
        {"edge of square", [](MapState& s) {
             for (Cell c : {Cell{0, 0}, Cell{0, 77}, Cell{77, 0}, Cell{77, 77}, Cell{-1, 5},
                            Cell{78, 3}, Cell{5, 200}}) {
                 s.occupy_body(c);
                 s.reserve_clear(c);
             }
         }},
    };
    for (const auto& [name, op] : script) {
        SCOPED_TRACE(name);
        op(*py);
        op(*nat);
        for (const Cell& c : square) {
            // ASSERT ends the test at the first differing cell. The stores would stay apart from
            // there on, and later steps would only repeat the failure.
            ASSERT_EQ(py->occ()._raw(c), nat->occ()._raw(c)) << c.r << "," << c.c;
            ASSERT_EQ(py->occ().blocks_foot(c), nat->occ().blocks_foot(c));
            ASSERT_EQ(py->free_paths().contains(c), nat->free_paths().contains(c));
            ASSERT_EQ(py->can_paint_road(c), nat->can_paint_road(c)) << c.r << "," << c.c;
        }
        // Compares whole sets as well, which would expose a cell that one store lists and the
        // square does not cover.
        EXPECT_EQ(py->free_paths()._as_set(), nat->free_paths()._as_set());
        for (auto view : {&MapState::placed, &MapState::solid, &MapState::obstacle,
                          &MapState::visit_cells, &MapState::clear, &MapState::safe_zone,
                          &MapState::road, &MapState::guard, &MapState::obj_body})
            EXPECT_EQ(*((*py).*view)(), *((*nat).*view)());
    }
}

}  // namespace
}  // namespace brimsolt::generator

namespace brimsolt::generator {
namespace {

// The invariant checks read the context itself.
TEST(ContextInvariants, StepRunnerChecksTheContext) {
    Template t = cross();
    auto s = make_state(t);
    ::setenv("RMG_CHECK_INVARIANTS", "1", 1);
    std::vector<pipeline::Step> steps;
    // A sound step comes first, so the error naming 'orphan' shows that the check passed after
    // this stage and ran again after the next.
    steps.emplace_back("fine", [&] { s->add_free_path(Cell{10, 10}); });
    steps.emplace_back("orphan", [&] { s->cell_owner()[Cell{12, 12}] = Cell{13, 13}; });
    std::string error;
    try {
        pipeline::run(steps, {}, {}, 0, s.get());
    } catch (const core::InternalError& e) {
        // Kept outside the try block: if nothing is thrown, the text stays empty and the
        // comparison below fails.
        error = e.what();
    }
    ::unsetenv("RMG_CHECK_INVARIANTS");
    EXPECT_EQ(error, "after stage 'orphan': 1 cell(s) owned by an object with no recorded body");
    // With its body the owner is whole, but no record of it stands on the map: a ghost.
    s->cell_body()[Cell{13, 13}] = {Cell{12, 12}};
    error.clear();
    try {
        // Called directly, the check needs no environment variable; that one only matters to the
        // step runner and is already unset here.
        pipeline::check_invariants(*s, "x");
    } catch (const core::InternalError& e) {
        error = e.what();
    }
    EXPECT_EQ(error,
              "after stage 'x': 2 entries kept for an object that is not on the map, e.g. cell_body (13, 13), "
              "cell_owner (12, 12) -> (13, 13)");
    // The zero bytes are built by count because a string made from a literal would end at its
    // first zero. Only the record is added, the cell tables stay as they were, and that is enough
    // to satisfy the check.
    s->map->add_object(mapfile::template_lib::patch_xy(std::string(12, '\0') + "rock", 12, 12));
    EXPECT_NO_THROW(pipeline::check_invariants(*s, "x"));
}

}  // namespace
}  // namespace brimsolt::generator
