#include "layout/passages.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>

#include "core/cell_distance.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "domain/template.hpp"
#include "grid/map_geometry.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/region_grid.hpp"
#include "layout/state.hpp"
#include "layout/zone_placer.hpp"

namespace brimsolt::layout::geometry_regions {

using detail::RegionGrid;
using grid::cell_set::CellSet;
using domain::rules::ConnectionType;

namespace {

int rnd(double x) { return static_cast<int>(core::round_half_even(x)); }

bool is_linkable(const Connection& conn) {
    return conn.type != ConnectionType::FICTIVE && conn.type != ConnectionType::PORTAL;
}

int seam_of(const SeamCounts& seams, const ZonePair& key) {
    auto it = seams.find(key);
    return it == seams.end() ? 0 : it->second;
}

// Per cell of the region grid, by its index: whether the cell lies in the main part of its
// zone, the largest 4-connected part (of equal parts the first met in row order). A scrap of a
// zone cut off by the barrier leads nowhere in that zone.
std::vector<char> main_parts(const RegionGrid& grid) {
    const int n = grid.dim();
    std::vector<int> part(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), -1);
    std::vector<std::size_t> sizes;
    std::map<int, int> best;  // zone code -> its largest part
    std::vector<Cell> queue;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const Cell start{r, c};
            if (!grid.is_zone(start) || part[grid.index(start)] >= 0) continue;
            const int id = static_cast<int>(sizes.size());
            const int k = grid.code(start);
            queue.assign(1, start);
            part[grid.index(start)] = id;
            for (std::size_t h = 0; h < queue.size(); ++h)
                for (const Cell& d : data::rmg_dirs::_4NB) {
                    const Cell nb = queue[h] + d;
                    if (!grid.in_square(nb) || grid.code(nb) != k || part[grid.index(nb)] >= 0) continue;
                    part[grid.index(nb)] = id;
                    queue.push_back(nb);
                }
            sizes.push_back(queue.size());
            const auto [it, fresh] = best.emplace(k, id);
            if (!fresh && sizes[static_cast<std::size_t>(it->second)] < queue.size()) it->second = id;
        }
    std::vector<char> out(part.size(), 0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const Cell cell{r, c};
            const int id = part[grid.index(cell)];
            if (id >= 0) out[grid.index(cell)] = best.at(grid.code(cell)) == id;
        }
    return out;
}

// _seam_lengths with the scraps of zones stepped over like the barrier: only a zone's main
// part gives it a border that a crossing can use.
SeamCounts main_seam_lengths(const MapState& ctx) {
    const RegionGrid grid(ctx);
    const std::vector<char> main = main_parts(grid);
    SeamCounts counts;
    for (const auto& [cell, value] : ctx.region()) {
        if (!value.is_barrier()) continue;
        std::array<int, 4> near{-1, -1, -1, -1};
        for (std::size_t k = 0; k < data::rmg_dirs::_4NB.size(); ++k) {
            for (int step = 1; step <= 7; ++step) {
                const Cell c{cell.r + step * data::rmg_dirs::_4NB[k].r, cell.c + step * data::rmg_dirs::_4NB[k].c};
                if (grid.is_int_zone(c) && main[grid.index(c)]) {
                    near[k] = grid.code(c);
                    break;
                }
            }
        }
        for (std::size_t axis = 0; axis < 2; ++axis) {
            const int a = near[2 * axis], b = near[2 * axis + 1];
            if (a >= 0 && b >= 0 && a != b)
                counts[pair_key(grid.value_of(a).zone_id(), grid.value_of(b).zone_id())] += 1;
        }
    }
    return counts;
}

// The cells each zone of the context's centres holds in the region map, in the centres' order.
using ZoneCells = core::OrderedMap<ZoneId, std::int64_t>;
ZoneCells zone_cells(const MapState& ctx) {
    ZoneCells out;
    for (const auto& [zone, centre] : ctx.zc) out.insert_or_assign(zone, 0);
    for (const auto& [cell, value] : ctx.region()) {
        if (!value.is_zone()) continue;
        if (const auto it = out.find(value.zone_id()); it != out.end()) ++it->second;
    }
    return out;
}

std::int64_t base_size(const MapState& ctx, const ZoneId& zone) {
    const int size = ctx.template_.zone(zone).base_size;
    return size == 0 ? 30 : size;
}

// Whether a zone holds fewer cells `now` than it did `before` and than a third of its share of
// the level (the zones' cells shared out by base size): the joining of the level's links may
// cost a zone cells, but not the room a zone needs for its contents. The zone `spared`, if
// any, is not judged.
bool squeezed(const MapState& ctx, const ZoneCells& before, const ZoneCells& now,
              const std::optional<ZoneId>& spared = std::nullopt) {
    std::int64_t total = 0, sizes = 0;
    for (const auto& [zone, n] : before) {
        total += n;
        sizes += base_size(ctx, zone);
    }
    for (const auto& [zone, n] : now) {
        const auto was = before.find(zone);
        if (zone == spared || was == before.end() || n >= was->second) continue;
        // n < total x size / (3 x sizes), in whole numbers.
        if (3 * n * sizes < total * base_size(ctx, zone)) return true;
    }
    return false;
}

}  // namespace

// ====================================================================== link realisation

std::string _key_text(const ZonePair& key) {
    return "(" + key.first.repr() + ", " + key.second.repr() + ")";
}

void _pull_together(MapState& ctx, const Connection& conn, double frac) {
    const Cell a = ctx.zc.at(conn.zone_a);
    const Cell b = ctx.zc.at(conn.zone_b);
    ctx.zc[conn.zone_a] = {rnd(a.r + (b.r - a.r) * frac), rnd(a.c + (b.c - a.c) * frac)};
    ctx.zc[conn.zone_b] = {rnd(b.r + (a.r - b.r) * frac), rnd(b.c + (a.c - b.c) * frac)};
}

void resolve_unrealizable_links(MapState& ctx, int min_seam) {
    detail::resolve_unrealizable_links(ctx, min_seam, {});
}

