/*
 * Works on a step list in two separate passes: validate() checks the order without running
 * anything, and run() executes the list. run() does not call validate(), so a caller that wants
 * the order checked must do so first. With checks on, check_invariants() follows each executed
 * step, and the first broken invariant ends the run with an exception naming that step. The three
 * checks only read the context, and each builds a message with a full count and, for two of them,
 * a sample of at most five.
 */
#include "generator/pipeline.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "core/errors.hpp"

namespace brimsolt::generator::pipeline {

namespace {

std::string quoted(const std::string& name) { return "'" + name + "'"; }

std::string cell_text(Cell c) { return "(" + std::to_string(c.r) + ", " + std::to_string(c.c) + ")"; }

// Unset and empty both mean off; any other text turns the checks on, even "0".
bool checks_requested() {
    const char* value = std::getenv("RMG_CHECK_INVARIANTS");
    return value != nullptr && *value != '\0';
}

}  // namespace

const std::vector<Step>& validate(const std::vector<Step>& steps) {
    std::unordered_set<std::string> names;
    // All names are gathered first, so a dependency that stands too late is told apart from one
    // that does not exist.
    for (const Step& s : steps) names.insert(s.name);
    std::unordered_set<std::string> passed;
    for (const Step& s : steps) {
        for (const std::string& dep : s.after) {
            if (!names.count(dep))
                throw core::InternalError("pipeline: step " + quoted(s.name) +
                                          " depends on unknown " + quoted(dep));
            // Gates play no part here: a dependency on a gated step is met by its place in the
            // list, even if run() later skips it. A step that names itself fails here, since its
            // name is added only after this loop.
            if (!passed.count(dep))
                throw core::InternalError("pipeline: step " + quoted(s.name) +
                                          " runs before its dependency " + quoted(dep));
        }
        passed.insert(s.name);
    }
    return steps;
}

std::int64_t run(const std::vector<Step>& steps, const std::set<std::string>& active_gates,
                 const Progress& progress, std::int64_t extra_total,
                 const InvariantSource* ctx) {
    const bool checks = ctx != nullptr && checks_requested();
    // These point into `steps`, so the list must not change while a step runs.
    std::vector<const Step*> active;
    for (const Step& s : steps)
        if (!s.gate || active_gates.count(*s.gate)) active.push_back(&s);
    // With 12 steps, 2 of them gated off, and an extra total of 3, the total is 13 while the
    // reported indexes run from 0 to 9.
    const auto total = static_cast<std::int64_t>(active.size()) + extra_total;
    for (std::size_t i = 0; i < active.size(); ++i) {
        const Step& s = *active[i];
        if (progress) progress(static_cast<std::int64_t>(i), total, s.name);
        s.run();
        if (checks) check_invariants(*ctx, s.name);
    }
    return total;
}

void check_invariants(const InvariantSource& ctx, const std::string& after) {
    for (Invariant check : INVARIANTS) {
        const std::optional<std::string> message = check(ctx);
        // An empty message counts as a pass, just like an absent one.
        if (message && !message->empty())
            throw core::InternalError("after stage " + quoted(after) + ": " + *message);
    }
}

std::optional<std::string> _skeleton_is_walkable(const InvariantSource& ctx) {
    std::vector<Cell> bad;
    ctx.each_skeleton_cell([&](Cell c) {
        if (ctx.blocks_foot(c)) bad.push_back(c);
    });
    if (bad.empty()) return std::nullopt;
    // Sorted so that the sample does not depend on the order in which the skeleton is walked.
    std::sort(bad.begin(), bad.end());
    std::string sample = "[";
    for (std::size_t i = 0; i < bad.size() && i < 5; ++i) {
        if (i) sample += ", ";
        sample += cell_text(bad[i]);
    }
    sample += "]";
    return std::to_string(bad.size()) +
           " cell(s) are BOTH the walkable skeleton and a wall, e.g. " + sample;
}

std::optional<std::string> _owned_cells_have_an_owner(const InvariantSource& ctx) {
    std::int64_t count = 0;
    ctx.each_owner([&](Cell, const std::optional<Cell>& owner) {
        // Counts cells, not owners: a bodiless object owning six cells adds six. Cells with an
        // absent owner are passed over.
        if (owner && !ctx.has_body(*owner)) ++count;
    });
    if (count == 0) return std::nullopt;
    return std::to_string(count) + " cell(s) owned by an object with no recorded body";
}

std::optional<std::string> _kept_objects_are_on_the_map(const InvariantSource& ctx) {
    struct Entry {
        std::string_view store;
        Cell at, anchor;
    };
    // The store names are held as views, so their text must outlive the walk, until the sample is
    // built.
    std::vector<Entry> entries;
    ctx.each_object_entry([&](std::string_view store, Cell at, Cell anchor) { entries.push_back({store, at, anchor}); });
    // The anchors that records stand at, as a flat map over the box of cells from (0, 0) that
    // holds every anchor an entry names.
    Cell box{0, 0};
    // Anchors (3, 7) and (5, 2) give a box of 6 rows by 8 columns, where (5, 2) has slot 5 * 8 + 2
    // = 42. A negative anchor does not widen the box and has no slot, so its entry is reported as
    // missing.
    for (const Entry& e : entries) box = {std::max(box.r, e.anchor.r + 1), std::max(box.c, e.anchor.c + 1)};
    const auto slot = [&](Cell a) -> std::optional<std::size_t> {
        if (a.r < 0 || a.c < 0 || a.r >= box.r || a.c >= box.c) return std::nullopt;
        return static_cast<std::size_t>(a.r) * static_cast<std::size_t>(box.c) + static_cast<std::size_t>(a.c);
    };
    std::vector<char> on_map(static_cast<std::size_t>(box.r) * static_cast<std::size_t>(box.c), 0);
    ctx.each_record_anchor([&](Cell a) {
        // A record outside the box matches no entry and can be dropped.
        if (const auto s = slot(a)) on_map[*s] = 1;
    });
    std::int64_t count = 0;
    std::string sample;
    for (const Entry& e : entries) {
        if (const auto s = slot(e.anchor); s && on_map[*s]) continue;
        // The count goes up for every missing entry, but only the first five reach the sample.
        if (count++ >= 5) continue;
        sample += (sample.empty() ? "" : ", ") + std::string(e.store) + " " + cell_text(e.at);
        if (e.at != e.anchor) sample += " -> " + cell_text(e.anchor);
    }
    if (count == 0) return std::nullopt;
    return std::to_string(count) + " entr" + (count == 1 ? "y" : "ies") +
           " kept for an object that is not on the map, e.g. " + sample;
}

}  // namespace brimsolt::generator::pipeline
