// The step runner: dependency checks, gates, progress and the invariant checks.
#include "generator/pipeline.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "core/errors.hpp"

namespace brimsolt::generator::pipeline {
namespace {

// Exercises the step runner in three parts: the dependency check on a step list, the run itself
// with its gates and progress reports, and the invariant checks made after a stage. Steps made by
// the small builder append their name to a log, so a test reads back what ran and in what order.
// An expected InternalError is turned into its text, an empty string meaning that none was thrown,
// while exceptions of other kinds pass through. The fake context feeds the invariant checks from
// plain containers. The last test changes a process-wide environment variable and unsets it when
// done.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const core::InternalError& e) {
        return e.what();
    }
    return "";
}

Step step(std::string name, std::vector<std::string> after = {},
          std::optional<std::string> gate = {}, std::vector<std::string>* log = nullptr) {
    // The action captures this copy because name itself is moved into the Step in the same call,
    // where the order of evaluating arguments is not fixed. The log is held by pointer and must
    // outlive the run; with a null log the action does nothing.
    std::string n = name;
    return Step(std::move(name), [log, n] { if (log) log->push_back(n); }, std::move(gate),
                std::move(after));
}

TEST(PipelineValidate, ReportsTheFirstFaultyDependencyOfEachKind) {
    struct Case {
        std::vector<Step> steps;
        std::string error;
    };
    // List order is run order. In {a after b, b} the name b exists but comes later, which gives
    // "runs before"; a name found nowhere gives "unknown". A step naming itself counts as the
    // first kind, since it does not stand earlier than itself.
    const std::vector<Case> cases = {
        {{}, ""},
        {{step("a"), step("b", {"a"}), step("c", {"a", "b"})}, ""},
        {{step("a", {"x"})}, "pipeline: step 'a' depends on unknown 'x'"},
        {{step("a", {"b"}), step("b")}, "pipeline: step 'a' runs before its dependency 'b'"},
        {{step("a", {"a"})}, "pipeline: step 'a' runs before its dependency 'a'"},
        // Within one step the first faulty dependency is reported, whichever its kind.
        {{step("a", {"b", "x"}), step("b")}, "pipeline: step 'a' runs before its dependency 'b'"},
        {{step("a", {"x", "b"}), step("b")}, "pipeline: step 'a' depends on unknown 'x'"},
        // Gates play no part, and repeated names are accepted.
        {{step("a", {}, "off"), step("a"), step("b", {"a"}, "off")}, ""},
        {{step("Placing mines"), step("b", {"Placing mines", "Placing oracles"})},
         "pipeline: step 'b' depends on unknown 'Placing oracles'"},
    };
    for (const Case& c : cases) {
        // Comparing addresses proves that validate hands back the caller's own list and not a
        // copy. When validate throws, the exception leaves through the comparison, so only the
        // cases without an error reach it.
        std::string err = error_of([&] { EXPECT_EQ(&validate(c.steps), &c.steps); });
        EXPECT_EQ(err, c.error);
    }
}

struct Call {
    // For a progress report, i counts from 0 over the steps that run, and total is the figure the
    // runner announces with it.
    std::int64_t i, total;
    std::string name;
    bool operator==(const Call&) const = default;
};

TEST(PipelineRun, RunsActiveStepsWithConsecutiveIndices) {
    std::vector<std::string> log;
    std::vector<Call> calls;
    const std::vector<Step> steps = {
        step("mines", {}, "mines", &log),   step("oracles", {"mines"}, "grail", &log),
        step("always", {}, {}, &log),        step("t1", {}, "treasure", &log),
        step("t2", {}, "treasure", &log),
    };
    const Progress progress = [&](std::int64_t i, std::int64_t t, const std::string& n) {
        calls.push_back({i, t, n});
    };
    // The last argument, 1, is added to the total and the result but not to the indices: four
    // active steps plus 1 give 5, reported as 0 to 3 of 5. "oracles" runs although the "mines"
    // step it depends on is gated off, and the gate "unused", which matches no step, does no harm.
    EXPECT_EQ(run(steps, {"grail", "treasure", "unused"}, progress, 1), 5);
    EXPECT_EQ(log, (std::vector<std::string>{"oracles", "always", "t1", "t2"}));
    EXPECT_EQ(calls, (std::vector<Call>{{0, 5, "oracles"}, {1, 5, "always"}, {2, 5, "t1"},
                                        {3, 5, "t2"}}));

    log.clear();
    // Without gates only the ungated step is left, so the result is 0 + 1. The progress callback
    // may be omitted.
    EXPECT_EQ(run(steps, {}), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"always"}));
    // With no steps the result is just the number passed in.
    EXPECT_EQ(run({}, {"mines"}, progress, 7), 7);
}