void detail::resolve_unrealizable_links(MapState& ctx, int min_seam, const RealisationSteps& steps) {
    std::int64_t partitions = 0;
    const auto partition = [&] {
        ++partitions;
        steps.partition ? steps.partition(ctx) : assign_regions(ctx);
    };
    const auto seam_table = [&] { return steps.seams ? steps.seams(ctx) : _seam_lengths(ctx); };
    const auto strain = [&](const std::vector<Connection>& links) {
        return steps.strain ? steps.strain(links) : zone_placer::layout_strain(links);
    };
    const auto& fixed = ctx.template_.level.fixed_zc;
    if (!ctx._arr_layout || (fixed && !fixed->empty())) return;

    std::vector<const Connection*> links;
    for (const Connection& c : ctx.template_.connections) {
        if (is_linkable(c) && ctx.zc.contains(c.zone_a) && ctx.zc.contains(c.zone_b))
            links.push_back(&c);
    }
    std::map<ZonePair, int, generator::ZonePairLess> tries;
    const auto key_of = [](const Connection& c) { return pair_key(c.zone_a, c.zone_b); };

    const std::int64_t per_partition =
        std::max<std::int64_t>(1, std::int64_t{ctx.s} * ctx.s * static_cast<std::int64_t>(ctx.all_zones.size()));
    const std::int64_t most = std::max(MIN_REPARTITIONS, REPARTITION_WORK / per_partition);
    // Fails when `more` partitions would go past the most allowed.
    const auto within = [&](const std::vector<const Connection*>& missing, std::int64_t more) {
        if (partitions + more <= most) return;
        std::string labels;
        for (const Connection* c : missing)
            labels += (labels.empty() ? "" : ", ") + c->zone_a.str() + "<->" + c->zone_b.str();
        throw core::ValueError("region_mode 'arrangement': the link(s) " + labels + " found no border of " +
                               std::to_string(min_seam) + " cells between their zones within " + std::to_string(most) +
                               " partitions of the map (the most for " + std::to_string(ctx.all_zones.size()) +
                               " zones on a " + std::to_string(ctx.s) + "-tile map); place those zones side by side");
    };

    const std::size_t passes = 2 * links.size() + 1;
    for (std::size_t pass = 0; pass < passes; ++pass) {
        SeamCounts seams = seam_table();
        std::vector<const Connection*> missing;
        for (const Connection* c : links) {
            const ZonePair key = key_of(*c);
            if (!ctx.layout_dropped.contains(key) && seam_of(seams, key) < min_seam)
                missing.push_back(c);
        }
        if (missing.empty()) break;

        bool moved = false;
        for (const Connection* c : missing) {
            const ZonePair key = key_of(*c);
            int& tried = tries[key];
            if (tried >= MAX_NUDGES) continue;
            within(missing, 2);
            ++tried;
            std::vector<ZonePair> held;
            for (const Connection* l : links) {
                const ZonePair k = key_of(*l);
                if (seam_of(seams, k) >= min_seam) held.push_back(k);
            }
            const int was = seam_of(seams, key);
            const auto before = ctx.zc;
            _pull_together(ctx, *c);
            partition();
            SeamCounts after = seam_table();
            const bool keeps = std::all_of(held.begin(), held.end(), [&](const ZonePair& k) {
                return seam_of(after, k) >= min_seam;
            });
            if (seam_of(after, key) > was && keeps) {
                seams = std::move(after);
                moved = true;
            } else {
                ctx.zc.clear();
                for (const auto& [zone, centre] : before) ctx.zc.insert_or_assign(zone, centre);
                partition();
            }
        }
        if (moved) continue;

        // No nudge helped: drop the missing link whose removal strains the arrangement least.
        std::vector<Connection> live;
        for (const Connection& c : ctx.template_.connections) {
            if (!ctx.layout_dropped.contains(key_of(c))) live.push_back(c);
        }
        const Connection* worst = nullptr;
        std::pair<double, std::string> best;
        for (const Connection* c : missing) {
            const ZonePair key = key_of(*c);
            std::vector<Connection> rest;
            for (const Connection& l : live) {
                if (key_of(l) != key) rest.push_back(l);
            }
            std::pair<double, std::string> score{
                core::round_to(strain(rest), 3), _key_text(key)};
            if (!worst || score < best) {
                worst = c;
                best = std::move(score);
            }
        }
        within(missing, 1);
        ctx.layout_dropped.insert(key_of(*worst));
        if (steps.arrange)
            steps.arrange(ctx);
        else
            zone_placer::layout_arrange(ctx);
        partition();
    }

    if (ctx.layout_dropped.empty()) return;
    std::vector<ZonePair> keys(ctx.layout_dropped.begin(), ctx.layout_dropped.end());
    std::stable_sort(keys.begin(), keys.end(), [](const ZonePair& a, const ZonePair& b) {
        return _key_text(a) < _key_text(b);
    });
    std::string labels;
    for (const ZonePair& k : keys) {
        if (!labels.empty()) labels += ", ";
        labels += k.first.str() + "<->" + k.second.str();
    }
    core::console() << "    layout: " << keys.size()
                    << " link(s) cannot be a border, teleporter instead: " << labels << "\n";
}

void join_level_links(MapState& ctx, int min_seam) { detail::join_level_links(ctx, min_seam, {}); }

