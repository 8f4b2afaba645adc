#include "generator/pipeline.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "core/errors.hpp"

namespace brimsolt::generator::pipeline {

namespace {

std::string quoted(const std::string& name) { return "'" + name + "'"; }

std::string cell_text(Cell c) { return "(" + std::to_string(c.r) + ", " + std::to_string(c.c) + ")"; }

bool checks_requested() {
    const char* value = std::getenv("RMG_CHECK_INVARIANTS");
    return value != nullptr && *value != '\0';
}

}  // namespace

const std::vector<Step>& validate(const std::vector<Step>& steps) {
    std::unordered_set<std::string> names;
    for (const Step& s : steps) names.insert(s.name);
    std::unordered_set<std::string> passed;
    for (const Step& s : steps) {
        for (const std::string& dep : s.after) {
            if (!names.count(dep))
                throw core::InternalError("pipeline: step " + quoted(s.name) +
                                          " depends on unknown " + quoted(dep));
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
    std::vector<const Step*> active;
    for (const Step& s : steps)
        if (!s.gate || active_gates.count(*s.gate)) active.push_back(&s);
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
        if (owner && !ctx.has_body(*owner)) ++count;
    });
    if (count == 0) return std::nullopt;
    return std::to_string(count) + " cell(s) owned by an object with no recorded body";
}

std::optional<std::string> _kept_objects_are_on_the_map(const InvariantSource& ctx) {
    std::vector<Cell> on_map;
    ctx.each_record_anchor([&](Cell a) { on_map.push_back(a); });
    std::sort(on_map.begin(), on_map.end());
    std::int64_t count = 0;
    std::string sample;
    ctx.each_object_entry([&](std::string_view store, Cell at, Cell anchor) {
        if (std::binary_search(on_map.begin(), on_map.end(), anchor)) return;
        if (count++ >= 5) return;
        sample += (sample.empty() ? "" : ", ") + std::string(store) + " " + cell_text(at);
        if (at != anchor) sample += " -> " + cell_text(anchor);
    });
    if (count == 0) return std::nullopt;
    return std::to_string(count) + " entr" + (count == 1 ? "y" : "ies") +
           " kept for an object that is not on the map, e.g. " + sample;
}

}  // namespace brimsolt::generator::pipeline
