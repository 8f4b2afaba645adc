#include "stages/water/water.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "data/catalog.hpp"
#include "domain/template.hpp"
#include "grid/cell_array.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "layout/region_grid.hpp"
#include "stages/fill/repair.hpp"

namespace brimsolt::stages::water {

using layout::geometry_regions::detail::RegionGrid;

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr int FAR_AWAY = 1 << 30;  // the depth of a sea cell that no shore reaches

bool in_region(const MapState& ctx, Cell c) { return ctx.region().contains(c); }

// The region grid of the snapshot in force (the adoption stage takes one for its whole run,
// the region map standing still), else one of its own.
class Grid {
public:
    explicit Grid(const MapState& ctx) : grid_(layout::geometry_regions::detail::region_snapshot(ctx)) {
        if (!grid_) grid_ = &own_.emplace(ctx);
    }
    const RegionGrid& operator*() const { return *grid_; }

private:
    std::optional<RegionGrid> own_;
    const RegionGrid* grid_;
};

}  // namespace

// ------------------------------------------------------------------ coast shape fields

double CoastNoise::operator()(double r, double c) const {
    double s = 0.0;
    for (const Wave& w : waves) s += std::sin((w.a * r + w.b * c) + w.p);
    return s / static_cast<double>(waves.size());
}

CoastNoise _coast_noise(core::Random& rng, int n, double lo, double hi) {
    CoastNoise field;
    for (int i = 0; i < n; ++i) {
        const double ang = rng.uniform(0, TWO_PI);
        const double k = TWO_PI / rng.uniform(lo, hi);
        const double p = rng.uniform(0, TWO_PI);
        field.waves.push_back({k * std::cos(ang), k * std::sin(ang), p});
    }
    return field;
}

double AngularCoast::operator()(const ZoneId& z, double theta) const {
    const auto it = prof.find(z);
    if (it == prof.end()) throw core::LookupError("the coast profile has no zone " + z.repr());
    double t = 0.0;
    for (const Harmonic& h : it->second.first) t += h.a * std::sin(h.k * theta + h.p);
    return t / it->second.second;
}

AngularCoast _angular_coast(core::Random& rng, const std::vector<ZoneId>& zones, int n) {
    AngularCoast field;
    for (const ZoneId& z : zones) {
        std::vector<AngularCoast::Harmonic> harmonics;
        for (int i = 0; i < n; ++i) {
            const int k = static_cast<int>(rng.randint(1, 6));
            const double p = rng.uniform(0, TWO_PI);
            const double a = rng.uniform(0.5, 1.0) / k;
            harmonics.push_back({k, p, a});
        }
        double norm = 0.0;
        for (const auto& h : harmonics) norm += h.a;
        if (norm == 0.0) norm = 1.0;
        field.prof.insert_or_assign(z, {std::move(harmonics), norm});
    }
    return field;
}

core::OrderedMap<ZoneId, double> _zone_radii(const MapState& ctx) {
    core::OrderedMap<ZoneId, double> rad;
    for (const auto& [cell, reg] : ctx.region()) {
        if (!reg.is_zone()) continue;
        const ZoneId& z = reg.zone_id();
        const Cell centre = ctx.zc.at(z);
        const std::int64_t dr = cell.r - centre.r;
        const std::int64_t dc = cell.c - centre.c;
        const double d = std::pow(static_cast<double>(dr * dr + dc * dc), 0.5);
        double& entry = rad.emplace(z, 0.0).first->second;
        if (d > entry) entry = d;
    }
    return rad;
}

// ------------------------------------------------------------ coast smoothing, clean-up