void detail::join_level_links(MapState& ctx, int min_seam, const RealisationSteps& steps) {
    const auto partition = [&] { steps.partition ? steps.partition(ctx) : assign_regions(ctx); };
    const auto seam_table = [&] { return steps.seams ? steps.seams(ctx) : main_seam_lengths(ctx); };
    std::vector<const Connection*> links;
    for (const Connection& c : ctx.template_.connections) {
        if (is_linkable(c) && ctx.zc.contains(c.zone_a) && ctx.zc.contains(c.zone_b))
            links.push_back(&c);
    }
    const auto key_of = [](const Connection& c) { return pair_key(c.zone_a, c.zone_b); };
    SeamCounts seams = seam_table();
    ZoneCells cells = zone_cells(ctx);
    // Whether the partition as it stands keeps the seams of `held` and squeezes no zone below
    // the floor `cells` gives it (but `spared`); on success it becomes the one the next step
    // starts from.
    const auto progress = [&](const ZonePair& key, int was, const std::vector<ZonePair>& held,
                              const std::optional<ZoneId>& spared = std::nullopt) {
        SeamCounts after = seam_table();
        ZoneCells now = zone_cells(ctx);
        const bool keeps = std::all_of(held.begin(), held.end(), [&](const ZonePair& k) {
            return seam_of(after, k) >= min_seam;
        });
        if (seam_of(after, key) < was || !keeps || squeezed(ctx, cells, now, spared)) return false;
        seams = std::move(after);
        cells = std::move(now);
        return true;
    };
    const auto held_of = [&] {
        std::vector<ZonePair> held;
        for (const Connection* l : links) {
            const ZonePair k = key_of(*l);
            if (seam_of(seams, k) >= min_seam) held.push_back(k);
        }
        return held;
    };

    // The nudges. The ways one nudge may go, (zone_a moves, zone_b moves): both zones toward
    // each other, else one of them alone toward the other, so that a zone whose other borders
    // hold it where it is can stay there. Every pass that moves spends a nudge of some pair,
    // so the passes end.
    static constexpr std::array<std::pair<bool, bool>, 3> MOVES{{{true, true}, {true, false}, {false, true}}};
    std::map<ZonePair, int, generator::ZonePairLess> tries;
    for (bool moved = true; moved;) {
        moved = false;
        for (const Connection* c : links) {
            const ZonePair key = key_of(*c);
            const int was = seam_of(seams, key);
            if (was >= min_seam) continue;
            int& tried = tries[key];
            if (tried >= MAX_NUDGES) continue;
            ++tried;
            const std::vector<ZonePair> held = held_of();
            const auto before = ctx.zc;
            bool kept = false, partitioned = false;
            for (const auto& [move_a, move_b] : MOVES) {
                _pull_together(ctx, *c);
                if (!move_a) ctx.zc[c->zone_a] = before.at(c->zone_a);
                if (!move_b) ctx.zc[c->zone_b] = before.at(c->zone_b);
                if (ctx.zc.at(c->zone_a) == before.at(c->zone_a) && ctx.zc.at(c->zone_b) == before.at(c->zone_b))
                    continue;
                partition();
                partitioned = true;
                // Closer centres that lose no seam are progress, even while the pair has none yet.
                if ((kept = progress(key, was, held))) break;
                ctx.zc.clear();
                for (const auto& [zone, centre] : before) ctx.zc.insert_or_assign(zone, centre);
            }
            if (kept)
                moved = true;
            else if (partitioned)
                partition();
        }
    }

    // A pair the nudges could not join (a third zone sits right between the two): one of the
    // two grows, its weight step by step, until it reaches round the third zone to the other.
    // The zone with more links of the level goes first: its own borders only lengthen. A step
    // need not lengthen the pair's own seam: its count wavers by a cell as the barrier moves,
    // and a growth that ends short of the border is given back anyway. Nor is the other zone
    // of the pair held to its floor: where the growing zone comes to meet it the barrier
    // shifts onto it by a cell or a few, and a small zone already under its floor could never
    // be reached.
    const auto links_of = [&](const ZoneId& z) {
        return std::count_if(links.begin(), links.end(), [&](const Connection* l) { return l->touches(z); });
    };
    for (const Connection* c : links) {
        const ZonePair key = key_of(*c);
        if (seam_of(seams, key) >= min_seam) continue;
        std::array<ZoneId, 2> ends{c->zone_a, c->zone_b};
        if (links_of(ends[1]) > links_of(ends[0])) std::swap(ends[0], ends[1]);
        for (const ZoneId& z : ends) {
            const std::vector<ZonePair> held = held_of();
            const double weight = ctx.ZONE_WEIGHT.at(z);
            bool joined = false;
            for (int step = 1; step <= MAX_GROWTH_STEPS && !joined; ++step) {
                ctx.ZONE_WEIGHT[z] = weight * std::pow(GROWTH_STEP, step);
                partition();
                if (!progress(key, 0, held, c->other(z))) break;
                joined = seam_of(seams, key) >= min_seam;
            }
            if (joined) break;
            ctx.ZONE_WEIGHT[z] = weight;
            partition();
            seams = seam_table();
            cells = zone_cells(ctx);
        }
    }
}

std::vector<PassageTarget> _passage_targets(MapState& ctx) {
    std::pair<double, double> cen_pos{static_cast<double>(ctx.center_pos.r),
                                      static_cast<double>(ctx.center_pos.c)};
    // A round centre zone, or one whose centre a joint layout of two levels fixed away from the
    // map's centre point, is aimed at where it lies.
    const auto& fixed = ctx.template_.level.fixed_zc;
    const bool fixed_centre = ctx.center && fixed && fixed->contains(*ctx.center);
    if (ctx.center && (fixed_centre || _wants_disc(ctx, *ctx.center)) && ctx.zc.contains(*ctx.center)) {
        const Cell c = ctx.zc.at(*ctx.center);
        cen_pos = {static_cast<double>(c.r), static_cast<double>(c.c)};
    }
    const auto& conns = ctx.template_.connections;
    const auto touches_centre = [&](const Connection& c) {
        return ctx.center && c.touches(*ctx.center);
    };

    // Parallel links of one zone pair: each link's index in its pair and the pair's count.
    std::map<ZonePair, std::vector<std::size_t>, generator::ZonePairLess> pair_lists;
    for (std::size_t i = 0; i < conns.size(); ++i) {
        if (!is_linkable(conns[i]) || touches_centre(conns[i])) continue;
        pair_lists[pair_key(conns[i].zone_a, conns[i].zone_b)].push_back(i);
    }
    std::vector<std::pair<int, int>> slot(conns.size(), {0, 1});
    for (const auto& [key, members] : pair_lists) {
        for (std::size_t k = 0; k < members.size(); ++k)
            slot[members[k]] = {static_cast<int>(k), static_cast<int>(members.size())};
    }

    std::vector<PassageTarget> targets;
    for (std::size_t i = 0; i < conns.size(); ++i) {
        const Connection& conn = conns[i];
        if (conn.type == ConnectionType::FICTIVE) continue;
        if (conn.type == ConnectionType::PORTAL) {
            ctx.portal_connections.push_back(conn);
            continue;
        }
        if (touches_centre(conn)) {
            const ZoneId& other = conn.other(*ctx.center);
            if (!ctx.zc.contains(other)) continue;
            const Cell o = ctx.zc.at(other);
            targets.push_back({other, cen_pos, *ctx.center, conn,
                               {static_cast<double>(o.r), static_cast<double>(o.c)}});
            continue;
        }
        const ZoneId& near = conn.zone_a;
        const ZoneId& far = conn.zone_b;
        if (!ctx.zc.contains(near) || !ctx.zc.contains(far)) continue;
        const std::optional<generator::ZonePairSet>& adjacent = layout::caches(ctx)._zone_adj;
        if (adjacent && !adjacent->contains(pair_key(near, far))) {
            ctx.portal_connections.push_back(conn);
            continue;
        }
        const Cell a = ctx.zc.at(near);
        const Cell b = ctx.zc.at(far);
        const auto [k, n] = slot[i];
        if (n > 1) {
            const double dr = b.r - a.r, dc = b.c - a.c;
            double lp = std::hypot(dr, dc);
            if (lp == 0) lp = 1.0;
            const double pr = -dc / lp, pc = dr / lp;
            const double off = (k - (n - 1) / 2.0) * GATE_SEAM_SPACING;
            targets.push_back({near, {b.r + pr * off, b.c + pc * off}, far, conn,
                               {a.r + pr * off, a.c + pc * off}});
        } else {
            targets.push_back({near, {static_cast<double>(b.r), static_cast<double>(b.c)}, far,
                               conn, {static_cast<double>(a.r), static_cast<double>(a.c)}});
        }
    }
    return targets;
}

