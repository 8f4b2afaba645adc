// The portal stages. "Linking far zones" (GraphPortalStage) joins the two zones of every
// connection on the context's portal list by a pair of gateways on one channel, each with a
// strong guard. "Placing zone portals" (PortalStage) gives every zone that asks for it a
// two-way gateway pair and a one-way teleporter pair on one channel, spread apart inside the
// zone. Both register their cells as key points of their zones, keep a small disc around each
// clear and leave link records for the road network.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "stages/links/placing_stage.hpp"

namespace brimsolt::stages::links {

// The channel of the i-th link or zone: the subtype of its portal objects.
inline constexpr std::array<std::string_view, 6> _CHANNELS{"1", "2", "3", "4", "5", "6"};
// On a mirror map the underground copy of a gateway of channel i takes channel i + this.
inline constexpr std::size_t MIRROR_CHANNEL_SHIFT = _CHANNELS.size() / 2;
// Random draws per portal spot choice.
inline constexpr int PORTAL_TRIES = 12;

// The guard seats of the gateway at `gate` with those a step from its door first, each part
// in its given order: there the heroes come to the door. A seat beside the body, only a
// corner from the door, is walled off by the first blocker on the door's side.
std::vector<Cell> _door_first(const MapState& ctx, Cell gate, std::vector<Cell> seats);
// The cells of the zone's region, in region order, where an object fits with pad 1.
std::vector<Cell> _zone_spots(MapState& ctx, const ZoneId& zone);

class PortalStage : public PlacingStage {
public:
    static constexpr std::string_view STEP = "Placing zone portals";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    static constexpr int MIN_SEP = 40;    // Manhattan distance wanted between a pair's ends
    static constexpr int CROSS_SEP = 20;  // Manhattan distance wanted between a zone's portals

    std::string_view name() const override { return "portals"; }
    void run(MapState& ctx) override;
    // The stage: the number of zones that got their full set.
    std::int64_t place_all(MapState& ctx);

    // A spot of the zone kept apart from `used` (and from `pair` by `min_sep`), relaxing the
    // floors step by step; appended to `used`.
    std::optional<Cell> _free_spot(MapState& ctx, const ZoneId& zname, std::vector<Cell>& used,
                                   std::optional<Cell> pair = std::nullopt, int min_sep = 0);
    // The best of PORTAL_TRIES draws: off the wall first, then farthest from `away_from`.
    Cell _best_of_draws(MapState& ctx, const ZoneId& zname, const std::vector<Cell>& cells,
                        const std::vector<Cell>& away_from);
    static int _manh(Cell a, Cell b);

private:
    // The spot candidates of the zone being served: nothing is placed between the four
    // searches of a zone, so they share one list.
    std::optional<std::pair<ZoneId, std::vector<Cell>>> spots_;
};

class GraphPortalStage : public PlacingStage {
public:
    static constexpr std::string_view STEP = "Linking far zones";
    static constexpr std::optional<std::string_view> GATE = std::nullopt;
    static constexpr std::int64_t DEFAULT_GUARD_VALUE = 45000;
    // Where a gateway's guard stands when none of its guard cells takes it, tried in order.
    static constexpr std::array<Cell, 10> GUARD_FALLBACK{
        {{1, 1}, {1, 0}, {0, 1}, {1, -1}, {-1, 1}, {0, -1}, {-1, 0}, {2, 2}, {2, 1}, {1, 2}}};

    std::string_view name() const override { return "graph_portals"; }
    void run(MapState& ctx) override;
    // The stage: the number of connections linked.
    std::int64_t link_all(MapState& ctx);

    // Places a gateway of the channel at the zone's best spread spot that takes it and
    // registers the cell as one of the zone's key points; none when no spot takes it.
    std::optional<Cell> _place_end(MapState& ctx, const ZoneId& zone, const std::string& channel);
    // The first cell of the fallback ring around (r, c) that is free inside the zone.
    std::optional<Cell> _guard_spot(MapState& ctx, int r, int c, const ZoneId& zone);
};

}  // namespace brimsolt::stages::links
