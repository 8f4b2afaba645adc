#include "layout/geometry_regions.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "domain/template.hpp"
#include "layout/geometry_regions_shared.hpp"

namespace brimsolt::layout::geometry_regions {

using namespace detail;
using domain::RegionValue;
using generator::CellMap;

// ------------------------------------------------------------------ the driver

namespace {

template <void (*Fill)(MapState&, RawRegions&)>
class Placer final : public RegionPlacer {
public:
    explicit Placer(const char* name) : name_(name) {}
    const char* name() const override { return name_; }
    void place(MapState& ctx, RawRegions& raw) const override { Fill(ctx, raw); }

private:
    const char* name_;
};

std::unique_ptr<RegionPlacer> placer_for(const std::string& mode) {
    if (mode == "center_round") return std::make_unique<Placer<_raw_round_center>>("RoundCenterPlacer");
    if (mode == "split_two") return std::make_unique<Placer<_raw_split_two>>("SplitTwoPlacer");
    if (mode == "penrose") return std::make_unique<Placer<_raw_penrose>>("PenrosePlacer");
    if (mode == "boxes") return std::make_unique<Placer<_raw_boxes>>("BoxPlacer");
    if (mode == "graph" || mode == "arrangement") return std::make_unique<Placer<_raw_graph>>("GraphPlacer");
    return std::make_unique<Placer<_raw_voronoi>>("VoronoiPlacer");
}

}  // namespace

std::unique_ptr<RegionPlacer> _resolve_placer(const MapState& ctx) {
    const std::string& mode = ctx.template_.region_mode;
    if (mode == "boxes" || mode == "graph" || mode == "arrangement") return placer_for(mode);
    if (ctx.template_.center_round) return placer_for("center_round");
    if (!ctx.center && ctx.template_.outer_zones().size() == 2) return placer_for("split_two");
    if (ctx.use_penrose) return placer_for("penrose");
    return placer_for(mode);
}

void assign_regions(MapState& ctx) {
    const auto placer = _resolve_placer(ctx);
    RawRegions raw(ctx.geo().map_size);
    placer->place(ctx, raw);
    const BarrierLevels dist = _barrier_dist(ctx, raw);
    CellMap<ZoneId> side;
    auto& region = ctx.region();
    std::vector<std::pair<Cell, RegionValue>> values;
    values.reserve(raw.size());
    for (const Cell& cell : raw.cells()) {
        const int code = raw.code(cell);
        if (code >= 0 && !dist.contains(cell)) {
            values.push_back({cell, raw.zones()[static_cast<std::size_t>(code)]});
            continue;
        }
        // A cell that no zone wins becomes barrier, cut from the zone nearest to it.
        const auto from = code >= 0 ? std::optional<ZoneId>(raw.zones()[static_cast<std::size_t>(code)])
                                    : nearest_by_distance(ctx, cell);
        if (from) side.insert_or_assign(cell, *from);
        values.push_back({cell, domain::BarrierRegion{}});
    }
    for (auto& [cell, value] : values) region.insert_or_assign(cell, std::move(value));
    ctx.barrier_side = std::move(side);
}

}  // namespace brimsolt::layout::geometry_regions