// ====================================================================== punch lines

namespace {

// One side of a punch: the cells stepped on (appended to `line`) and where it ended.
enum class SideEnd { landed, left_diamond, capped };

struct Side {
    SideEnd end = SideEnd::capped;
    Cell land{};
};

bool open_at(const MapState& ctx, const RegionGrid* grid, Cell cell) {
    if (grid) return grid->is_open_region(cell);
    auto it = ctx.region().find(cell);
    return it != ctx.region().end() && !it->second.is_barrier();
}

std::optional<ZoneId> zone_at(const MapState& ctx, const RegionGrid* grid, Cell cell) {
    if (grid) return grid->zone(cell);
    auto it = ctx.region().find(cell);
    if (it == ctx.region().end()) return std::nullopt;
    return it->second.zone();
}

// A cell of a zone that the barrier rings with at most _LONE_CELLS cells of its zone in all
// (steps to any of the eight neighbours): a door there joins nothing of the zone. (A cell
// with a diagonal neighbour of its zone is a door whose shoulder the skeleton opens.)
bool lone_cell(const MapState& ctx, const RegionGrid* grid, Cell cell) {
    const std::optional<ZoneId> z = zone_at(ctx, grid, cell);
    if (!z) return false;
    std::array<Cell, _LONE_CELLS> part{cell};
    std::size_t size = 1;
    for (std::size_t h = 0; h < size; ++h)
        for (const Cell& o : data::rmg_dirs::_8NB) {
            const Cell n = part[h] + o;
            if (std::find(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(size), n) !=
                    part.begin() + static_cast<std::ptrdiff_t>(size) ||
                !open_at(ctx, grid, n) || zone_at(ctx, grid, n) != z)
                continue;
            if (size == part.size()) return false;
            part[size++] = n;
        }
    return true;
}

// A side lands on the first open cell, unless that cell is a lone cell of its zone: a door
// there would join nothing of the zone, so the side goes on through it to the open ground
// beyond, and lands on the lone cell only when it finds none within the cap.
Side punch_side(const MapState& ctx, const RegionGrid* grid, Cell gate, Cell d, int sign,
                Line& line) {
    const auto& geo = ctx.geo();
    std::optional<std::pair<Cell, std::size_t>> lone;  // the first lone cell, the line's length there
    const auto end = [&](SideEnd how) -> Side {
        if (!lone) return {how, {}};
        line.resize(lone->second);
        return {SideEnd::landed, lone->first};
    };
    for (int t = 1; t <= _PUNCH_CAP; ++t) {
        const Cell cell{gate.r + sign * t * d.r, gate.c + sign * t * d.c};
        if (!geo.in_diamond(cell.r, cell.c)) return end(SideEnd::left_diamond);
        line.push_back(cell);
        if (!open_at(ctx, grid, cell)) continue;
        if (!lone_cell(ctx, grid, cell)) return {SideEnd::landed, cell};
        if (!lone) lone = std::pair{cell, line.size()};
    }
    return end(SideEnd::capped);
}

void sort_line(Line& line) { std::sort(line.begin(), line.end()); }

std::optional<StrictPunch> strict_punch(const MapState& ctx, const RegionGrid* grid, Cell cell,
                                        Cell d, const ZoneId& near, const ZoneId& far) {
    Line line{cell};
    std::optional<Cell> near_land, far_land;
    for (int sign : {-1, 1}) {
        const Side side = punch_side(ctx, grid, cell, d, sign, line);
        if (side.end != SideEnd::landed) return std::nullopt;
        // A later side landing in the same zone replaces the earlier landing.
        const auto z = zone_at(ctx, grid, side.land);
        if (!z) continue;
        if (*z == near) near_land = side.land;
        if (*z == far) far_land = side.land;
    }
    if (!near_land || !far_land) return std::nullopt;
    sort_line(line);
    return StrictPunch{std::move(line), *near_land, *far_land};
}

// Whether a sorted crossing line touches a zone other than the zones of codes kn and kf.
bool touches_third(const RegionGrid& grid, const Line& line, int kn, int kf) {
    const auto on_line = [&](Cell c) { return std::binary_search(line.begin(), line.end(), c); };
    const auto third = [&](Cell c) {
        const int k = grid.code(c);
        return grid.is_int_zone(c) && k != kn && k != kf;
    };
    const auto steppable = [&](Cell c) { return on_line(c) || grid.is_int_zone(c); };
    for (const Cell& c : line) {
        for (const Cell& d : data::rmg_dirs::_4NB) {
            if (third(c + d)) return true;
        }
        for (const Cell d : {Cell{-1, -1}, Cell{-1, 1}, Cell{1, -1}, Cell{1, 1}}) {
            if (third(c + d) && (steppable({c.r + d.r, c.c}) || steppable({c.r, c.c + d.c})))
                return true;
        }
    }
    return false;
}

std::optional<int> wall_depth(const RegionGrid& grid, Cell cell, Cell d, const ZoneId& want,
                              int horizon) {
    int count = 0;
    for (int k = 1; k <= horizon; ++k) {
        const Cell c{cell.r + k * d.r, cell.c + k * d.c};
        if (grid.is_barrier(c)) {
            ++count;
            continue;
        }
        const auto z = grid.zone(c);
        if (z && *z == want) return count;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Cell> seam_cross_dir(const RegionGrid& grid, Cell cell, const ZoneId& near,
                                   const ZoneId& far) {
    std::optional<Cell> best;
    int best_sum = 0;
    for (const Cell& d : _CARD) {
        const auto out = wall_depth(grid, cell, d, far, 48);
        const auto back = wall_depth(grid, cell, Cell{-d.r, -d.c}, near, 48);
        if (!out || !back) continue;
        if (!best || *out + *back < best_sum) {
            best = d;
            best_sum = *out + *back;
        }
    }
    return best;
}

// The code of the cell where the punch from `cell` along `d` (one side, `sign`) lands past the
// lone cell `from` steps out: the next open cell within the cap that is no lone cell, else the
// lone cell's own code when the side finds none (there the punch lands on the lone cell).
int punch_lands(const MapState& ctx, const RegionGrid& grid, Cell cell, Cell d, int sign, int from) {
    const Cell lone{cell.r + sign * from * d.r, cell.c + sign * from * d.c};
    for (int t = from + 1; t <= _PUNCH_CAP; ++t) {
        const Cell c{cell.r + sign * t * d.r, cell.c + sign * t * d.c};
        if (!ctx.geo().in_diamond(c.r, c.c)) break;
        if (grid.is_open_region(c) && !lone_cell(ctx, &grid, c)) return grid.code(c);
    }
    return grid.code(lone);
}

// Whether the strict punch from `cell` along `d` lands in the zones of codes kn and kf with a
// line that touches no third zone (strict_punch and touches_third over the grid) and whose
// barrier cells stay off `taken`; `line` is scratch.
bool clean_crossing(const MapState& ctx, const RegionGrid& grid, Cell cell, Cell d, int kn, int kf,
                    const CellSet& taken, Line& line) {
    const auto& geo = ctx.geo();
    line.assign(1, cell);
    bool near_land = false, far_land = false;
    int reach[2] = {0, 0};                              // steps from `cell` to the land, each way
    int landed[2] = {RegionGrid::ABSENT, RegionGrid::ABSENT};  // the zone landed in, each way
    for (int sign : {-1, 1}) {
        std::optional<Cell> land;
        for (int t = 1; t <= _PUNCH_CAP && !land; ++t) {
            const Cell c{cell.r + sign * t * d.r, cell.c + sign * t * d.c};
            if (!geo.in_diamond(c.r, c.c)) return false;
            line.push_back(c);
            if (grid.is_open_region(c)) {
                land = c;
                reach[sign > 0] = t;
            }
        }
        if (!land) return false;
        if (!grid.is_zone(*land)) continue;
        const int k = grid.code(*land);
        // The punch goes on through a lone cell to the ground beyond it: the crossing holds
        // only where that ground is of the lone cell's zone too.
        if (lone_cell(ctx, &grid, *land) && punch_lands(ctx, grid, cell, d, sign, reach[sign > 0]) != k)
            return false;
        landed[sign > 0] = k;
        near_land = near_land || k == kn;
        far_land = far_land || k == kf;
    }
    if (!near_land || !far_land) return false;
    sort_line(line);
    if (touches_third(grid, line, kn, kf)) return false;
    // Nor may it cross or touch the line of a gate seated before it: a walker would turn from
    // one line into the other on the wrong side of its guard.
    for (const Cell& c : line)
        if (grid.is_barrier(c) && taken.contains(c)) return false;
    // Nor may the line run along the ground of its own two zones: a walker would step off it
    // into a zone before the link's guard, which stands where the line meets that zone. A cell
    // of the line may touch a zone only within two steps of the end that lands in it.
    const auto on_line = [&](Cell c) { return std::binary_search(line.begin(), line.end(), c); };
    const auto steppable = [&](Cell c) { return on_line(c) || grid.is_int_zone(c); };
    for (int t = -reach[0] + 1; t < reach[1]; ++t) {
        const Cell c{cell.r + t * d.r, cell.c + t * d.c};
        for (const int k : {kn, kf}) {
            if ((landed[0] == k && t + reach[0] <= 2) || (landed[1] == k && reach[1] - t <= 2)) continue;
            for (const Cell& n : data::rmg_dirs::_4NB)
                if (grid.code(c + n) == k) return false;
            for (const Cell n : {Cell{-1, -1}, Cell{-1, 1}, Cell{1, -1}, Cell{1, 1}})
                if (grid.code(c + n) == k && (steppable({c.r + n.r, c.c}) || steppable({c.r, c.c + n.c})))
                    return false;
        }
    }
    return true;
}

Seat seat_clean(const MapState& ctx, const RegionGrid& grid, Cell gate, Cell gdir,
                const std::vector<Cell>& hits, const ZoneId& near, const ZoneId& far, const CellSet& taken) {
    const int kn = grid.code_of(near), kf = grid.code_of(far);
    Line line;
    const auto clean = [&](Cell cell, Cell d) { return clean_crossing(ctx, grid, cell, d, kn, kf, taken, line); };
    if (clean(gate, gdir)) return {gate, gdir};
    std::vector<Cell> order(hits.begin(), hits.end());
    for (int dr = -_SEAT_SEARCH; dr <= _SEAT_SEARCH; ++dr) {
        for (int dc = -_SEAT_SEARCH; dc <= _SEAT_SEARCH; ++dc) {
            const Cell c{gate.r + dr, gate.c + dc};
            if (grid.is_barrier(c)) order.push_back(c);
        }
    }
    // By Manhattan distance from the gate, equal distances in (row, col) order.
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    std::stable_sort(order.begin(), order.end(), [&](Cell a, Cell b) {
        return std::abs(a.r - gate.r) + std::abs(a.c - gate.c) <
               std::abs(b.r - gate.r) + std::abs(b.c - gate.c);
    });
    for (const Cell& c : order) {
        if (clean(c, gdir)) return {c, gdir};
        for (const Cell& d : _CARD) {
            if (clean(c, d)) return {c, d};
        }
    }
    return {gate, gdir};
}

}  // namespace

std::optional<StrictPunch> _punch_line(const MapState& ctx, Cell cell, Cell d, const ZoneId& near,
                                       const ZoneId& far) {
    return strict_punch(ctx, nullptr, cell, d, near, far);
}

GatePunch punch_line(const MapState& ctx, const GateRecord& rec) {
    GatePunch out;
    out.line.push_back(rec.cell);
    const auto far = rec.far.zone();
    for (int sign : {-1, 1}) {
        const Side side = punch_side(ctx, nullptr, rec.cell, rec.dir, sign, out.line);
        if (side.end != SideEnd::landed) continue;
        const auto z = zone_at(ctx, nullptr, side.land);
        if (!z) continue;
        if (*z == rec.near)
            out.near_door = side.land;
        else if (far && *z == *far)
            out.far_door = side.land;
    }
    sort_line(out.line);
    return out;
}

grid::cell_set::CellSet gate_lines_of(const MapState& ctx) {
    grid::cell_set::CellSet out;
    for (const GateRecord& rec : ctx.gate_list) out.insert_all(punch_line(ctx, rec).line);
    return out;
}

// ====================================================================== gate seating

const std::string& _DIR_RULE() {
    static const std::string rule = [] {
        const char* v = std::getenv("RMG_GATE_DIR");
        return std::string(v ? v : "thin");
    }();
    return rule;
}

std::optional<int> _wall_depth(const MapState& ctx, Cell cell, Cell d, const ZoneId& want,
                               int horizon) {
    return wall_depth(RegionGrid(ctx), cell, d, want, horizon);
}

std::optional<Cell> _seam_cross_dir(const MapState& ctx, Cell cell, const ZoneId& near,
                                    const ZoneId& far) {
    return seam_cross_dir(RegionGrid(ctx), cell, near, far);
}

bool _crossing_touches_third(const MapState& ctx, const Line& line, const ZoneId& near,
                             const ZoneId& far) {
    Line sorted = line;
    sort_line(sorted);
    const RegionGrid grid(ctx);
    return touches_third(grid, sorted, grid.code_of(near), grid.code_of(far));
}

Seat _seat_clean(const MapState& ctx, Cell gate, Cell gdir, const std::vector<Cell>& hits,
                 const ZoneId& near, const ZoneId& far, const CellSet& taken) {
    return seat_clean(ctx, RegionGrid(ctx), gate, gdir, hits, near, far, taken);
}

namespace {

// The gate of one passage target; absent when its start and aim lie less than a cell apart.
// A barrier cell and, for each way of _CARD, the code of the zone of the first open region
// cell within 8 steps that way (-1 for none, or for a passage there).
struct SeamCell {
    Cell cell;
    std::array<int, 4> toward;
};
static_assert(_CARD[0] == Cell{1, 0} && _CARD[1] == Cell{-1, 0} && _CARD[2] == Cell{0, 1} && _CARD[3] == Cell{0, -1});

int zone_toward(const RegionGrid& grid, Cell cell, Cell d) {
    for (int t = 1; t <= 8; ++t) {
        const Cell c{cell.r + t * d.r, cell.c + t * d.c};
        if (grid.is_open_region(c)) return grid.is_zone(c) ? grid.code(c) : -1;
    }
    return -1;
}

// The barrier cells of the region map, in its order, with their zones toward each way.
std::vector<SeamCell> seam_cells(const MapState& ctx, const RegionGrid& grid) {
    std::vector<SeamCell> out;
    for (const auto& [cell, value] : ctx.region()) {
        if (!value.is_barrier()) continue;
        SeamCell& s = out.emplace_back(SeamCell{cell, {}});
        for (std::size_t j = 0; j < 4; ++j) s.toward[j] = zone_toward(grid, cell, _CARD[j]);
    }
    return out;
}

// `barriers` lists the barrier cells in the region map's order.
std::optional<GateRecord> seat_gate(MapState& ctx, const RegionGrid& grid, const std::vector<SeamCell>& barriers,
                                    const ZoneId& z, std::pair<double, double> aim, const ZoneId& far_region,
                                    const Connection& conn, std::pair<double, double> start,
                                    std::string_view dir_rule, const CellSet& taken) {
    const int kz = grid.code_of(z), kfar = grid.code_of(far_region);
    const auto is_zone_code = [&](Cell c, int k) { return grid.is_zone(c) && grid.code(c) == k; };
    const auto [zr, zc] = start;
    const double dr_v = aim.first - zr, dc_v = aim.second - zc;
    const double L = std::hypot(dr_v, dc_v);
    if (L < 1) return std::nullopt;
    const double ur = dr_v / L, uc = dc_v / L;
    const double pr = -uc, pc = ur;

    // March from the start toward the aim, collecting the barrier cells crossed.
    std::vector<Cell> hits;
    const int steps = static_cast<int>(std::floor(L));
    for (int d = 0; d <= steps; ++d) {
        const double rr = zr + ur * d, cc2 = zc + uc * d;
        for (int p : {0, -1, 1, -2, 2}) {
            const Cell c{rnd(rr + pr * p), rnd(cc2 + pc * p)};
            if (grid.is_barrier(c)) {
                hits.push_back(c);
                break;
            }
        }
        if (is_zone_code({rnd(rr), rnd(cc2)}, kfar) && !hits.empty()) break;
    }
    Cell gate;
    if (!hits.empty()) {
        gate = hits[hits.size() / 2];
    } else {
        const auto d_mid = core::floordiv(static_cast<std::int64_t>(ctx.R_outer) + steps - ctx.R_center, 2);
        gate = {rnd(zr + ur * static_cast<double>(d_mid)), rnd(zc + uc * static_cast<double>(d_mid))};
    }
    const Cell axis_gdir = std::abs(ur) >= std::abs(uc) ? Cell{ur > 0 ? 1 : -1, 0}
                                                        : Cell{0, uc > 0 ? 1 : -1};

    // The way across the seam from the near zone to the far one at a cell whose zones toward
    // each way of _CARD are `toward` (the ways come in opposite pairs).
    const auto seam_way = [&](const std::array<int, 4>& toward) -> std::optional<Cell> {
        for (std::size_t j = 0; j < 4; ++j) {
            if (toward[j] == kfar && toward[j ^ 1] == kz) return _CARD[j];
        }
        return std::nullopt;
    };
    const auto seam_dir = [&](Cell cell) {
        std::array<int, 4> toward;
        for (std::size_t j = 0; j < 4; ++j) toward[j] = zone_toward(grid, cell, _CARD[j]);
        return seam_way(toward);
    };

    Cell gdir = axis_gdir;
    if (seam_dir(gate)) {
        if (dir_rule == "thin") gdir = seam_cross_dir(grid, gate, z, far_region).value_or(axis_gdir);
    } else {
        // Off the seam: move to the seam cell ahead of the start nearest to the march line.
        std::optional<Cell> best;
        Cell best_dir{};
        double best_score = 0;
        for (const auto& [cell, toward] : barriers) {
            const double proj = (cell.r - zr) * ur + (cell.c - zc) * uc;
            if (!(proj > 0)) continue;
            const double perp = std::abs((cell.r - zr) * pr + (cell.c - zc) * pc);
            if (best && !(perp < best_score)) continue;
            const auto csd = seam_way(toward);
            if (!csd) continue;
            best = cell;
            best_dir = *csd;
            best_score = perp;
        }
        if (best) {
            gate = *best;
            gdir = best_dir;
        }
    }
    const Seat seat = seat_clean(ctx, grid, gate, gdir, hits, z, far_region, taken);
    gate = seat.cell;
    gdir = seat.dir;

    const auto bar_depth = [&](int sign) {
        int n = 0;
        while (n < GATE_PASSAGE_HALFLEN &&
               grid.is_barrier({gate.r + sign * (n + 1) * gdir.r, gate.c + sign * (n + 1) * gdir.c}))
            ++n;
        return n;
    };
    const int hl_back = std::min(GATE_PASSAGE_HALFLEN, bar_depth(-1) + 1);
    const int hl_fwd = std::min(GATE_PASSAGE_HALFLEN, bar_depth(1) + 1);

    constexpr int half_w = GATE_PASSAGE_WIDTH / 2;
    grid::cell_set::CellSet corridor;
    for (int t = -hl_back; t <= hl_fwd; ++t) {
        for (int p = -half_w; p <= half_w; ++p) {
            const Cell c{rnd(gate.r + ur * t + pr * p), rnd(gate.c + uc * t + pc * p)};
            if (ctx.geo().in_diamond(c.r, c.c)) corridor.insert(c);
        }
    }
    GateRecord rec;
    rec.near = z;
    rec.far = far_region;
    rec.cell = gate;
    rec.dir = gdir;
    rec.corridor = std::move(corridor);
    rec.halflen = {hl_back, hl_fwd};
    rec.pre = gate - gdir;
    rec.post = gate + gdir;
    rec.conn = conn;
    return rec;
}

}  // namespace

namespace {

// A gate's corridor is open a cell to each side of its line, and where no clean seat was found
// the line itself may run beside the ground of a zone it does not join, or along its own
// zones' ground far from the end that lands there: a walker would leave the corridor there,
// round the link's guard. The cells of those zones within two steps of a barrier cell of the
// line join the barrier, so that its obstacles wall the corridor off; a zone's cells beside the
// line's last two steps to the door that lands in it stay, and so do the cells round other
// gates' doors.
// `grid` is the region map before the cut; the cells are written after every line is read.
void cut_back_from_lines(MapState& ctx, const RegionGrid& grid) {
    // The doors of the other gates and the cells round them stay: a cut there would leave
    // that gate's line no ground to land on. Each entry: a cell and the gate whose door it is by.
    std::vector<GatePunch> punches;
    std::vector<std::pair<Cell, std::size_t>> kept;
    for (std::size_t g = 0; g < ctx.gate_list.size(); ++g) {
        punches.push_back(punch_line(ctx, ctx.gate_list[g]));
        for (const auto& door : {punches.back().near_door, punches.back().far_door})
            if (door)
                for (int dr = -2; dr <= 2; ++dr)
                    for (int dc = -2; dc <= 2; ++dc) kept.push_back({{door->r + dr, door->c + dc}, g});
    }
    std::sort(kept.begin(), kept.end());
    const auto by_other_door = [&](Cell c, std::size_t g) {
        const auto from = std::lower_bound(kept.begin(), kept.end(), std::make_pair(c, std::size_t{0}));
        for (auto it = from; it != kept.end() && it->first == c; ++it)
            if (it->second != g) return true;
        return false;
    };
    std::vector<Cell> cut;
    for (std::size_t g = 0; g < ctx.gate_list.size(); ++g) {
        const GateRecord& rec = ctx.gate_list[g];
        const auto far = rec.far.zone();
        if (!far) continue;
        const int kn = grid.code_of(rec.near), kf = grid.code_of(*far);
        const GatePunch& punch = punches[g];
        const auto near_door = [&](Cell c) { return punch.near_door && core::chebyshev(c, *punch.near_door) <= 2; };
        const auto far_door = [&](Cell c) { return punch.far_door && core::chebyshev(c, *punch.far_door) <= 2; };
        for (const Cell& c : punch.line) {
            if (!grid.is_barrier(c)) continue;
            for (int dr = -2; dr <= 2; ++dr)
                for (int dc = -2; dc <= 2; ++dc) {
                    const Cell n{c.r + dr, c.c + dc};
                    if (!grid.is_zone(n)) continue;
                    const int k = grid.code(n);
                    if ((k == kn && near_door(c)) || (k == kf && far_door(c))) continue;
                    if (by_other_door(n, g)) continue;
                    cut.push_back(n);
                }
        }
    }
    if (cut.empty()) return;
    std::sort(cut.begin(), cut.end());
    cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
    // A line that meets a slanting border at its tip runs beside the zone's cells round the
    // door, and the cells cut beside the line farther back can leave the door an island. A
    // door whose zone's ground, less the cut, ends within two steps of it keeps the cells of
    // its zone within two steps.
    const auto is_cut = [&](Cell c) { return std::binary_search(cut.begin(), cut.end(), c); };
    const auto walks_out = [&](Cell door, int k) {
        std::vector<Cell> todo{door};
        std::vector<Cell> seen{door};
        while (!todo.empty()) {
            const Cell c = todo.back();
            todo.pop_back();
            for (const Cell& d : data::rmg_dirs::_8NB) {
                const Cell n = c + d;
                if (grid.code(n) != k || is_cut(n) || std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
                if (core::chebyshev(n, door) > 2) return true;
                seen.push_back(n);
                todo.push_back(n);
            }
        }
        return false;
    };
    for (std::size_t g = 0; g < ctx.gate_list.size(); ++g) {
        const GateRecord& rec = ctx.gate_list[g];
        const auto far = rec.far.zone();
        if (!far) continue;
        const std::pair<std::optional<Cell>, int> doors[] = {{punches[g].near_door, grid.code_of(rec.near)},
                                                             {punches[g].far_door, grid.code_of(*far)}};
        for (const auto& entry : doors) {
            const std::optional<Cell>& door = entry.first;
            const int k = entry.second;
            if (!door || walks_out(*door, k)) continue;
            std::erase_if(cut, [&](Cell n) { return grid.code(n) == k && core::chebyshev(n, *door) <= 2; });
        }
    }
    if (cut.empty()) return;
    auto& region = ctx.region();
    for (const Cell& c : cut)
        if (auto it = region.find(c); it != region.end()) it->second = domain::BarrierRegion{};
    core::console() << "    layout: " << cut.size() << " cell(s) of zones beside gate lines join the barrier\n";
}

}  // namespace

void _build_passages(MapState& ctx, std::string_view dir_rule) {
    LayoutState& st = layout::caches(ctx);
    st.passage_corridor = {};
    ctx.gate_dir = {};
    st.gate_halflen = {};
    ctx.portal_connections.clear();
    const std::string& mode = ctx.template_.region_mode;
    if (mode == "graph" || mode == "arrangement")
        st._zone_adj = _zone_adjacency(ctx);
    else
        st._zone_adj.reset();
    ctx.gate_list.clear();

    const RegionGrid grid(ctx);
    const std::vector<SeamCell> barriers = seam_cells(ctx, grid);
    // The barrier cells of the lines of the gates seated so far and the cells beside them.
    grid::cell_set::CellSet taken;
    for (const PassageTarget& t : _passage_targets(ctx)) {
        auto rec = seat_gate(ctx, grid, barriers, t.z, t.aim, t.far_region, t.conn, t.near_anchor, dir_rule, taken);
        // A link whose start and aim coincide marches between the two zone centres instead;
        // when those coincide too it is left to a teleporter, so no link vanishes.
        if (!rec && ctx.zc.contains(t.z) && ctx.zc.contains(t.far_region)) {
            const Cell a = ctx.zc.at(t.z), b = ctx.zc.at(t.far_region);
            rec = seat_gate(ctx, grid, barriers, t.z, {b.r, b.c}, t.far_region, t.conn, {a.r, a.c},
                            dir_rule, taken);
        }
        if (!rec) {
            ctx.portal_connections.push_back(t.conn);
            continue;
        }
        // Two zones that share no border here (a third zone lies between them on this map):
        // the crossing never lands in one of them, so the link is left to a teleporter too.
        // Not on a level of a two-level map, which keeps its gateway channels for the links
        // between the levels: there the link cannot be built; a mirror's copy of the pair
        // gets channels of its own (the mirror stage).
        if (rec->far.zone()) {
            const GatePunch punch = punch_line(ctx, *rec);
            if ((!punch.near_door || !punch.far_door) && ctx.template_.level.ug_role) {
                const std::string level = *ctx.template_.level.ug_role == "under" ? "underground" : "surface";
                throw core::ValueError("link " + rec->near.str() + "<->" + rec->far.str() + " cannot be built on the " +
                                       level + " level: its zones share no border to cross at (" +
                                       std::to_string(rec->cell.r) + ", " + std::to_string(rec->cell.c) + ")");
            }
            if (!punch.near_door || !punch.far_door) {
                core::console() << "    layout: link " << rec->near.str() << "<->" << rec->far.str()
                                << " has no border to cross at (" << rec->cell.r << ", " << rec->cell.c
                                << "), teleporter instead\n";
                ctx.portal_connections.push_back(t.conn);
                continue;
            }
        }
        const ZoneId& z = rec->near;
        ctx.gate_dir.insert_or_assign(z, rec->dir);
        ctx.passage_gate.insert_or_assign(z, rec->cell);
        st.passage_cells.insert_or_assign(z, grid::cell_set::CellSet{rec->pre, rec->post});
        st.gate_halflen.insert_or_assign(z, rec->halflen);
        st.passage_corridor.insert_or_assign(z, rec->corridor);
        for (const Cell& c : punch_line(ctx, *rec).line) {
            if (!grid.is_barrier(c)) continue;
            taken.insert(c);
            for (const Cell& d : data::rmg_dirs::_8NB) taken.insert(c + d);
        }
        ctx.gate_list.push_back(std::move(*rec));
    }
    grid::cell_set::CellSet clear;
    for (const GateRecord& rec : ctx.gate_list) clear |= rec.corridor;
    ctx._gate_clear = std::move(clear);
    cut_back_from_lines(ctx, grid);
}

}  // namespace brimsolt::layout::geometry_regions