TEST(PipelineRun, SelectionIsFixedBeforeTheFirstStepAndAThrowingReportStopsTheRun) {
    std::set<std::string> gates = {"a"};
    std::vector<std::string> log;
    std::vector<Step> steps;
    // The first action empties the very set that is passed to run. If gates were looked up again
    // before each step, "second" would be missing from the log.
    steps.emplace_back("first", [&] { gates.clear(); log.push_back("first"); }, "a");
    steps.emplace_back("second", [&] { log.push_back("second"); }, "a");
    run(steps, gates);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));

    log.clear();
    // The report for index 1 comes before the step it announces, so throwing there leaves "second"
    // out of the log while "first" has already run.
    const Progress throws_on_second = [](std::int64_t i, std::int64_t, const std::string&) {
        if (i == 1) throw core::ValueError("stop");
    };
    // The gates are spelled out here because the first step emptied the set during the run above.
    EXPECT_THROW(run(steps, {"a"}, throws_on_second), core::ValueError);
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
}

// A context whose skeleton, walls, ownership, records and kept entries a test sets directly.
struct FakeContext : InvariantSource {
    struct Entry {
        std::string store;
        Cell at, anchor;
    };
    std::vector<Cell> skeleton;
    std::set<Cell> walls;
    // Each pair is a cell and the anchor of its owner; nullopt marks a cell without an owner.
    std::vector<std::pair<Cell, std::optional<Cell>>> owners;
    std::set<Cell> bodies;
    std::vector<Cell> records;
    std::vector<Entry> entries;
    // Mutable because each_owner is const. It lets a test see whether the ownership check ran at
    // all.
    mutable int owner_walks = 0;

    void each_record_anchor(const std::function<void(Cell)>& visit) const override {
        for (Cell c : records) visit(c);
    }
    void each_object_entry(const std::function<void(std::string_view, Cell, Cell)>& visit) const override {
        for (const Entry& e : entries) visit(e.store, e.at, e.anchor);
    }

    void each_skeleton_cell(const std::function<void(Cell)>& visit) const override {
        for (Cell c : skeleton) visit(c);
    }
    bool blocks_foot(Cell cell) const override { return walls.count(cell) != 0; }
    void each_owner(
        const std::function<void(Cell, const std::optional<Cell>&)>& visit) const override {
        ++owner_walks;
        for (const auto& [c, o] : owners) visit(c, o);
    }
    bool has_body(Cell anchor) const override { return bodies.count(anchor) != 0; }
};

TEST(PipelineInvariants, MessagesAreExact) {
    FakeContext ctx;
    EXPECT_EQ(_skeleton_is_walkable(ctx), std::nullopt);
    EXPECT_EQ(_owned_cells_have_an_owner(ctx), std::nullopt);

    // Given out of order to show that the sample is sorted. Of the eight cells, (9, 9) and (5, 5)
    // are not walls, which leaves 6 clashes; the message shows five, so (70, 0) is counted but not
    // listed.
    ctx.skeleton = {{50, 2}, {41, 3}, {40, 17}, {9, 9}, {60, 1}, {41, 1}, {70, 0}, {5, 5}};
    ctx.walls = {{50, 2}, {41, 3}, {40, 17}, {60, 1}, {41, 1}, {70, 0}, {3, 3}};
    EXPECT_EQ(_skeleton_is_walkable(ctx),
              "6 cell(s) are BOTH the walkable skeleton and a wall, e.g. "
              "[(40, 17), (41, 1), (41, 3), (50, 2), (60, 1)]");

    // Cells are counted, not owners: (1, 1) and (1, 2) both name the anchor (1, 1), which has no
    // body, and make 2. The unowned cell is skipped, and (3, 3) passes because a body stands at
    // (7, 7).
    ctx.owners = {{{1, 1}, Cell{1, 1}}, {{1, 2}, Cell{1, 1}}, {{2, 2}, std::nullopt},
                  {{3, 3}, Cell{7, 7}}};
    ctx.bodies = {{7, 7}};
    EXPECT_EQ(_owned_cells_have_an_owner(ctx),
              "2 cell(s) owned by an object with no recorded body");
    // The direct call above has already walked the owners, so the count restarts before the check
    // that this walk is skipped.
    ctx.owner_walks = 0;
    EXPECT_EQ(error_of([&] { check_invariants(ctx, "Placing towns"); }),
              "after stage 'Placing towns': 6 cell(s) are BOTH the walkable skeleton and a "
              "wall, e.g. [(40, 17), (41, 1), (41, 3), (50, 2), (60, 1)]");
    // The first failing check stops the others.
    EXPECT_EQ(ctx.owner_walks, 0);
    ctx.walls.clear();
    EXPECT_EQ(error_of([&] { check_invariants(ctx, "x"); }),
              "after stage 'x': 2 cell(s) owned by an object with no recorded body");
}

