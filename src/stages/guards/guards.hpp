// The guard stage of the step "Placing guards": one guard monster beside each registered
// guard target, or beside a cluster of up to three targets of one zone whose doors touch the
// seat found for the first of them (the shared guard is sized on their summed value), then a
// second pass for the targets that still have no guard next to them.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/zone_id.hpp"
#include "stages/links/placing_stage.hpp"

namespace brimsolt::stages::guards {

using core::Cell;
using domain::ZoneId;
using generator::MapState;

// The eight neighbour offsets, the four orthogonal ones first.
inline constexpr std::array<Cell, 8> _ORTHO_FIRST{
    {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

class GuardStage : public links::PlacingStage {
public:
    static constexpr std::string_view STEP = "Placing guards";
    static constexpr std::optional<std::string_view> GATE = "guards";
    std::string_view name() const override { return "guards"; }
    void run(MapState& ctx) override;

    // The seat of one target: the best cell of the first non-empty level of free guard
    // cells, carvable guard cells, free door neighbours and obstacle door neighbours.
    std::optional<Cell> _seat(MapState& ctx, Cell anchor, const std::vector<Cell>& visits) const;
    // The candidate with the greatest (on skeleton, covers, centrality, orthogonal) key; the
    // first of equal ones.
    Cell _pick(MapState& ctx, const std::vector<Cell>& cands, const std::vector<Cell>& visits) const;
    // How many visit cells the seat touches (Chebyshev distance at most 1).
    static int _covers(Cell seat, const std::vector<Cell>& visits);
    // Minus the summed Chebyshev distance from the seat to the visit cells.
    static int _centrality(Cell seat, const std::vector<Cell>& visits);
    // Sizes and writes one guard; true when written.
    bool _place_guard(MapState& ctx, Cell seat, double value, const ZoneId& zone);
    // Whether a guard already stands next to one of the target's visit or guard cells.
    bool _is_sealed(MapState& ctx, Cell anchor, const std::vector<Cell>& visits) const;
};

}  // namespace brimsolt::stages::guards
