// A test world for the road router: every layer the route reads kept in flat arrays over a
// square frame, seen by the portable router through a RouteWorld view and loaded into a real
// native grid, so that both twins route on the same inputs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/cell.hpp"
#include "grid/map_geometry.hpp"
#include "grid/tile_map.hpp"
#include "stages/roads/corridor.hpp"
#include "stages/roads/route.hpp"

namespace road_world {

using brimsolt::core::Cell;
using brimsolt::stages::roads::detail::RouteRegion;
using brimsolt::stages::roads::detail::RoadTuning;
using brimsolt::grid::tile_map::Occ;

inline void PrintCell(const Cell& c, std::ostream* os) { *os << "(" << c.r << ", " << c.c << ")"; }

// Region codes of the world: a zone id >= 1, BARRIER, PASSAGE (a passage region), or NONE.
constexpr int BARRIER = -1;
constexpr int PASSAGE = -2;
constexpr int NONE = 0;

struct World {
    int dim = 0;
    std::vector<std::uint32_t> flags;
    std::vector<std::uint8_t> diamond, water, gate_clear, town_bodies, town_halo, eok;
    std::vector<int> region;
    std::vector<std::int32_t> wall;  // -1: not in the wall map (reads 99)

    explicit World(int d)
        : dim(d), flags(d * d, 0), diamond(d * d, 0), water(d * d, 0), gate_clear(d * d, 0),
          town_bodies(d * d, 0), town_halo(d * d, 0), eok(d * d, 0), region(d * d, NONE),
          wall(d * d, -1) {}

    bool in(Cell c) const { return c.r >= 0 && c.r < dim && c.c >= 0 && c.c < dim; }
    std::size_t at(Cell c) const { return static_cast<std::size_t>(c.r * dim + c.c); }
    std::uint32_t word(Cell c) const { return in(c) ? flags[at(c)] : 0u; }

    // A map drawn in characters, one string a row:
    //   ' ' outside the diamond    '.' zone 1    '2' zone 2    '#' barrier    'x' no region
    //   '~' water (zone 1)         'g' barrier kept clear at a gate   'w' water kept clear
    //   'p' a passage region
    //   'T' town body              'h' town halo      'P' placed object   'G' placed guard
    //   'D' door (visit cell)      'R' road           'f' skeleton        'o' obstacle on the
    //   skeleton (blocks foot)     'e' outside the edge set
    // The edge set is every other diamond cell; the wall distance is the region flood's.
    static World draw(const std::vector<std::string>& rows) {
        std::size_t width = 0;
        for (const auto& r : rows) width = std::max(width, r.size());
        World w(static_cast<int>(std::max(width, rows.size())));
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                w.paint({static_cast<int>(r), static_cast<int>(c)}, rows[r][c]);
        w.derive_walls();
        return w;
    }

    void paint(Cell cell, char ch) {
        const std::size_t i = at(cell);
        if (ch == ' ') return;
        diamond[i] = 1;
        region[i] = 1;
        eok[i] = 1;
        switch (ch) {
            case '2': region[i] = 2; break;
            case 'p': region[i] = PASSAGE; break;
            case '#': region[i] = BARRIER; break;
            case 'x': region[i] = NONE; break;
            case '~': water[i] = 1; break;
            case 'g': region[i] = BARRIER; gate_clear[i] = 1; break;
            case 'w': water[i] = 1; gate_clear[i] = 1; break;
            case 'T': town_bodies[i] = 1; break;
            case 'h': town_halo[i] = 1; break;
            case 'P': flags[i] |= Occ::PLACED | Occ::SOLID; break;
            case 'G': flags[i] |= Occ::PLACED | Occ::GUARD | Occ::OBJ_BODY | Occ::FREE_PATHS; break;
            case 'D': flags[i] |= Occ::VISIT_CELLS | Occ::CLEAR; break;
            case 'R': flags[i] |= Occ::ROAD; break;
            case 'f': flags[i] |= Occ::FREE_PATHS; break;
            case 'o': flags[i] |= Occ::FREE_PATHS | Occ::OBSTACLE; break;
            case 'e': eok[i] = 0; break;
            default: break;
        }
    }