CellSet _smooth_coast(const MapState& ctx, const CellSet& water, int iters) {
    CellSet out = water;
    const Grid view(ctx);
    const RegionGrid& grid = *view;
    for (int pass = 0; pass < iters; ++pass) {
        std::vector<Cell> add;
        std::vector<Cell> rem;
        for (const auto& [cell, reg] : ctx.region()) {
            int wn = 0;
            int ln = 0;
            for (const Cell& d : _8NB) {
                const Cell n = cell + d;
                if (out.contains(n))
                    ++wn;
                else if (grid.has(n))
                    ++ln;
            }
            if (out.contains(cell)) {
                if (!reg.is_barrier() && ln >= 5) rem.push_back(cell);
            } else if (wn >= 5) {
                add.push_back(cell);
            }
        }
        for (const Cell& c : add) out.insert(c);
        for (const Cell& c : rem) out.erase(c);
    }
    return out;
}

CellSet& _clean_coast(const MapState& ctx, CellSet& water) {
    const Grid view(ctx);
    const RegionGrid& grid = *view;
    // Small water bodies become land.
    {
        CellSet seen;
        const std::vector<Cell> snapshot(water.begin(), water.end());
        for (const Cell& start : snapshot) {
            if (seen.contains(start)) continue;
            const CellSet comp = map_geometry::MapGeometry::flood(
                std::array<Cell, 1>{start}, [&](Cell c) { return water.contains(c); }, true, false);
            seen |= comp;
            if (comp.size() < static_cast<std::size_t>(_MIN_SEA))
                for (const Cell& c : comp) water.erase(c);
        }
    }
    // Single land cells that meet the land only across a corner.
    const auto land = [&](Cell c) { return grid.has(c) && !grid.is_barrier(c) && !water.contains(c); };
    const auto drainable = [&](Cell c) { return grid.has(c) && !grid.is_barrier(c) && water.contains(c); };
    static constexpr std::array<Cell, 4> DIAGONALS{{{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};
    bool changed = true;
    for (int guard = 0; changed && guard < 4; ++guard) {
        changed = false;
        for (const auto& [c, reg] : ctx.region()) {
            if (!land(c)) continue;
            bool cut_off = true;
            for (const Cell& d : _4NB) {
                const Cell n = c + d;
                if (!grid.has(n)) {
                    cut_off = false;
                    break;
                }
                if (!water.contains(n)) cut_off = false;
            }
            if (!cut_off) continue;
            for (const Cell& d : DIAGONALS) {
                if (!land(c + d)) continue;
                for (const Cell shoulder : {Cell{c.r + d.r, c.c}, Cell{c.r, c.c + d.c}}) {
                    if (drainable(shoulder)) {
                        water.erase(shoulder);
                        changed = true;
                        break;
                    }
                }
                break;
            }
        }
    }
    return water;
}

// -------------------------------------------------- land bridges, skeleton reconnection

CellSet _line_band(const MapState& ctx, Cell a, Cell b, int hw) {
    const std::int64_t dr = b.r - a.r;
    const std::int64_t dc = b.c - a.c;
    const std::int64_t L =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::pow(static_cast<double>(dr * dr + dc * dc), 0.5)));
    const double ur = static_cast<double>(dr) / static_cast<double>(L);
    const double uc = static_cast<double>(dc) / static_cast<double>(L);
    const double pr = -uc;
    const double pc = ur;
    CellSet out;
    for (std::int64_t i = 0; i <= L; ++i) {
        const double rr = a.r + ur * static_cast<double>(i);
        const double cc = a.c + uc * static_cast<double>(i);
        for (int w = -hw; w <= hw; ++w) {
            const Cell cell{static_cast<int>(core::round_half_even(rr + pr * w)),
                            static_cast<int>(core::round_half_even(cc + pc * w))};
            if (in_region(ctx, cell)) out.insert(cell);
        }
    }
    return out;
}

CellSet _bridge_cells(const MapState& ctx, const ZoneId& z, int hw) {
    const Cell cen = ctx.center_pos;
    const Cell centre = ctx.zc.at(z);
    const auto gate = ctx.passage_gate.find(z);
    if (gate == ctx.passage_gate.end()) return _line_band(ctx, centre, cen, hw);
    CellSet out = _line_band(ctx, centre, gate->second, hw);
    out.insert_all(_line_band(ctx, gate->second, cen, hw));
    return out;
}

