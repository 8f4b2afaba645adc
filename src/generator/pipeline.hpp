// The step runner of a generation: checks that every step stands after the steps it depends
// on, runs the steps whose gates are active with a progress report before each, and, when
// the environment asks for it (RMG_CHECK_INVARIANTS non-empty), checks the invariants of the
// generation context after every step: the skeleton is walkable, every owned cell's owner has
// a recorded body, and nothing is kept for an object that is no longer on the map (a ghost
// left by a removal that missed a store). It knows the context only through InvariantSource.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cell.hpp"

namespace brimsolt::generator::pipeline {

using core::Cell;

// What the invariant checks read of the generation context.
class InvariantSource {
public:
    virtual ~InvariantSource() = default;
    // Every cell of the walkable skeleton, in the skeleton's own order.
    virtual void each_skeleton_cell(const std::function<void(Cell)>& visit) const = 0;
    virtual bool blocks_foot(Cell cell) const = 0;
    // Every (cell, owner anchor) entry of the owner map; the owner may be absent.
    virtual void each_owner(
        const std::function<void(Cell, const std::optional<Cell>&)>& visit) const = 0;
    // Whether the anchor has an entry in the body map.
    virtual bool has_body(Cell anchor) const = 0;
    // The anchor of every object record of the map document (its stored position in the
    // context's frame).
    virtual void each_record_anchor(const std::function<void(Cell)>& visit) const = 0;
    // Every entry kept for a placed object that names it by its anchor: the store's name, the
    // cell the entry is kept under and the anchor it names.
    virtual void each_object_entry(const std::function<void(std::string_view store, Cell at, Cell anchor)>& visit) const = 0;
};

// One generation step: its name (also the progress text), the work, the gate that enables it
// (absent: always active) and the names of the steps that must stand earlier.
struct Step {
    std::string name;
    std::function<void()> run;
    std::optional<std::string> gate;
    std::vector<std::string> after;

    Step(std::string name, std::function<void()> run, std::optional<std::string> gate = {},
         std::vector<std::string> after = {})
        : name(std::move(name)), run(std::move(run)), gate(std::move(gate)),
          after(std::move(after)) {}
};

using Progress = std::function<void(std::int64_t index, std::int64_t total, const std::string&)>;

// `steps` itself when every dependency names a step standing earlier; otherwise
// InternalError "pipeline: step 'X' depends on unknown 'Y'" or "... runs before its
// dependency 'Y'" for the first violation.
const std::vector<Step>& validate(const std::vector<Step>& steps);

// Runs the active steps in order and returns their number plus `extra_total`.
std::int64_t run(const std::vector<Step>& steps, const std::set<std::string>& active_gates,
                 const Progress& progress = {}, std::int64_t extra_total = 0,
                 const InvariantSource* ctx = nullptr);

// InternalError "after stage 'X': <message>" for the first invariant that does not hold.
void check_invariants(const InvariantSource& ctx, const std::string& after);

// Each returns absent when its invariant holds, else a message.
std::optional<std::string> _skeleton_is_walkable(const InvariantSource& ctx);
std::optional<std::string> _owned_cells_have_an_owner(const InvariantSource& ctx);
std::optional<std::string> _kept_objects_are_on_the_map(const InvariantSource& ctx);

using Invariant = std::optional<std::string> (*)(const InvariantSource&);
// The invariant checks in the order they run.
inline constexpr std::array<Invariant, 3> INVARIANTS{_skeleton_is_walkable, _owned_cells_have_an_owner,
                                                     _kept_objects_are_on_the_map};

}  // namespace brimsolt::generator::pipeline
