// Zone layout: where zone centres go in the map diamond. The authored-side grid walk, the
// seeded force layout, the cooled force placement, the centre relaxation over cells and the
// fit of layout positions into the diamond. Pure functions: they keep no state, and draw
// only from the generator they are handed.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/ordered_map.hpp"
#include "domain/zone_id.hpp"
#include "layout/geometry_regions.hpp"

namespace brimsolt::core {
class Random;
}
namespace brimsolt::domain::connection {
struct Connection;
}
namespace brimsolt::grid::map_geometry {
class MapGeometry;
}

namespace brimsolt::layout::zone_placer {

using core::Cell;
using domain::ZoneId;
using geometry_regions::PairKey;
using geometry_regions::PairKeyHash;

// Room kept around a zone centre for its town pocket.
inline constexpr int TOWN_POCKET_CELLS = 6;

// A layout position: (x, y) doubles; x runs along the rows, y along the columns.
using Point = std::pair<double, double>;
using Positions = core::OrderedMap<ZoneId, Point>;
// Zone centres in the work-cell frame of the map.
using Centres = core::OrderedMap<ZoneId, Cell>;
using Sizes = core::OrderedMap<ZoneId, double>;
using ZoneSet = std::unordered_set<ZoneId>;
using ZonePair = std::pair<ZoneId, ZoneId>;

// One end of a sided link, as seen from its zone: the zone at the other end, this end's side
// and this end's rank (1 when the template gives none).
struct SidedEnd {
    ZoneId neighbour;
    std::string side;
    double rank;
};
using SidedLinks = core::OrderedMap<ZoneId, std::vector<SidedEnd>>;
// Where a zone's own side and rank put its neighbour, keyed by (zone, neighbour).
using Offsets = core::OrderedMap<ZonePair, Point, PairKeyHash>;
using Residuals = core::OrderedMap<PairKey, double, PairKeyHash>;

// Unit step away from a zone on a side: (row change, column change). LookupError naming the
// side for anything but "north", "south", "east" and "west".
Cell side_dir(const std::string& side);

SidedLinks _sided_links(const std::vector<domain::connection::Connection>& connections);
Offsets _side_offsets(const SidedLinks& nbrs, double lateral = 1.0);
Positions _relax_grid(const Positions& pos, const Offsets& offsets, int iterations = 200);
// Walked and relaxed grid positions of every zone that a sided link touches.
Positions _walk_grid(const std::vector<domain::connection::Connection>& connections, double lateral = 1.0);
Residuals link_residuals(const std::vector<domain::connection::Connection>& connections,
                         double lateral = 1.0);
double layout_strain(const std::vector<domain::connection::Connection>& connections, double lateral = 1.0);

// Centres the layout on its mean point, turns it by `rotation_deg` and scales it so that the
// farthest zone lies `map_size` / 2 minus the town-pocket inset from the map centre.
// ValueError for an empty layout.
Centres _place_to_diamond(const Positions& pos, int map_size, double rotation_deg,
                          int edge_margin = 4);

// Hop counts from every id to every zone reachable over the links.
core::OrderedMap<ZoneId, core::OrderedMap<ZoneId, int>> _graph_distances(
    const std::vector<ZoneId>& ids, const std::vector<ZonePair>& conns);

struct ForceLayoutOptions {
    const Positions* seed = nullptr;  // grid positions the zones are anchored to
    ZoneSet players{};
    int iterations = 300;
};
// Positions in the unit square for every zone of `sizes`, in its order.
Positions _force_layout(const Sizes& sizes, const std::vector<ZonePair>& conns,
                        core::Random& rng, const ForceLayoutOptions& options = {});

struct ArrangementOptions {
    double rotation_deg = 0.0;
    double lateral = 1.0;
    std::string variant = "walk";
    const Sizes* sizes = nullptr;
    ZoneSet player_zones{};
    int iterations = 0;  // accepted and not used
};
// Zone centres from the links' authored sides: the grid walk, refined by the force layout
// in the force variants, fitted into the diamond. Empty when no link is sided.
Centres arrangement_place(const std::vector<domain::connection::Connection>& connections, int map_size,
                          core::Random& rng, const ArrangementOptions& options = {});

struct ForcePlaceOptions {
    int iterations = 400;
    ZoneSet player_zones{};
    double player_repulsion = 40.0;
};
// A cooled spring embedding of the link graph, turned by 45 degrees into the diamond.
Centres force_place(const Sizes& sizes, const std::vector<ZonePair>& connections, int map_size,
                    core::Random& rng, const ForcePlaceOptions& options = {});

// Weighted centroid relaxation of centres over the cells of the diamond.
Centres relax_centers(const Positions& centers, const Sizes& sizes,
                      const grid::map_geometry::MapGeometry& geo, int iterations = 8);
Centres relax_centers(const Centres& centers, const Sizes& sizes, const grid::map_geometry::MapGeometry& geo,
                      int iterations = 8);

// The zone placement between the two phases of a context's construction (the driver's
// make_context runs it): the zone arrangement for region mode "arrangement", the force
// layout of layout_sizes and the template's links for "graph", nothing for the other modes.
void place_zones(generator::MapState& ctx);
// The zone arrangement: places the zones by the template's links not in layout_dropped,
// writes their centres into zc and resets ZONE_WEIGHT.
void layout_arrange(generator::MapState& ctx);
// The force layout (region mode "graph"): a centre for every zone of `sizes`, drawn from `rng`.
generator::ZoneMap<Cell> force_layout(const generator::ZoneMap<int>& sizes,
                                      const std::vector<generator::ZonePair>& links, int map_size,
                                      core::Random& rng, const std::vector<ZoneId>& player_zones);

}  // namespace brimsolt::layout::zone_placer
