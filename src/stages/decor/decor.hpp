// The decor stage of the step "Scattering cosmetics": single-cell decorations on a randomly
// shifted and jittered lattice over the finished map, chosen by the soil under them, then a
// map-wide quota of land animals on free cells where a blocking object would not split the
// walkable cells around it. Objects are written through the placement unit's writer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cell.hpp"
#include "domain/region.hpp"
#include "generator/stage.hpp"
#include "grid/ring.hpp"

namespace brimsolt::mapfile::template_lib {
struct LibEntry;
}

namespace brimsolt::stages::decor {

using core::Cell;
using generator::MapState;
using grid::cell_set::CellSet;
using Bytes = std::string;
using EntryPtr = std::shared_ptr<const mapfile::template_lib::LibEntry>;

// A dry cell of a zone or a passage with its region value.
struct DryCell {
    Cell cell;
    const domain::RegionValue* region;
};

class DecorStage : public generator::Stage {
public:
    static constexpr std::string_view STEP = "Scattering cosmetics";
    static constexpr std::optional<std::string_view> GATE = "decor";
    // One animal: its decorative subtype, its soils (ascending) and its count per zone.
    struct LandAnimal {
        std::string_view subtype;
        std::vector<int> soils;
        int per_zone = 0;
    };

    std::string_view name() const override { return "decor"; }
    // The stage through the common stage interface (its count is dropped).
    void run(MapState& ctx) override;
    // The stage: the number of cosmetics plus land animals placed. A cosmetic stride of 0 or
    // less places nothing and draws nothing.
    std::int64_t scatter(MapState& ctx);

    static const std::vector<LandAnimal>& LAND_ANIMALS();
    // The eight neighbours in ring order, clockwise from the north-west one.
    static constexpr const std::array<Cell, 8>& _RING = grid::ring::RING;

    // Whether the walkable cells of the ring around (r, c) form two or more separate runs,
    // so that blocking (r, c) could cut them apart. The centre itself is not looked at.
    static bool _severs(const MapState& ctx, int r, int c);

    // The land animals: returns how many were placed and adds their cells to `used`.
    std::int64_t _place_land_animals(MapState& ctx, CellSet& used);
    std::int64_t _place_land_animals(MapState& ctx);

    virtual ~DecorStage() = default;

protected:
    // The land animals over the dry cells of zones and passages as the region map lists them.
    std::int64_t _place_land_animals(MapState& ctx, CellSet& used, const std::vector<DryCell>& dry);
    // Writes one decoration (kind "filler_decor") through the object writer; false when the
    // writer refuses it. `entry` is the library entry of an animal, null for a cosmetic.
    virtual bool _place_blob(MapState& ctx, const Bytes& blob, int row, int col, const EntryPtr& entry);
};

// The step's entry point: scatters the cosmetic objects with a new DecorStage; returns how many.
std::int64_t scatter_cosmetics(generator::MapState& ctx);

}  // namespace brimsolt::stages::decor
