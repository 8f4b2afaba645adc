// The seas of a map with water: the coast shapes (a noise warp and an angular profile per
// zone), the raw sea of the barrier and the outer part of every zone, land bridges from the
// outer zones to the map's centre, the drained corridors that keep each landmass's skeleton
// in one piece, the coast clean-up and the deep sea; then the queries that the sea content
// and the shipyards share: basins and the main sea (cached on the context at first use),
// the interior test, the shore test and the road bands of a zone.
//
// The module keeps its own neighbour tables, in an order that differs from the shared ones;
// the searches here depend on it. Sets of cells are walked in ascending (row, col) order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/ordered_map.hpp"
#include "core/random.hpp"
#include "domain/zone_id.hpp"
#include "generator/stage.hpp"
#include "grid/tile_map.hpp"

namespace brimsolt::data::catalog {
class CatalogObject;
}

namespace brimsolt::stages::water {

// What the seas keep between their calls during one generation: the kept basins (largest
// first), the main sea, their union, and the seas' shortfalls. The context holds it through an opaque pointer.
struct SeaState {
    std::optional<std::vector<grid::cell_set::CellSet>> basins;
    std::optional<grid::cell_set::CellSet> main_sea;
    std::vector<std::string> sea_shortfalls;  // what the seas could not build, for the report
};

// The context's sea state, made at the first call (a const context hands it out too: the
// state is a cache).
SeaState& caches(const generator::MapState& ctx);

using core::Cell;
using domain::ZoneId;
using generator::MapState;
using grid::cell_set::CellSet;

inline constexpr std::array<Cell, 4> _4NB{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
inline constexpr std::array<Cell, 8> _8NB{
    {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};

inline constexpr int _MIN_SEA = 8;        // a water body needs this many cells to stay
inline constexpr int SHALLOW_BAND = 10;   // steps from the shore that stay shallow
inline constexpr double SEA_FRAC = 0.2;   // a basin keeps this share of the largest one

// ------------------------------------------------------------------ coast shape fields

// A smooth noise field: the mean of a few plane sine waves (row coefficient, column
// coefficient, phase), each in [-1, 1].
struct CoastNoise {
    struct Wave {
        double a, b, p;
    };
    std::vector<Wave> waves;
    double operator()(double r, double c) const;
};
// Draws n waves (direction, wavelength in [lo, hi), phase: three uniforms each).
CoastNoise _coast_noise(core::Random& rng, int n = 4, double lo = 9, double hi = 24);

// An angular profile per zone: a normalised sum of sine harmonics of the direction seen from
// the zone's centre. Asking for a zone it was not built for is a LookupError.
struct AngularCoast {
    struct Harmonic {
        int k;
        double p;
        double a;
    };
    core::OrderedMap<ZoneId, std::pair<std::vector<Harmonic>, double>> prof;
    double operator()(const ZoneId& z, double theta) const;
};
// Draws n harmonics per zone, the zones in list order (randint, two uniforms each).
AngularCoast _angular_coast(core::Random& rng, const std::vector<ZoneId>& zones, int n = 5);

// Each zone's largest distance from its centre to one of its cells, in the order of each
// zone's first cell in the region map.
core::OrderedMap<ZoneId, double> _zone_radii(const MapState& ctx);

// The coast shapes of one adoption: the profile, the two fields that warp a cell (its row,
// its column) and the mode's figures.
struct CoastShape {
    const AngularCoast& profile;
    const CoastNoise& warp_rows;
    const CoastNoise& warp_cols;
    double min_land;  // the share of a zone's radius that stays land, before the profile
    double a_ang;     // the profile's weight
    double warp;      // the fields' weight
};
// The raw sea: every region cell that is not a zone's (the barrier and the passages), and
// every zone cell whose warped distance from the zone's centre, over the zone's radius, is
// more than min_land plus a_ang times the profile in the warped cell's direction.
CellSet _raw_sea(const MapState& ctx, const CoastShape& shape);

// ------------------------------------------------------------ coast smoothing, clean-up

// `iters` passes of majority smoothing over the region map (a new set).
CellSet _smooth_coast(const MapState& ctx, const CellSet& water, int iters = 2);
// Water bodies of fewer than _MIN_SEA cells become land, and a land cell cut off on its four
// sides but touching land across a corner is joined to it; changes `water` and returns it.
CellSet& _clean_coast(const MapState& ctx, CellSet& water);

// -------------------------------------------------- land bridges, skeleton reconnection

// The region-map cells of a straight band of half-width hw from a to b.
CellSet _line_band(const MapState& ctx, Cell a, Cell b, int hw = 1);
// The land bridge of a zone: a band from its centre to the map's centre point, bent through
// the zone's passage gate when it has one.
CellSet _bridge_cells(const MapState& ctx, const ZoneId& z, int hw = 1);

// Where one water zone joins the zones of two players by links without a guard (a sea
// between the players' zones), a hero crosses it from one to the other by boat: the barrier
// cells of the lines of its links to those zones, which the sealing walls where the players
// would walk to each other over it.
CellSet _boat_crossings(const MapState& ctx);

// Zones joined into landmasses by every link that is neither fictive nor a portal and, where
// the seas make islands, joins no water zone (that link is crossed by boat).
class Landmasses {
public:
    explicit Landmasses(const MapState& ctx);
    // The root zone of a zone of the zone-centre map; LookupError for any other zone.
    ZoneId operator()(const ZoneId& z);
    // The root's index in the zone-centre map of a zone, absent for any other zone.
    std::optional<int> root_index(const ZoneId& z);

private:
    int find(int i);
    core::OrderedMap<ZoneId, int> index_;
    std::vector<ZoneId> ids_;
    std::vector<int> parent_;
};
Landmasses _land_landmass(const MapState& ctx);

// The 8-connected pieces of a set of cells, in the order their first cells are met; a corner
// whose two shoulders are both shut joins nothing (the walker's step rule). A shoulder is shut
// when it is in `water` or `shut` says so (dry ground that a later stage blocks).
std::vector<CellSet> _dry_components(const CellSet& cells, const CellSet& water = {},
                                     const std::function<bool(Cell)>& shut = {});
// `water` less the cells drained to join each landmass's dry skeleton pieces along the old
// skeleton `pre` (a new set).
CellSet _reconnect_skeleton(const MapState& ctx, const CellSet& pre, const CellSet& water, const CellSet& bridges);

// ----------------------------------------------------- depth, basins and shore tests

// The sea cells more than SHALLOW_BAND steps through the sea from the nearest shore cell,
// and every body of sea that touches no land.
CellSet _depth_deep(const MapState& ctx, const CellSet& water);
// The connected bodies of sea of at least SEA_FRAC of the largest, largest first; computed
// from the context's sea at the first call and kept for the generation.
const std::vector<CellSet>& _sea_basins(MapState& ctx);
// The union of the kept basins; kept like the basins.
const CellSet& _main_sea(MapState& ctx);
// The kept basins as a boat sails them once the roads are laid: a road across the sea is land
// and parts the water on either side, and a piece much smaller than the largest (below
// SEA_FRAC of it) is a pond, which gets no boat. Largest first. The reachability repair and the
// boats read the same pieces, so that no shore the repair counts as reached by boat lies on a
// pond without a boat. Computed at each call (the roads are laid by then).
std::vector<CellSet> _sailed_basins(MapState& ctx);
// Whether the cell and its eight neighbours all lie in the diamond.
bool _interior(const MapState& ctx, int r, int c);
// Whether a boat can wait on the sea cell `boat` for a hero on the land cell `board` beside
// it: both free cells of a zone (not the barrier), the boat's cell away from the map's edge.
bool _landing_ok(const MapState& ctx, Cell boat, Cell board);
// Whether the guard and visit cells of the object at `spot` exist and are all dry, unoccupied
// diamond cells.
bool _shore_ok(const MapState& ctx, Cell spot, const data::catalog::CatalogObject& cat);
// The cells of the road bands from each road-bearing gate of the zone to `town`.
CellSet _zone_connectors(const MapState& ctx, const ZoneId& z, Cell town, int hw = 2);

namespace detail {
// A set of cells of the dense square as its words: bit b of word w is the cell of square
// index 64 w + b.
using Words = std::vector<std::uint64_t>;
// The cells with a cell of `cells` among their eight neighbours (the cell itself aside).
Words beside_words(const Words& cells);
// The same over rows of `words_per_row` words each, as many rows as the words fill (bit b of
// word k of a row is its column 64 k + b).
Words beside_words(const Words& cells, std::size_t words_per_row);
// The cells of `open` that side steps reach from the open cells among `starts` (cells of the
// dense square). Under the walker's step rule a diagonal step with an open shoulder is two
// side steps through it, so this is also the walk by eight steps with the pinch rule.
CellSet side_walk(const Words& open, const std::vector<Cell>& starts);
}  // namespace detail

// ------------------------------------------------------------------- the adoption stage

// Turns the barrier and the outer part of every zone into sea, once before the generation
// steps, on a template with water; draws only its coast shapes. Without water it does
// nothing and draws nothing.
class WaterAdopterStage : public generator::Stage {
public:
    std::string_view name() const override { return "water"; }
    void run(MapState& ctx) override;
};

}  // namespace brimsolt::stages::water
