#include "layout/geometry_regions.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "domain/template.hpp"
#include "layout/geometry_regions_shared.hpp"
#include "layout/state.hpp"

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

}  // namespace brimsolt::layout::geometry_regions

namespace brimsolt::layout {

struct PartitionMemo {
    // What a zone adds to the partition's input: the fields the placers and the walls read.
    struct ZoneFacts {
        domain::ZoneId id;
        domain::rules::ZoneType type;
        int base_size;
        std::string shape;
        std::optional<core::Json> box;
        bool operator==(const ZoneFacts&) const = default;
    };
    // Every value the partition reads (the placers, the distance model and the walls), with
    // those of its inputs that a placer may rewrite (centres, weights, the power flag, the
    // Penrose vertices).
    struct Inputs {
        int map_size = 0;
        std::string placer;
        generator::ZoneMap<core::Cell> zc;
        generator::ZoneMap<double> weight;
        generator::ZoneMap<generator::Wavy> wavy;
        std::optional<domain::ZoneId> center;
        std::vector<domain::ZoneId> all_zones;
        int r_center = 0, r_outer = 0;
        std::optional<double> center_area_frac;
        core::Cell center_pos;
        bool use_penrose = false;
        std::optional<bool> power_diagram;
        std::vector<std::pair<core::Cell, domain::RegionValue>> penrose;
        std::string region_mode, kind;
        bool center_round = false;
        std::optional<core::OrderedMap<domain::ZoneId, core::Cell>> fixed_zc;
        std::optional<double> barrier_max_halfwidth;
        std::vector<ZoneFacts> zones;
        bool operator==(const Inputs&) const = default;
    };
    Inputs inputs;
    std::vector<std::pair<core::Cell, domain::RegionValue>> values;  // the region map's entries
    // The barrier sides as a list (a copy of the cell map would allocate all its rows again).
    std::vector<std::pair<core::Cell, domain::ZoneId>> sides;
};

}  // namespace brimsolt::layout

namespace brimsolt::layout::geometry_regions {

namespace {

PartitionMemo::Inputs inputs_of(const MapState& ctx, const RegionPlacer& placer) {
    const auto& t = ctx.template_;
    PartitionMemo::Inputs in;
    in.map_size = ctx.geo().map_size;
    in.placer = placer.name();
    in.zc = ctx.zc;
    in.weight = ctx.ZONE_WEIGHT;
    in.wavy = ctx.wavy;
    in.center = ctx.center;
    in.all_zones = ctx.all_zones;
    in.r_center = ctx.R_center;
    in.r_outer = ctx.R_outer;
    in.center_area_frac = ctx.center_area_frac;
    in.center_pos = ctx.center_pos;
    in.use_penrose = ctx.use_penrose;
    const LayoutState& st = layout::caches(ctx);
    in.power_diagram = st._power_diagram;
    for (const auto& v : st.penrose_vertices) in.penrose.emplace_back(v.cell, v.label);
    in.region_mode = t.region_mode;
    in.kind = t.kind;
    in.center_round = t.center_round;
    in.fixed_zc = t.level.fixed_zc;
    in.barrier_max_halfwidth = t.level.barrier_max_halfwidth;
    for (const auto& [id, zone] : t.zones) in.zones.push_back({id, zone.type, zone.base_size, zone.shape, zone.box});
    return in;
}

// The generator's whole state, compared byte for byte: a partition that leaves it as it
// was drew nothing from it, so its result cannot depend on it.
static_assert(std::is_trivially_copyable_v<core::Random>);
bool same_generator(const core::Random& a, const core::Random& b) {
    return std::memcmp(&a, &b, sizeof(core::Random)) == 0;
}

}  // namespace

void assign_regions(MapState& ctx) {
    const auto placer = _resolve_placer(ctx);
    LayoutState& state = layout::caches(ctx);
    auto& region = ctx.region();
    // A repeat on what the kept call read gives back what it gave; anything else partitions
    // afresh. The memo serves one repeat.
    std::shared_ptr<PartitionMemo> memo = std::move(state.partition_memo);
    std::optional<PartitionMemo::Inputs> before;
    if (memo || state.keep_partition) before = inputs_of(ctx, *placer);
    if (memo && memo->inputs == *before) {
        // A region map that holds the memo's entries already, in its order, stays as it is.
        const auto holds_memo = [&] {
            if (region.size() != memo->values.size()) return false;
            auto it = memo->values.begin();
            for (const auto& [cell, value] : region) {
                if (!(cell == it->first) || !(value == it->second)) return false;
                ++it;
            }
            return true;
        };
        if (!holds_memo())
            for (auto& [cell, value] : memo->values) region.insert_or_assign(cell, std::move(value));
        CellMap<ZoneId> side;
        for (auto& [cell, zone] : memo->sides) side.insert_or_assign(cell, std::move(zone));
        ctx.barrier_side = std::move(side);
        return;
    }
    const bool keep = state.keep_partition;
    state.keep_partition = false;
    std::optional<core::Random> rng_before;
    if (keep) rng_before = ctx.rng;

    RawRegions raw(ctx.geo().map_size);
    placer->place(ctx, raw);
    const BarrierLevels dist = _barrier_dist(ctx, raw);
    CellMap<ZoneId> side;
    std::vector<std::pair<Cell, ZoneId>> sides;  // the same, listed, for a memo
    // The region map's entries, kept for a memo; without one they go straight to the map, in
    // the same order.
    std::vector<std::pair<Cell, RegionValue>> values;
    const auto enter = [&](Cell cell, RegionValue value) {
        if (keep)
            values.push_back({cell, std::move(value)});
        else
            region.insert_or_assign(cell, std::move(value));
    };
    if (keep) values.reserve(raw.size());
    for (const Cell& cell : raw.cells()) {
        const int code = raw.code(cell);
        if (code >= 0 && !dist.contains(cell)) {
            enter(cell, raw.zones()[static_cast<std::size_t>(code)]);
            continue;
        }
        // A cell that no zone wins becomes barrier, cut from the zone nearest to it.
        const auto from = code >= 0 ? std::optional<ZoneId>(raw.zones()[static_cast<std::size_t>(code)])
                                    : nearest_by_distance(ctx, cell);
        if (from) {
            if (keep) sides.emplace_back(cell, *from);
            side.insert_or_assign(cell, *from);
        }
        enter(cell, domain::BarrierRegion{});
    }
    // Kept only when the call drew nothing and left its own inputs as it found them.
    if (keep && same_generator(*rng_before, ctx.rng) && inputs_of(ctx, *placer) == *before) {
        auto kept = std::make_shared<PartitionMemo>();
        kept->inputs = std::move(*before);
        for (const auto& [cell, value] : values) region.insert_or_assign(cell, value);
        kept->values = std::move(values);
        kept->sides = std::move(sides);
        ctx.barrier_side = std::move(side);
        state.partition_memo = std::move(kept);
        return;
    }
    for (auto& [cell, value] : values) region.insert_or_assign(cell, std::move(value));
    ctx.barrier_side = std::move(side);
}

}  // namespace brimsolt::layout::geometry_regions