Landmasses::Landmasses(const MapState& ctx) {
    for (const auto& [z, centre] : ctx.zc) {
        index_.insert_or_assign(z, static_cast<int>(ids_.size()));
        parent_.push_back(static_cast<int>(ids_.size()));
        ids_.push_back(z);
    }
    using domain::rules::ConnectionType;
    for (const auto& link : ctx.template_.connections) {
        if (link.type == ConnectionType::FICTIVE || link.type == ConnectionType::PORTAL) continue;
        const auto a = index_.find(link.zone_a);
        const auto b = index_.find(link.zone_b);
        if (a == index_.end() || b == index_.end()) continue;
        const int ra = find(a->second);
        const int rb = find(b->second);
        if (ra != rb) parent_[static_cast<std::size_t>(ra)] = rb;
    }
}

int Landmasses::find(int i) {
    int r = i;
    while (parent_[static_cast<std::size_t>(r)] != r) r = parent_[static_cast<std::size_t>(r)];
    while (parent_[static_cast<std::size_t>(i)] != r) {
        const int next = parent_[static_cast<std::size_t>(i)];
        parent_[static_cast<std::size_t>(i)] = r;
        i = next;
    }
    return r;
}

std::optional<int> Landmasses::root_index(const ZoneId& z) {
    const auto it = index_.find(z);
    if (it == index_.end()) return std::nullopt;
    return find(it->second);
}

ZoneId Landmasses::operator()(const ZoneId& z) {
    const auto root = root_index(z);
    if (!root) throw core::LookupError("no landmass for zone " + z.repr());
    return ids_[static_cast<std::size_t>(*root)];
}

Landmasses _land_landmass(const MapState& ctx) { return Landmasses(ctx); }

std::vector<CellSet> _dry_components(const CellSet& cells, const CellSet& water, const std::function<bool(Cell)>& shut) {
    const auto closed = [&](Cell s) { return water.contains(s) || (shut && shut(s)); };
    using Walk = map_geometry::MapGeometry::Walk;
    std::vector<CellSet> out;
    CellSet seen;
    for (const Cell& c : cells) {
        if (seen.contains(c)) continue;
        seen.insert(c);
        CellSet comp{c};
        map_geometry::MapGeometry::breadth_first({c}, _8NB, [&](Cell x, Cell n) {
            // The walker's step rule: a corner between two shut cells is no way.
            if (n.r != x.r && n.c != x.c && closed(Cell{n.r, x.c}) && closed(Cell{x.r, n.c}))
                return Walk::skip;
            if (!cells.contains(n) || !seen.insert(n)) return Walk::skip;
            comp.insert(n);
            return Walk::enter;
        });
        out.push_back(std::move(comp));
    }
    return out;
}

