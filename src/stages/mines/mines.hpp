// The mines stage of the step "Placing mines": every zone gets the mines its template
// promises, wood and ore first beside each of its towns, the rest (and what found no place by
// a town) anywhere in the zone. Each mine's spot comes from a ladder of three searches, from
// the guarded-object search down to a scan of the whole zone; a mine that stands keeps its
// surroundings clear, is registered for a guard when it is worth it, and may get resource
// piles beside it. Mines that stand nowhere are reported in one console line at the end.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/cell.hpp"
#include "domain/zone_id.hpp"
#include "generator/stage.hpp"

namespace brimsolt::mapfile::template_lib {
struct LibEntry;
}

namespace brimsolt::stages::mines {

using core::Cell;
using domain::ZoneId;
using generator::MapState;
using EntryPtr = std::shared_ptr<const mapfile::template_lib::LibEntry>;

// The resources whose mines are first tried beside a town, in this order.
inline constexpr std::array<std::string_view, 2> TOWN_RES{"wood_mine", "ore_mine"};
inline constexpr int NEAR_TOWN_PAD = 1;      // free margin of a mine beside a town
inline constexpr int SCATTER_PAD = 1;        // free margin of a scattered mine
inline constexpr int ANY_SPOT_TRIES = 16;    // draws of the last spot search before a mine is missed
inline constexpr int MINE_CLEAR_RADIUS = 2;  // clear disc around a mine of the first search

class MinesStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Placing mines";
    static constexpr std::optional<std::string_view> GATE = "mines";
    std::string_view name() const override { return "mines"; }
    void run(MapState& ctx) override;
    // Places one mine of the resource `res` in the zone, close to `near` when given; false
    // when no record or no spot was found.
    bool _place_mine(MapState& ctx, const ZoneId& zone_name, const std::string& res, int pad,
                     std::optional<Cell> near = std::nullopt);

    virtual ~MinesStage() = default;

protected:
    // The services the stage calls, one a step of a mine; tests put doubles in by subclassing.
    virtual std::optional<Cell> _spot_guarded(MapState& ctx, const ZoneId& zone_name, int pad,
                                              std::optional<Cell> near, const std::string& subtype,
                                              const EntryPtr& entry);
    virtual std::optional<Cell> _force_mine_spot(MapState& ctx, const ZoneId& zone_name, const EntryPtr& entry,
                                                 Cell voff);
    virtual std::optional<Cell> _any_footprint_spot(MapState& ctx, const ZoneId& zone_name, const EntryPtr& entry,
                                                    Cell voff);
    virtual void _register(MapState& ctx, Cell spot, double value, const ZoneId& zone_name);
    virtual void _resources_near_mine(MapState& ctx, const ZoneId& zone_name, Cell spot, const std::string& res);
};

// The step's entry point: runs a new MinesStage on the context.
void stage_mines(generator::MapState& ctx);

}  // namespace brimsolt::stages::mines