    class Regions final : public brimsolt::stages::roads::detail::RegionCells {
    public:
        explicit Regions(const World& w) : w_(w) {}
        void each(const std::function<void(Cell, bool)>& visit) const override {
            for (int r = 0; r < w_.dim; ++r)
                for (int c = 0; c < w_.dim; ++c)
                    if (contains({r, c})) visit({r, c}, w_.region[w_.at({r, c})] == BARRIER);
        }
        bool contains(Cell cell) const override {
            return w_.in(cell) && w_.region[w_.at(cell)] != NONE;
        }

    private:
        const World& w_;
    };

    void derive_walls() {
        const auto field = brimsolt::stages::roads::detail::wall_distance_(Regions(*this));
        std::fill(wall.begin(), wall.end(), -1);
        field.each([&](Cell c, std::int32_t v) { wall[at(c)] = v; });
    }

    std::vector<Cell> cells_where(const std::vector<std::uint8_t>& layer) const {
        std::vector<Cell> out;
        for (int r = 0; r < dim; ++r)
            for (int c = 0; c < dim; ++c)
                if (layer[at({r, c})]) out.push_back({r, c});
        return out;
    }
};

// The portable router's view of a world for one route's allowed zones.
class View final : public brimsolt::stages::roads::detail::RouteWorld {
public:
    View(const World& w, std::vector<int> zones) : w_(w), zones_(std::move(zones)) {}