CellSet _reconnect_skeleton(const MapState& ctx, const CellSet& pre, const CellSet& water, const CellSet& bridges) {
    Landmasses find(ctx);
    const Grid view(ctx);
    const RegionGrid& grid = *view;
    // The landmass root of each region code that is a zone of the zone-centre map.
    std::vector<int> root_of_code(grid.num_codes(), -1);
    for (const auto& [z, centre] : ctx.zc) {
        const int code = grid.code_of(z);
        if (code >= 0) root_of_code[static_cast<std::size_t>(code)] = *find.root_index(z);
    }
    const auto landmass = [&](Cell c) {
        const int code = grid.code(c);
        return code >= 0 && grid.is_zone(c) ? root_of_code[static_cast<std::size_t>(code)] : -1;
    };

    CellSet dry;
    for (const CellSet* part : {&pre, &bridges})
        for (const Cell& c : *part)
            if (!water.contains(c)) dry.insert(c);
    core::OrderedMap<int, CellSet> by_lm;
    for (const Cell& c : dry) {
        const int lm = landmass(c);
        if (lm >= 0) by_lm[lm].insert(c);
    }

    CellSet drained;
    // Barrier ground stays open only where the skeleton keeps it; the rest is walled later.
    const auto shut = [&](Cell s) { return !grid.has(s) || (grid.is_barrier(s) && !pre.contains(s) && !drained.contains(s)); };
    // A shoulder the walk may step past: open now, or one a drain keeps open (zone ground, or
    // the skeleton's own barrier cells).
    const auto passable = [&](Cell s) { return grid.has(s) && (!grid.is_barrier(s) || pre.contains(s)); };
    const auto step_ok = [&](Cell x, Cell n) {
        return n.r == x.r || n.c == x.c || passable(Cell{n.r, x.c}) || passable(Cell{x.r, n.c});
    };
    cell_array::CellArray<Cell> prev(ctx.geo().map_size, Cell{-1, -1});
    const Cell NONE{-1, -1};
    for (const auto& [root, cells] : by_lm) {
        std::vector<CellSet> comps = _dry_components(cells, water, shut);
        if (comps.size() <= 1) continue;
        std::stable_sort(comps.begin(), comps.end(),
                         [](const CellSet& a, const CellSet& b) { return a.size() > b.size(); });
        CellSet merged = comps.front();
        // The cells a walk may enter (skeleton cells of the barrier or of this landmass) and,
        // with them, every cell a walk may reach: each target lies in `cells`.
        CellSet travel;
        for (const Cell& n : pre)
            if (grid.is_barrier(n) || landmass(n) == root) travel.insert(n);
        CellSet reachable = travel;
        reachable.insert_all(cells);
        // The walk from the merged cells starts from those with a reachable neighbour outside
        // them: any other cell steps nowhere. `edge` holds every merged cell that may still
        // have one (merged only grows and `reachable` stays, so a cell once without one stays
        // so); walked in ascending order, the starts keep the order of the walk from every
        // merged cell.
        CellSet edge = merged;
        std::vector<Cell> starts;
        for (std::size_t t = 1; t < comps.size(); ++t) {
            const CellSet& target = comps[t];
            starts.clear();
            edge.for_each([&](Cell c) {
                for (const Cell& d : _8NB) {
                    const Cell n = c + d;
                    if (reachable.contains(n) && !merged.contains(n)) {
                        starts.push_back(c);
                        return;
                    }
                }
            });
            edge = CellSet(starts.begin(), starts.end());
            CellSet seen = merged;
            for (const Cell& c : starts) prev[c] = NONE;
            std::optional<Cell> hit;
            map_geometry::MapGeometry::breadth_first(starts, _8NB, [&](Cell x, Cell n) {
                using Walk = map_geometry::MapGeometry::Walk;
                if (!reachable.contains(n) || seen.contains(n) || !step_ok(x, n)) return Walk::skip;
                if (target.contains(n)) {
                    prev[n] = x;
                    hit = n;
                    return Walk::stop;
                }
                if (!travel.contains(n)) return Walk::skip;
                seen.insert(n);
                prev[n] = x;
                return Walk::enter;
            });
            if (!hit) continue;
            std::vector<Cell> path;
            for (Cell c = *hit; c != NONE; c = prev[c]) path.push_back(c);
            for (const Cell& c : path) {
                if (water.contains(c)) drained.insert(c);
                merged.insert(c);
                edge.insert(c);
            }
            for (std::size_t k = 0; k + 1 < path.size(); ++k) {
                const Cell a = path[k];
                const Cell b = path[k + 1];
                if (a.r == b.r || a.c == b.c) continue;
                const Cell shoulders[2] = {{a.r, b.c}, {b.r, a.c}};
                const auto dry_land = [&](Cell s) {
                    return passable(s) && (drained.contains(s) || !water.contains(s));
                };
                if (dry_land(shoulders[0]) || dry_land(shoulders[1])) continue;
                // Zone ground first; else the skeleton's barrier cell, which stays a free path.
                const Cell* pick = nullptr;
                for (const Cell& s : shoulders)
                    if (!pick && grid.has(s) && !grid.is_barrier(s)) pick = &s;
                for (const Cell& s : shoulders)
                    if (!pick && passable(s)) pick = &s;
                if (pick) {
                    drained.insert(*pick);
                    merged.insert(*pick);
                    edge.insert(*pick);
                }
            }
            merged.insert_all(target);
            edge.insert_all(target);
        }
    }
    CellSet out;
    for (const Cell& c : water)
        if (!drained.contains(c)) out.insert(c);
    return out;
}

