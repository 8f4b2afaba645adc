#include "stages/treasure/loose_resources.hpp"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "domain/template.hpp"
#include "layout/region_grid.hpp"
#include "placement/placers.hpp"
#include "stages/treasure/loot.hpp"

namespace brimsolt::stages::treasure::loose_resources {

namespace {

// The zone id in a field of at least six characters: a text to the left, a number to the
// right.
std::string id_field(const domain::ZoneId& z) {
    std::ostringstream out;
    out << (z.is_text() ? std::left : std::right) << std::setw(6) << z.str();
    return out.str();
}

}  // namespace

void LooseResourcesStage::run(MapState& ctx) {
    std::vector<domain::ZoneId> zones = ctx.template_.outer_zones();
    if (ctx.center) zones.push_back(*ctx.center);
    // Nothing here writes the region map: the zone and barrier tests of the pickup cells read
    // one flat snapshot of it.
    const layout::geometry_regions::detail::RegionSnapshot regions(ctx);
    const stages::treasure::loot::LootScope scope = stages::treasure::loot::loot_scope(ctx);
    for (const domain::ZoneId& z : zones) {
        const int target = ctx.template_.zone(z).loose_resources;
        const std::int64_t gmin = placement::guard_calc::zone_min_guarded(ctx, z);
        const int n_clust = MapState::LOOSE_RESOURCE_GUARD ? static_cast<int>(core::floordiv(std::int64_t{target}, std::int64_t{RES_PER_CLUSTER})) : 0;
        std::pair<int, int> clustered{0, 0};
        if (n_clust != 0) clustered = stages::treasure::loot::place_loose_clusters(ctx, z, n_clust, static_cast<double>(gmin), scope);
        const auto [cl, cres] = clustered;
        const int spread = stages::treasure::loot::scatter_resources(ctx, z, std::max(0, target - cres), scope);
        core::console() << "    loose-res[" << id_field(z) << "]: +" << spread << " spread + " << cl
                        << " guarded clusters (" << cres << " res)\n";
    }
}

void stage_loose_resources(generator::MapState& ctx) {
    const bool wanted = std::any_of(ctx.all_zones.begin(), ctx.all_zones.end(), [&](const domain::ZoneId& z) {
        return ctx.template_.zone(z).loose_resources > 0;
    });
    if (wanted) generator::run_fresh<LooseResourcesStage>(ctx);
}

}  // namespace brimsolt::stages::treasure::loose_resources