    bool in_diamond(Cell c) const override { return w_.in(c) && w_.diamond[w_.at(c)]; }
    RouteRegion region(Cell c) const override {
        const int reg = w_.in(c) ? w_.region[w_.at(c)] : NONE;
        if (reg == PASSAGE) return RouteRegion::FOREIGN;
        if (reg < 1) return RouteRegion::BARRIER;
        return std::count(zones_.begin(), zones_.end(), reg) ? RouteRegion::ALLOWED
                                                             : RouteRegion::FOREIGN;
    }
    bool is_water(Cell c) const override { return w_.in(c) && w_.water[w_.at(c)]; }
    bool is_gate_clear(Cell c) const override { return w_.in(c) && w_.gate_clear[w_.at(c)]; }
    std::uint32_t flags(Cell c) const override { return w_.word(c); }
    bool any_flag_8nb(Cell c, std::uint32_t bits) const override {
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if ((dr || dc) && (w_.word({c.r + dr, c.c + dc}) & bits)) return true;
        return false;
    }
    bool on_skeleton(Cell c) const override {
        const std::uint32_t f = w_.word(c);
        return (f & Occ::FREE_PATHS) && !brimsolt::grid::tile_map::detail::blocks_foot_bits(f);
    }
    bool is_town_body(Cell c) const override { return w_.in(c) && w_.town_bodies[w_.at(c)]; }
    bool is_town_halo(Cell c) const override { return w_.in(c) && w_.town_halo[w_.at(c)]; }
    bool edge_ok(Cell c) const override { return w_.in(c) && w_.eok[w_.at(c)]; }
    std::int64_t wall_dist(Cell c) const override {
        const std::int32_t v = w_.in(c) ? w_.wall[w_.at(c)] : -1;
        return v < 0 ? 99 : v;
    }

private:
    const World& w_;
    std::vector<int> zones_;
};

// The world's region, water and gate-clear layers as the native store's sync reads them; a
// passage region goes to the grid as BC_REGION_PASSAGE.
class Aux final : public brimsolt::grid::tile_map::AuxSource {
public:
    explicit Aux(const World& w) : w_(w) {}
    void each_region(
        const std::function<void(Cell, std::optional<std::int64_t>)>& visit) const override {
        for (int r = 0; r < w_.dim; ++r)
            for (int c = 0; c < w_.dim; ++c) {
                const int reg = w_.region[w_.at({r, c})];
                if (reg == NONE) continue;
                visit({r, c}, reg == BARRIER ? std::nullopt : std::optional<std::int64_t>(reg));
            }
    }
    void each_water_cell(const std::function<void(Cell)>& visit) const override {
        for (const Cell& c : w_.cells_where(w_.water)) visit(c);
    }
    void each_gate_clear(const std::function<void(Cell)>& visit) const override {
        for (const Cell& c : w_.cells_where(w_.gate_clear)) visit(c);
    }

private:
    const World& w_;
};

// Loads every layer of the world and the tuning's cost values into a native store whose
// square is at least as large as the world's frame.
inline void load_native(brimsolt::grid::tile_map::detail::NativeTileMap_& occ, const World& w,
                        const RoadTuning& t) {
    occ.clear_flag_everywhere(0xFFFFFFFFu);
    for (int r = 0; r < w.dim; ++r)
        for (int c = 0; c < w.dim; ++c)
            if (w.flags[w.at({r, c})]) occ.add_flag({r, c}, w.flags[w.at({r, c})]);
    occ.sync_aux(Aux(w));
    occ.set_town_bodies(w.cells_where(w.town_bodies));
    occ.set_town_halo(w.cells_where(w.town_halo));
    occ.set_eok(w.cells_where(w.eok));
    std::vector<brimsolt::grid::tile_map::detail::NativeTileMap_::Item> items;
    for (int r = 0; r < w.dim; ++r)
        for (int c = 0; c < w.dim; ++c)
            if (w.wall[w.at({r, c})] >= 0) items.push_back({r, c, w.wall[w.at({r, c})]});
    occ.set_wall_dist(items);
    const auto& a = t.ROAD_TURN_BY_ANGLE_;
    occ.set_road_config(t.ROAD_DIAG_COST_, a[0], a[1], a[2], a[3], t.ROAD_MAX_TURN_,
                        t.ROAD_BEZIER_W_, t.ROAD_BORDER_REPEL_, t.ROAD_BESIDE_,
                        t.ROAD_OFF_SKELETON_, t.ROAD_NOISE_AMP_, t.ROAD_FREQ1_, t.ROAD_FREQ2_,
                        brimsolt::stages::roads::detail::ROAD_H_WEIGHT_);
}

// Zone 1 over the whole diamond of the small map.
inline World plain_world() {
    World w(78);
    const brimsolt::grid::map_geometry::MapGeometry geo(76);
    for (const auto& tile : geo.iter_cells()) {
        w.diamond[w.at({tile.row, tile.col})] = 1;
        w.region[w.at({tile.row, tile.col})] = 1;
        w.eok[w.at({tile.row, tile.col})] = 1;
    }
    w.derive_walls();
    return w;
}

// A random world on the diamond of a map of `map_size`: Voronoi zones split by barrier seams with
// gate corridors, lakes, objects, guards, doors, roads, skeleton, towns and edge cells.
inline World random_world(std::mt19937& rng, int variant, int map_size = 76) {
    const brimsolt::grid::map_geometry::MapGeometry geo(map_size);
    const int dim = map_size + 2;
    World w(dim);
    for (const auto& tile : geo.iter_cells()) w.diamond[w.at({tile.row, tile.col})] = 1;
    const int n_zones = 2 + variant % 3 + 2 * (map_size / 76 - 1);
    std::vector<Cell> seeds;
    for (int k = 0; k < n_zones; ++k) seeds.push_back({static_cast<int>(5 + rng() % (dim - 10)),
                                                       static_cast<int>(5 + rng() % (dim - 10))});
    const auto pct = [&](unsigned p) { return rng() % 100 < p; };
    for (int r = 0; r < dim; ++r)
        for (int c = 0; c < dim; ++c) {
            const std::size_t i = w.at({r, c});
            if (!w.diamond[i]) continue;
            std::vector<std::pair<int, int>> d;
            for (int k = 0; k < n_zones; ++k)
                d.push_back({(r - seeds[k].r) * (r - seeds[k].r) +
                                 (c - seeds[k].c) * (c - seeds[k].c), k + 1});
            std::sort(d.begin(), d.end());
            const bool seam = d[1].first - d[0].first < 2 * 8;
            w.region[i] = seam ? BARRIER : d[0].second;
            if (seam && pct(25)) w.gate_clear[i] = 1;
            if (seam && pct(10)) w.region[i] = PASSAGE;
            if (pct(2)) w.region[i] = NONE;
            if (pct(variant % 2 ? 6 : 2)) w.water[i] = 1;
            if (w.water[i] && pct(30)) w.gate_clear[i] = 1;
            if (pct(3)) w.flags[i] |= Occ::PLACED | Occ::SOLID;
            if (pct(1)) w.flags[i] |= Occ::PLACED | Occ::GUARD | Occ::OBJ_BODY;
            if (pct(2)) w.flags[i] |= Occ::VISIT_CELLS | Occ::CLEAR;
            if (pct(1)) w.flags[i] |= Occ::WALK_ONTO;
            if (pct(1)) w.flags[i] |= Occ::OBSTACLE;
            if (pct(40)) w.flags[i] |= Occ::FREE_PATHS;
            if (pct(1)) w.town_bodies[i] = 1;
            if (pct(3)) w.town_halo[i] = 1;
            w.eok[i] = !pct(8);
        }
    // Road lines and lakes as blobs, so the beside and detour terms matter.
    for (int k = 0; k < 3 * (map_size / 76) * (map_size / 76); ++k) {
        const int r = 10 + rng() % (dim - 20), c0 = 10 + rng() % (dim - 48);
        for (int c = c0; c < c0 + 25; ++c) w.flags[w.at({r + (c - c0) / 5, c})] |= Occ::ROAD;
    }
    for (int k = 0; k < 2 * (map_size / 76) * (map_size / 76); ++k) {
        const Cell m{static_cast<int>(15 + rng() % (dim - 30)), static_cast<int>(15 + rng() % (dim - 30))};
        for (int r = m.r - 4; r <= m.r + 4; ++r)
            for (int c = m.c - 4; c <= m.c + 4; ++c)
                if ((r - m.r) * (r - m.r) + (c - m.c) * (c - m.c) < 12) w.water[w.at({r, c})] = 1;
    }
    w.derive_walls();
    return w;
}

inline std::string show(const std::optional<std::vector<Cell>>& p) {
    if (!p) return "none";
    std::string s;
    for (const Cell& c : *p) s += "(" + std::to_string(c.r) + "," + std::to_string(c.c) + ")";
    return s;
}

}  // namespace road_world