// ----------------------------------------------------- depth, basins and shore tests

CellSet _depth_deep(const MapState& ctx, const CellSet& water) {
    const Grid view(ctx);
    const RegionGrid& grid = *view;
    cell_array::CellArray<int> dist(ctx.geo().map_size, -1);
    std::vector<Cell> shore;
    for (const Cell& wc : water) {
        for (const Cell& d : _8NB) {
            const Cell nb = wc + d;
            if (grid.has(nb) && !water.contains(nb) && dist.holds(wc)) {
                dist[wc] = 0;
                shore.push_back(wc);
                break;
            }
        }
    }
    map_geometry::MapGeometry::breadth_first(std::move(shore), _8NB, [&](Cell x, Cell nb) {
        if (!water.contains(nb) || !dist.holds(nb) || dist[nb] >= 0)
            return map_geometry::MapGeometry::Walk::skip;
        dist[nb] = dist[x] + 1;
        return map_geometry::MapGeometry::Walk::enter;
    });
    CellSet deep;
    for (const Cell& c : water) {
        const int d = dist.get(c, -1) >= 0 ? dist[c] : FAR_AWAY;
        if (d > SHALLOW_BAND) deep.insert(c);
    }
    return deep;
}

const std::vector<CellSet>& _sea_basins(MapState& ctx) {
    std::optional<std::vector<CellSet>>& kept = caches(ctx).basins;
    if (kept) return *kept;
    const CellSet& water = ctx.water_cells();
    CellSet seen;
    std::vector<CellSet> comps;
    for (const Cell& start : water) {
        if (seen.contains(start)) continue;
        CellSet comp = map_geometry::MapGeometry::flood(std::array<Cell, 1>{start},
                                                        [&](Cell c) { return water.contains(c); });
        seen.insert_all(comp);
        comps.push_back(std::move(comp));
    }
    std::size_t biggest = 0;
    for (const CellSet& c : comps) biggest = std::max(biggest, c.size());
    const double cutoff = static_cast<double>(biggest) * SEA_FRAC;
    std::vector<CellSet> basins;
    for (CellSet& c : comps)
        if (static_cast<double>(c.size()) >= cutoff) basins.push_back(std::move(c));
    std::stable_sort(basins.begin(), basins.end(),
                     [](const CellSet& a, const CellSet& b) { return a.size() > b.size(); });
    kept = std::move(basins);
    return *kept;
}

const CellSet& _main_sea(MapState& ctx) {
    std::optional<CellSet>& kept = caches(ctx).main_sea;
    if (kept) return *kept;
    CellSet cells;
    for (const CellSet& basin : _sea_basins(ctx)) cells.insert_all(basin);
    kept = std::move(cells);
    return *kept;
}

bool _interior(const MapState& ctx, int r, int c) {
    const auto& geo = ctx.geo();
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
            if (!geo.in_diamond(r + dr, c + dc)) return false;
    return true;
}

