/*
 * Turns a channel, a guard level or an army into the options of one object write and sends each
 * write through the virtual place. A pair is two such writes, with take_back undoing the first
 * when the second fails.
 */
#include "stages/links/placing_stage.hpp"

namespace brimsolt::stages::links {

bool PlacingStage::place(MapState& ctx, const std::string& type, Cell cell, const placement::PlaceOptions& options) {
    return placement::_place(ctx, type, cell.r, cell.c, options);
}

bool PlacingStage::place_subtype(MapState& ctx, const std::string& type, Cell cell, const std::string& subtype) {
    placement::PlaceOptions options;
    options.filter.subtype = subtype;
    return place(ctx, type, cell, options);
}

bool PlacingStage::place_pair(MapState& ctx, const End& first, const End& second, const std::string& channel) {
    if (!place_subtype(ctx, first.type, first.cell, channel)) return false;
    if (place_subtype(ctx, second.type, second.cell, channel)) return true;
    // The first end already stands at this point; left alone it would be a portal without a
    // partner on its channel.
    take_back(ctx, first.cell);
    return false;
}

void PlacingStage::take_back(MapState& ctx, Cell anchor) { placement::remove_objects(ctx, {anchor}); }

bool PlacingStage::place_monster(MapState& ctx, Cell cell, int level, const placement::guard_calc::Army& army,
                                 bool water_guard, bool gate_guard) {
    placement::PlaceOptions options;
    // Level 4 becomes the subtype "level_4".
    options.filter.subtype = "level_" + std::to_string(level);
    for (const auto& stack : army) options.army.push_back({stack.creature, stack.count});
    options.water_guard = water_guard;
    options.gate_guard = gate_guard;
    return place(ctx, "random_monster", cell, options);
}

}  // namespace brimsolt::stages::links