// An entry is a ghost when no record stands at the anchor it names, whatever cell it is
// kept under; the count covers every ghost, the sample the first five in walk order.
TEST(PipelineInvariants, GhostsAreCountedAndNamedByStoreAndCell) {
    FakeContext ctx;
    EXPECT_EQ(_kept_objects_are_on_the_map(ctx), std::nullopt);
    ctx.records = {{20, 38}, {5, 5}, {20, 38}};
    ctx.entries = {{"objects", {20, 38}, {20, 38}}, {"guard_reserved", {22, 38}, {20, 38}}};
    EXPECT_EQ(_kept_objects_are_on_the_map(ctx), std::nullopt);
    // The reverse of the guard_reserved entry: the cell it is kept under has a record, but its
    // anchor (22, 38) has none. The arrow appears because the two cells differ; an entry anchored
    // at its own cell prints that cell once.
    ctx.entries.push_back({"guard_seat", {20, 38}, {22, 38}});
    EXPECT_EQ(_kept_objects_are_on_the_map(ctx),
              "1 entry kept for an object that is not on the map, e.g. guard_seat (20, 38) -> (22, 38)");
    // Five more ghosts make 6, but the sample ends after five entries, so (30, 4) is counted
    // without being named.
    for (int i = 0; i < 5; ++i) ctx.entries.push_back({"anchor_visit", {30, i}, {30, i}});
    EXPECT_EQ(_kept_objects_are_on_the_map(ctx),
              "6 entries kept for an object that is not on the map, e.g. guard_seat (20, 38) -> (22, 38), "
              "anchor_visit (30, 0), anchor_visit (30, 1), anchor_visit (30, 2), anchor_visit (30, 3)");
    // The checks run in order: the owners first, then the ghosts.
    ctx.owners = {{{1, 1}, Cell{2, 2}}};
    EXPECT_EQ(error_of([&] { check_invariants(ctx, "Repairing reachability"); }),
              "after stage 'Repairing reachability': 1 cell(s) owned by an object with no recorded body");
    ctx.owners.clear();
    EXPECT_EQ(error_of([&] { check_invariants(ctx, "Repairing reachability"); }),
              "after stage 'Repairing reachability': 6 entries kept for an object that is not on the map, e.g. "
              "guard_seat (20, 38) -> (22, 38), anchor_visit (30, 0), anchor_visit (30, 1), anchor_visit (30, 2), "
              "anchor_visit (30, 3)");
}

TEST(PipelineInvariants, EnvironmentSwitchesTheChecks) {
    FakeContext broken;
    broken.owners = {{{1, 1}, Cell{2, 2}}};
    const std::vector<Step> steps = {step("only")};
    struct Case {
        const char* value;  // null: unset
        bool pass_ctx;
        bool fails;
    };
    // Any non-empty value turns the checks on, even "0" and "false"; unset and empty leave them
    // off. The last case has them on but passes no context, so there is nothing to check.
    for (const Case& c : {Case{nullptr, true, false}, Case{"", true, false},
                          Case{"0", true, true}, Case{"false", true, true},
                          Case{"1", false, false}}) {
        // All cases share one process, so the variable has to be read afresh on each run for them
        // to differ.
        if (c.value) {
            ::setenv("RMG_CHECK_INVARIANTS", c.value, 1);
        } else {
            ::unsetenv("RMG_CHECK_INVARIANTS");
        }
        const std::string err =
            error_of([&] { run(steps, {}, {}, 0, c.pass_ctx ? &broken : nullptr); });
        EXPECT_EQ(!err.empty(), c.fails) << (c.value ? c.value : "(unset)");
        if (c.fails) {
            EXPECT_EQ(err,
                      "after stage 'only': 1 cell(s) owned by an object with no recorded body");
        }
    }
    ::unsetenv("RMG_CHECK_INVARIANTS");
}

}  // namespace
}  // namespace brimsolt::generator::pipeline