#include <map>

#include "core/random.hpp"
#include "domain/region.hpp"
#include "stages/roads/context.hpp"

namespace road_world {

using brimsolt::domain::RegionValue;
using brimsolt::grid::cell_set::CellSet;

// A generation context for the road builders over a world: the flags live in a real flag
// store (portable, or native when asked), the rest in plain containers the test fills.
class FakeRoads final : public brimsolt::stages::roads::detail::RoadContext {
public:
    FakeRoads(const World& w, std::uint64_t seed, brimsolt::grid::tile_map::TileMapPtr store)
        : w_(w), rng_(static_cast<std::int64_t>(seed)), occ_(std::move(store)) {
        for (int r = 0; r < w.dim; ++r)
            for (int c = 0; c < w.dim; ++c) {
                const Cell cell{r, c};
                const int reg = w.region[w.at(cell)];
                if (reg == BARRIER) region_.insert_or_assign(cell, brimsolt::domain::BarrierRegion{});
                if (reg == PASSAGE)
                    region_.insert_or_assign(cell, brimsolt::domain::PassageRegion{"passage:1"});
                if (reg >= 1) region_.insert_or_assign(cell, brimsolt::domain::ZoneId(reg));
                if (w.flags[w.at(cell)]) occ_->add_flag(cell, w.flags[w.at(cell)]);
                if (w.town_bodies[w.at(cell)]) bodies.insert(cell);
                if (w.town_halo[w.at(cell)]) halo.insert(cell);
                if (w.eok[w.at(cell)]) eok.insert(cell);
            }
        if (auto* nat = native()) nat->sync_aux(Aux(w));
    }
    // A context on the portable store.
    FakeRoads(const World& w, std::uint64_t seed = 1)
        : FakeRoads(w, seed, std::make_unique<brimsolt::grid::tile_map::detail::PyTileMap_>()) {}