bool _landing_ok(const MapState& ctx, Cell boat, Cell board) {
    const auto zone = [&](Cell c) {
        const auto it = ctx.region().find(c);
        return it != ctx.region().end() && it->second.is_zone();
    };
    const CellSet& water = ctx.water_cells();
    return water.contains(boat) && !water.contains(board) && zone(boat) && zone(board) && _interior(ctx, boat.r, boat.c) &&
           ctx.geo().in_diamond(board.r, board.c) && !ctx.cells->is_occupied(boat) && !ctx.cells->is_occupied(board);
}

bool _shore_ok(const MapState& ctx, Cell spot, const catalog::CatalogObject& cat) {
    const Cell mo = spot - map_geometry::MapGeometry::WORK_SHIFT;
    std::vector<Cell> cells = cat.guard_candidates(mo);
    if (const auto visit = cat.visit_cell_at(mo)) cells.push_back(*visit);
    if (cells.empty()) return false;
    for (const Cell& c : cells)
        if (!ctx.geo().in_diamond(c.r, c.c) || ctx.water_cells().contains(c) || ctx.cells->is_occupied(c))
            return false;
    return true;
}

CellSet _zone_connectors(const MapState& ctx, const ZoneId& z, Cell town, int hw) {
    CellSet conn;
    for (const auto& rec : ctx.gate_list) {
        if (!rec.conn.road) continue;
        if (!(rec.near == z) && !(rec.far == z)) continue;
        conn.insert_all(_line_band(ctx, rec.cell, town, hw));
    }
    return conn;
}

// ------------------------------------------------------------------- the adoption stage

void WaterAdopterStage::run(MapState& ctx) {
    const auto& tmpl = ctx.template_;
    if (!tmpl.has_water) return;
    const double min_land = tmpl.water_min_land_frac;
    const bool islands = tmpl.water_content == "islands";
    const double a_ang = islands ? 0.14 : 0.09;
    const double warp = islands ? 10.0 : 7.0;

    const layout::geometry_regions::detail::RegionSnapshot snapshot(ctx);
    std::vector<ZoneId> zones;
    for (const auto& [z, centre] : ctx.zc) zones.push_back(z);
    const AngularCoast acoast = _angular_coast(ctx.rng, zones);
    const CoastNoise warpx = _coast_noise(ctx.rng, 4, 18, 42);
    const CoastNoise warpy = _coast_noise(ctx.rng, 4, 18, 42);
    const auto radii = _zone_radii(ctx);

    // The raw sea: every cell that is not a zone's (the barrier, and passages cut through it)
    // and every zone cell beyond the zone's warped, profiled coast.
    //
    // Each noise field is a mean of sines, so the warp moves a cell by at most `warp` along
    // each axis, and its distance from the centre by at most warp * sqrt(2); the profile term
    // stays within a_ang times the zone's sum of |amplitude| over its norm. A cell that these
    // bounds (with a margin far above rounding) put on one side of the coast for certain is
    // decided without the fields, and one that its warped distance puts there without the
    // profile; only the band between is worked out in full.
    const bool bounded = !warpx.waves.empty() && !warpy.waves.empty();
    const double shift = warp * std::numbers::sqrt2 * (1.0 + 1e-9) + 1e-9;
    constexpr double MARGIN = 1e-9;
    struct ZoneCoast {
        Cell centre;
        double radius = 1.0, lo = 0.0, hi = 0.0;
    };
    std::optional<ZoneId> last_zone;
    ZoneCoast coast;
    CellSet water;
    for (const auto& [cell, reg] : ctx.region()) {
        if (!reg.is_zone()) {
            water.insert(cell);
            continue;
        }
        const ZoneId& z = reg.zone_id();
        if (!last_zone || !(*last_zone == z)) {
            coast.centre = ctx.zc.at(z);
            coast.radius = std::max(1.0, radii.get(z, 1.0));
            double spread = 0.0, norm = 0.0;
            if (const auto it = acoast.prof.find(z); it != acoast.prof.end()) {
                for (const auto& h : it->second.first) spread += std::abs(h.a);
                norm = std::abs(it->second.second);
            }
            const double reach = a_ang * spread / norm;
            coast.lo = min_land - reach - MARGIN;
            coast.hi = min_land + reach + MARGIN;
            last_zone = z;
        }
        const Cell centre = coast.centre;
        const double r = cell.r;
        const double c = cell.c;
        if (bounded) {
            const double d0 = std::sqrt((r - centre.r) * (r - centre.r) + (c - centre.c) * (c - centre.c));
            if ((d0 + shift) / coast.radius < coast.lo) continue;
            if ((d0 - shift) / coast.radius > coast.hi) {
                water.insert(cell);
                continue;
            }
        }
        const double wr = r + warp * warpx(r, c);
        const double wc = c + warp * warpy(r, c);
        const double d = std::pow((wr - centre.r) * (wr - centre.r) + (wc - centre.c) * (wc - centre.c), 0.5);
        const double frac = d / coast.radius;
        if (frac < coast.lo) continue;
        if (frac > coast.hi) {
            water.insert(cell);
            continue;
        }
        const double theta = std::atan2(wr - centre.r, wc - centre.c);
        if (frac > min_land + a_ang * acoast(z, theta)) water.insert(cell);
    }
    water = _smooth_coast(ctx, water, 0);

    CellSet bridges;
    if (!islands) {
        for (const ZoneId& z : tmpl.outer_zones()) bridges.insert_all(_bridge_cells(ctx, z, 2));
        for (const Cell& c : bridges) water.erase(c);
    }
    const CellSet skeleton = ctx.free_paths()._as_set();
    water = _reconnect_skeleton(ctx, skeleton, water, bridges);
    _clean_coast(ctx, water);

    CellSet paths;
    for (const Cell& c : skeleton)
        if (!water.contains(c)) paths.insert(c);
    paths.insert_all(bridges);
    ctx.set_free_paths(std::move(paths));
    ctx.water_deep = _depth_deep(ctx, water);
    ctx.water_cells() = std::move(water);
}