    brimsolt::core::Random& rng() override { return rng_; }
    bool in_diamond(Cell c) const override { return w_.in(c) && w_.diamond[w_.at(c)]; }
    const RegionValue* region(Cell c) const override {
        const auto it = region_.find(c);
        return it == region_.end() ? nullptr : &it->second;
    }
    // The world's layers hold its zone numbers themselves.
    std::int64_t zone_index(const brimsolt::domain::ZoneId& zone) const override { return zone.number(); }
    void each_region(const std::function<void(Cell, const RegionValue&)>& visit) const override {
        for (const auto& [c, v] : region_) visit(c, v);
    }
    bool is_water(Cell c) const override { return w_.in(c) && w_.water[w_.at(c)]; }
    bool is_gate_clear(Cell c) const override { return w_.in(c) && w_.gate_clear[w_.at(c)]; }
    brimsolt::grid::tile_map::detail::TileMapBase_& occ() override { return *occ_; }
    const CellSet& town_bodies() const override { return bodies; }
    const CellSet& town_halo() const override { return halo; }
    bool edge_ok_2(Cell c) const override { return eok.count(c) != 0; }
    void load_edge_ok_2(brimsolt::grid::tile_map::detail::NativeTileMap_& grid) const override {
        grid.set_eok(std::vector<Cell>(eok.begin(), eok.end()));
    }
    std::optional<std::string> cell_type(Cell c) const override {
        const auto it = types.find(c);
        if (it == types.end()) return std::nullopt;
        return it->second;
    }
    std::optional<Cell> visit_of(Cell anchor) override {
        const auto it = visits.find(anchor);
        if (it == visits.end()) return std::nullopt;
        return it->second;
    }
    std::vector<Cell> road_entrances(Cell anchor) override {
        const auto it = entrances.find(anchor);
        return it == entrances.end() ? std::vector<Cell>{} : it->second;
    }
    std::optional<std::int64_t> zone_depth(Cell c) override {
        const auto it = depth.find(c);
        if (it == depth.end()) return std::nullopt;
        return it->second;
    }
    // The context's road rules: no road on an object (guards and doors aside), in water or on
    // the barrier outside the gate corridors, or on a cell the test forbids.
    bool can_paint_road(Cell c) const override {
        const std::uint32_t f = occ_->_raw(c);
        if (forbidden.count(c)) return false;
        if ((f & Occ::PLACED) && !(f & (Occ::GUARD | Occ::VISIT_CELLS))) return false;
        if (is_water(c) && !is_gate_clear(c)) return false;
        const RegionValue* reg = region(c);
        if (reg && reg->is_barrier() && !is_gate_clear(c)) return false;
        return true;
    }
    void set_road(const CellSet& cells) override {
        occ_->clear_flag_everywhere(Occ::ROAD);
        for (const Cell& c : cells) occ_->add_flag(c, Occ::ROAD);
    }
    CellSet& road_ends() override {
        if (!ends_) ends_.emplace();
        return *ends_;
    }
    bool has_road_ends() const override { return ends_.has_value(); }
    std::shared_ptr<brimsolt::stages::roads::RoadWallDist>& wall_dist_slot() override { return wall_; }
    std::optional<bool>& native_synced_slot() override { return synced_; }
    std::vector<Cell> road_destinations() override { return destinations; }
    std::vector<brimsolt::stages::roads::GateNode> gate_nodes() const override { return gates; }
    std::vector<Cell> passage_gates() const override { return passage; }

    CellSet bodies, halo, eok, forbidden;
    std::map<Cell, std::string> types;
    std::map<Cell, Cell> visits;
    std::map<Cell, std::vector<Cell>> entrances;
    std::map<Cell, std::int64_t> depth;
    std::vector<Cell> destinations;
    std::vector<brimsolt::stages::roads::GateNode> gates;
    std::vector<Cell> passage;

    CellSet cells_with(std::uint32_t bits) const { return occ_->members(bits); }

private:
    void lay_road(Cell c) override {
        if (can_paint_road(c)) occ_->add_flag(c, Occ::ROAD);
    }
    void lay_clear(Cell c) override { occ_->add_flag(c, Occ::CLEAR); }

    const World& w_;
    brimsolt::core::Random rng_;
    brimsolt::grid::tile_map::TileMapPtr occ_;
    brimsolt::core::OrderedMap<Cell, RegionValue> region_;
    std::optional<CellSet> ends_;
    std::shared_ptr<brimsolt::stages::roads::RoadWallDist> wall_;
    std::optional<bool> synced_;
};

}  // namespace road_world