SeaState& caches(const MapState& ctx) {
    if (!ctx._sea) ctx._sea = std::make_shared<SeaState>();
    return *ctx._sea;
}

namespace detail {

Words beside_words(const Words& cells) {
    constexpr std::size_t W = cell_set::WORDS_PER_ROW;
    constexpr std::size_t ROWS = cell_set::DOMAIN_ROWS;
    // The cells whose left or right neighbour is in word k of row r, and with `self` the
    // row's own cells.
    const auto row_near = [&](std::size_t r, std::size_t k, bool self) {
        const std::uint64_t x = cells[r * W + k];
        std::uint64_t near = (x << 1) | (x >> 1) | (self ? x : 0);
        if (k > 0) near |= cells[r * W + k - 1] >> 63;
        if (k + 1 < W) near |= cells[r * W + k + 1] << 63;
        return near;
    };
    Words out(cells.size(), 0);
    for (std::size_t r = 0; r < ROWS; ++r)
        for (std::size_t k = 0; k < W; ++k) {
            std::uint64_t near = row_near(r, k, false);
            if (r > 0) near |= row_near(r - 1, k, true);
            if (r + 1 < ROWS) near |= row_near(r + 1, k, true);
            out[r * W + k] = near;
        }
    return out;
}

CellSet side_walk(const Words& open, const std::vector<Cell>& starts) {
    Words reached(open.size(), 0);
    for (const Cell& s : starts) {
        if (!cell_set::in_domain(s)) continue;
        const std::size_t i = CellSet::square_index(s);
        reached[i >> 6] |= open[i >> 6] & (std::uint64_t{1} << (i & 63));
    }
    repair::flat::fill_rows(open, reached);
    CellSet out;
    out.assign_square([&](std::uint64_t* words) { std::copy(reached.begin(), reached.end(), words); });
    return out;
}

}  // namespace detail

}  // namespace brimsolt::stages::water
