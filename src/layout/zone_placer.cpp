/*
 * Finds a centre cell for the zones of a map. In arrangement mode, links that name a side at both
 * ends are walked into a rough grid, which is optionally refined by a force layout in the unit
 * square and then fitted into the map's diamond; in graph mode a spring layout goes straight to
 * cells. place_zones picks the route and stores the centres in the map state. The residual and
 * strain functions measure how far the walked grid misses the authored offsets, and relax_centers
 * moves given centres to the middle of the cells they win. Random draws are made in zone order, so
 * the order of the input maps is part of the result.
 */
#include "layout/zone_placer.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <span>
#include <unordered_map>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/random.hpp"
#include "domain/connection.hpp"
#include "domain/template.hpp"
#include "generator/map_state.hpp"
#include "grid/map_geometry.hpp"
#include "layout/zone_blocks.hpp"

namespace brimsolt::layout::zone_placer {

namespace {

constexpr double PI = std::numbers::pi;

// Both ends must name a non-empty side. A link with one authored end counts as unsided, so it adds
// nothing to the walk.
bool sided(const domain::connection::Connection& link) {
    return link.side_a && !link.side_a->empty() && link.side_b && !link.side_b->empty();
}

// The axis across a side: the column axis for north and south, the row axis otherwise.
Cell side_perp(const std::string& side) {
    // Called for its exception alone: an unknown side raises here instead of falling through to
    // the row axis.
    side_dir(side);
    return (side == "north" || side == "south") ? Cell{0, 1} : Cell{1, 0};
}

struct RankedNeighbour {
    double rank;
    ZoneId neighbour;
};

// Entries grouped by side in the order of each side's first entry, each group sorted by
// rank with ties by the neighbour's text.
std::vector<std::pair<std::string, std::vector<RankedNeighbour>>> group_by_side(
    const std::vector<const SidedEnd*>& ends) {
    std::vector<std::pair<std::string, std::vector<RankedNeighbour>>> groups;
    for (const SidedEnd* end : ends) {
        // A linear search keeps the groups in first-appearance order, which later decides the
        // order in which neighbours are placed and queued.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return g.first == end->side; });
        if (it == groups.end()) {
            groups.push_back({end->side, {}});
            // push_back may have moved the storage, so the iterator is taken again.
            it = std::prev(groups.end());
        }
        it->second.push_back({end->rank, end->neighbour});
    }
    for (auto& [side, group] : groups) {
        std::stable_sort(group.begin(), group.end(),
                         [](const RankedNeighbour& a, const RankedNeighbour& b) {
                             // Equal ranks are common because a missing position counts as 1.0;
                             // the text then settles the order, whatever order the links came in.
                             if (a.rank != b.rank) return a.rank < b.rank;
                             return a.neighbour.str() < b.neighbour.str();
                         });
    }
    return groups;
}

// Offset across the side of the entry at `index` of a group of `k`.
double lateral_offset(std::size_t index, std::size_t k, double lateral) {
    // The offsets are centred on zero: with lateral 0.5, three entries get -0.5, 0 and 0.5, and
    // two get -0.25 and 0.25. k must be at least 1, since k - 1 is unsigned and would wrap.
    return (static_cast<double>(index) - static_cast<double>(k - 1) / 2.0) * lateral;
}

ZonePair ordered_link(const ZoneId& a, const ZoneId& b) {
    return (b < a) ? ZonePair{b, a} : ZonePair{a, b};
}

// The distinct links of `conns` as (smaller id, larger id), in order of first appearance.
std::vector<ZonePair> distinct_links(const std::vector<ZonePair>& conns) {
    std::vector<ZonePair> out;
    std::unordered_set<PairKey, PairKeyHash> seen;
    for (const auto& [a, b] : conns) {
        ZonePair key = ordered_link(a, b);
        // insert copies the key into the set, so moving it into the result afterwards leaves the
        // set intact.
        if (seen.insert(key).second) out.push_back(std::move(key));
    }
    return out;
}

// Looks up with find rather than operator[], so a zone that is not in the map raises an error
// naming it instead of being added with a default value.
template <class Map>
auto& at_zone(Map& map, const ZoneId& zone) {
    auto it = map.find(zone);
    if (it == map.end()) throw core::LookupError(zone.repr());
    return it->second;
}

// Cells in the unit square: a jittered circle of radius 0.3 about (0.5, 0.5); two draws.
Point circle_start(std::size_t index, std::size_t n, core::Random& rng) {
    // The angle is drawn in its own statement before the radius, which fixes the order of the two
    // draws. The max keeps the division defined for n = 0.
    double a = 2 * PI * static_cast<double>(index) / static_cast<double>(std::max<std::size_t>(1, n)) +
               rng.uniform(-0.3, 0.3);
    // The radius stays within about 0.26 to 0.34, so a start lies roughly between 0.16 and 0.84 on
    // both axes, inside the clamps of both force layouts.
    double r = 0.3 + rng.uniform(-0.04, 0.04);
    return {0.5 + r * std::cos(a), 0.5 + r * std::sin(a)};
}

std::string links_text(const std::vector<ZonePair>& pairs) {
    std::string out = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (i) out += ", ";
        out += "(" + pairs[i].first.repr() + ", " + pairs[i].second.repr() + ")";
    }
    return out + "]";
}

}  // namespace

// Directions are (row, column) steps with rows growing southwards and columns growing eastwards.
Cell side_dir(const std::string& side) {
    if (side == "north") return {-1, 0};
    if (side == "south") return {1, 0};
    if (side == "east") return {0, 1};
    if (side == "west") return {0, -1};
    throw core::LookupError("unknown side: '" + side + "'");
}

// Turns a sided link into two entries, one filed under each end with that end's own side and rank.
// Both ends of such a link therefore appear as keys, which the walk relies on when it looks up a
// queued zone.
SidedLinks _sided_links(const std::vector<domain::connection::Connection>& connections) {
    SidedLinks nbrs;
    for (const auto& link : connections) {
        if (!sided(link)) continue;
        double rank_a = link.pos_a.value_or(1.0);
        double rank_b = link.pos_b.value_or(1.0);
        nbrs[link.zone_a].push_back({link.zone_b, *link.side_a, rank_a});
        nbrs[link.zone_b].push_back({link.zone_a, *link.side_b, rank_b});
    }
    return nbrs;
}

// Gives, for a (zone, neighbour) pair, the wanted step from the zone to that neighbour: one unit
// out of the side plus the spread across it. With lateral 0.5, two neighbours on the east side get
// (-0.25, 1) and (0.25, 1).
Offsets _side_offsets(const SidedLinks& nbrs, double lateral) {
    Offsets offsets;
    for (const auto& [zone, ends] : nbrs) {
        // These pointers refer into nbrs, which must stay unchanged while they are in use.
        std::vector<const SidedEnd*> all;
        for (const auto& end : ends) all.push_back(&end);
        for (const auto& [side, group] : group_by_side(all)) {
            Cell dir = side_dir(side);
            Cell perp = side_perp(side);
            for (std::size_t i = 0; i < group.size(); ++i) {
                double off = lateral_offset(i, group.size(), lateral);
                // When a zone has several links to the same neighbour, the last one handled
                // replaces the earlier offset.
                offsets.insert_or_assign({zone, group[i].neighbour},
                                         {dir.r + perp.r * off, dir.c + perp.c * off});
            }
        }
    }
    return offsets;
}

// An offset d from z to nb makes two proposals: nb belongs at z + d, and z belongs at nb - d. A
// pass moves a zone to the mean of its proposals. A pair that already fits stays put: with z at
// (0, 0), nb at (0, 1) and d = (0, 1), the proposals are the present places.
Positions _relax_grid(const Positions& pos, const Offsets& offsets, int iterations) {
    Positions cur = pos;
    struct Acc {
        double r = 0.0, c = 0.0;
        int n = 0;
    };
    for (int pass = 0; pass < iterations; ++pass) {
        core::OrderedMap<ZoneId, Acc> acc;
        // Zones get an accumulator up front, so the at() calls below succeed for any link whose
        // two ends have positions.
        for (const auto& [zone, p] : cur) acc.insert_or_assign(zone, Acc{});
        for (const auto& [link, d] : offsets) {
            const auto& [z, nb] = link;
            auto pz = cur.find(z);
            auto pn = cur.find(nb);
            if (pz == cur.end() || pn == cur.end()) continue;
            Acc& an = acc.at(nb);
            an.r += pz->second.first + d.first;
            an.c += pz->second.second + d.second;
            an.n += 1;
            Acc& az = acc.at(z);
            az.r += pn->second.first - d.first;
            az.c += pn->second.second - d.second;
            az.n += 1;
        }
        // The new positions are built apart from cur, so proposals in a pass use the old places
        // and do not depend on which zone moved first.
        Positions next;
        for (const auto& [zone, p] : cur) {
            const Acc& a = acc.at(zone);
            // A zone without proposals keeps its place; this also avoids a division by zero.
            next.insert_or_assign(zone, a.n > 0 ? Point{a.r / a.n, a.c / a.n} : p);
        }
        cur = std::move(next);
    }
    return cur;
}

// Walks breadth first from the zone with the most link ends, putting unplaced neighbours one step
// out of their side, and then relaxes the result towards the full offsets. Without any sided link
// the result is empty, which callers must expect.
Positions _walk_grid(const std::vector<domain::connection::Connection>& connections,
                     double lateral) {
    SidedLinks nbrs = _sided_links(connections);
    if (nbrs.empty()) return {};
    std::vector<ZoneId> zones;
    for (const auto& [zone, ends] : nbrs) zones.push_back(zone);
    // Sorting by text makes the choice of root and the fallback angles independent of the order of
    // the links.
    std::stable_sort(zones.begin(), zones.end(),
                     [](const ZoneId& a, const ZoneId& b) { return a.str() < b.str(); });
    const std::size_t n = zones.size();

    ZoneId root = zones.front();
    std::size_t most = nbrs.at(root).size();
    for (const ZoneId& zone : zones) {
        // The strict comparison leaves a tie with the zone whose text comes first.
        if (nbrs.at(zone).size() > most) {
            most = nbrs.at(zone).size();
            root = zone;
        }
    }

    Positions pos;
    pos.insert_or_assign(root, {0.0, 0.0});
    std::deque<ZoneId> queue{root};
    while (!queue.empty()) {
        ZoneId p = queue.front();
        queue.pop_front();
        // Just the unplaced neighbours are spread, so their offsets are centred on that smaller
        // group. If one of three east neighbours is already placed, the other two go half a
        // lateral step either side; the final relaxation uses the offsets for all three.
        std::vector<const SidedEnd*> open;
        for (const auto& end : nbrs.at(p)) {
            if (!pos.contains(end.neighbour)) open.push_back(&end);
        }
        for (const auto& [side, group] : group_by_side(open)) {
            Cell dir = side_dir(side);
            bool across_columns = side == "north" || side == "south";
            for (std::size_t i = 0; i < group.size(); ++i) {
                double off = lateral_offset(i, group.size(), lateral);
                const Point base = pos.at(p);
                Point at = across_columns ? Point{base.first + dir.r, base.second + off}
                                          : Point{base.first + off, base.second + dir.c};
                // A neighbour linked twice may be placed and queued twice. The later place wins,
                // and the second visit finds nothing open because the first placed all of its
                // neighbours.
                pos.insert_or_assign(group[i].neighbour, at);
                queue.push_back(group[i].neighbour);
            }
        }
    }
    // Zones that the root cannot reach go on a circle of radius 3 about the root. The angle uses
    // the index in the full sorted list: with four zones, index 1 lands at about (0, 3).
    for (std::size_t i = 0; i < n; ++i) {
        if (pos.contains(zones[i])) continue;
        double a = ((2 * PI) * static_cast<double>(i)) / static_cast<double>(n);
        pos.insert_or_assign(zones[i], {3.0 * std::cos(a), 3.0 * std::sin(a)});
    }
    return _relax_grid(pos, _side_offsets(nbrs, lateral));
}

// Measures how far the neighbour stands from where an offset wants it, in grid steps. With z at
// (0, 0), an offset of (0, 1) and the neighbour at (0, 1.5), the error is 0.5. Where several
// offsets share a pair key, the largest error is kept.
Residuals link_residuals(const std::vector<domain::connection::Connection>& connections,
                         double lateral) {
    SidedLinks nbrs = _sided_links(connections);
    Residuals residuals;
    if (nbrs.empty()) return residuals;
    Positions pos = _walk_grid(connections, lateral);
    for (const auto& [link, d] : _side_offsets(nbrs, lateral)) {
        const auto& [z, nb] = link;
        auto pz = pos.find(z);
        auto pn = pos.find(nb);
        if (pz == pos.end() || pn == pos.end()) continue;
        double err = std::hypot(pn->second.first - (pz->second.first + d.first),
                                pn->second.second - (pz->second.second + d.second));
        PairKey key = geometry_regions::pair_key(z, nb);
        // An error is not negative, so the default of 0.0 lets the first one through unchanged.
        double prev = residuals.get(key, 0.0);
        residuals.insert_or_assign(key, std::max(prev, err));
    }
    return residuals;
}

// Adds up the residuals into one figure, lower being better. It is 0 when no link is sided.
double layout_strain(const std::vector<domain::connection::Connection>& connections,
                     double lateral) {
    double total = 0;
    for (const auto& [key, value] : link_residuals(connections, lateral)) total += value;
    return total;
}

// Centres the layout on its mean, rotates it, and scales it so that the point farthest out by
// |row| + |column| lies the inset away from the diamond's edge. That sum is the right measure
// because the diamond about mid is the set where it is at most mid.
Centres _place_to_diamond(const Positions& pos, int map_size, double rotation_deg,
                          int edge_margin) {
    if (pos.empty()) throw core::ValueError("cannot fit an empty layout into the diamond");
    const double n = static_cast<double>(pos.size());
    double sx = 0, sy = 0;
    for (const auto& [zone, p] : pos) sx += p.first;
    for (const auto& [zone, p] : pos) sy += p.second;
    const double cx = sx / n, cy = sy / n;
    const double theta = rotation_deg * PI / 180;
    const double ct = std::cos(theta), st = std::sin(theta);
    std::vector<Point> rot;
    double max_d = 0;
    for (const auto& [zone, p] : pos) {
        double x = p.first - cx, y = p.second - cy;
        // Measured after the rotation, since turning a layout changes its |x| + |y| extent. At 90
        // degrees, (1, 0) becomes (0, 1).
        rot.push_back({x * ct - y * st, x * st + y * ct});
        max_d = std::max(max_d, std::fabs(rot.back().first) + std::fabs(rot.back().second));
    }
    // A single zone, or zones that all coincide, would divide by zero below; with 1.0 they land on
    // the middle of the map.
    if (max_d == 0) max_d = 1.0;
    const double mid = map_size / 2.0;
    // A margin of m cells at right angles to a diagonal edge costs m times the square root of 2 in
    // |row| + |column|. The cap leaves at least 0.6 of mid for the layout, so the scale stays
    // positive on small maps: with map_size 100 the inset is at most 20 and the reach at least 30.
    const double inset = std::min(0.4 * mid, std::sqrt(2.0) * (TOWN_POCKET_CELLS + edge_margin));
    const double scale = (mid - inset) / max_d;
    Centres out;
    std::size_t i = 0;
    for (const auto& [zone, p] : pos) {
        // rot was filled in the order of pos, so the counter keeps the two in step.
        const Point& q = rot[i++];
        out.insert_or_assign(zone, Cell{static_cast<int>(core::round_half_even(mid + q.first * scale)),
                                        static_cast<int>(core::round_half_even(mid + q.second * scale))});
    }
    return out;
}

// Runs one breadth-first search per id, counting links. A zone that cannot be reached is absent
// from the inner map, so callers must test with contains before using at. Repeated links do no
// harm, as a zone already given a distance is skipped.
core::OrderedMap<ZoneId, core::OrderedMap<ZoneId, int>> _graph_distances(
    const std::vector<ZoneId>& ids, const std::vector<ZonePair>& conns) {
    std::unordered_map<ZoneId, std::vector<ZoneId>> adj;
    for (const auto& [a, b] : conns) {
        adj[a].push_back(b);
        adj[b].push_back(a);
    }
    core::OrderedMap<ZoneId, core::OrderedMap<ZoneId, int>> out;
    for (const ZoneId& s : ids) {
        core::OrderedMap<ZoneId, int> dist{{s, 0}};
        std::deque<ZoneId> queue{s};
        while (!queue.empty()) {
            ZoneId u = queue.front();
            queue.pop_front();
            auto it = adj.find(u);
            if (it == adj.end()) continue;
            const int du = dist.at(u);
            for (const ZoneId& v : it->second) {
                if (!dist.contains(v)) {
                    dist.insert_or_assign(v, du + 1);
                    queue.push_back(v);
                }
            }
        }
        out.insert_or_assign(s, std::move(dist));
    }
    return out;
}

// Treats zones as circles in the unit square. A pass pulls linked zones together, then gathers
// pushes from overlaps, walls and anchors and applies them at once. When at least one pass runs, a
// link to a zone not in sizes raises LookupError.
Positions _force_layout(const Sizes& sizes, const std::vector<ZonePair>& conns,
                        core::Random& rng, const ForceLayoutOptions& options) {
    constexpr double GRAVITY = 0.001;
    constexpr double STIFFNESS = 0.003;
    std::vector<ZoneId> ids;
    for (const auto& [zone, size] : sizes) ids.push_back(zone);
    const std::size_t n = ids.size();
    const std::vector<ZonePair> conn_set = distinct_links(conns);
    const auto gdist = _graph_distances(ids, conns);
    // Two player zones act on each other three times as strongly, both in the pull of a link and
    // in the push of an overlap.
    auto scale = [&](const ZoneId& a, const ZoneId& b) {
        return options.players.contains(a) && options.players.contains(b) ? 3.0 : 1.0;
    };

    double ss = 0;
    for (const auto& [zone, size] : sizes) ss += size * size;
    if (ss == 0) ss = 1.0;
    // Scales the radii so that the circles' areas add up to 1, the area of the square. Sizes 3 and
    // 4 give ss = 25 and radii of about 0.339 and 0.451, with areas of 0.36 and 0.64.
    const double pre = std::sqrt(1.0 / (ss * PI));
    std::unordered_map<ZoneId, double> sz;
    for (const auto& [zone, size] : sizes) sz[zone] = size * pre;

    core::OrderedMap<ZoneId, Point> anchor;
    if (options.seed && !options.seed->empty()) {
        const Positions& seed = *options.seed;
        double minx = seed.begin()->second.first, maxx = minx;
        double miny = seed.begin()->second.second, maxy = miny;
        for (const auto& [zone, p] : seed) {
            minx = std::min(minx, p.first);
            maxx = std::max(maxx, p.first);
            miny = std::min(miny, p.second);
            maxy = std::max(maxy, p.second);
        }
        double spanx = maxx - minx, spany = maxy - miny;
        if (spanx == 0) spanx = 1.0;
        if (spany == 0) spany = 1.0;
        // Both axes are divided by the longer span, which keeps the seed's proportions. For x from
        // 0 to 4 and y from 0 to 2, the corner (4, 2) maps to (0.95, 0.725).
        const double span = std::max(spanx, spany);
        for (const ZoneId& z : ids) {
            auto it = seed.find(z);
            // A zone missing from the seed gets no anchor; it starts on the circle and is free to
            // drift.
            if (it == seed.end()) continue;
            const auto [x, y] = it->second;
            anchor.insert_or_assign(z, {0.5 + (x - (minx + spanx / 2)) / span * 0.9,
                                        0.5 + (y - (miny + spany / 2)) / span * 0.9});
        }
    }

    std::unordered_map<ZoneId, Point> pos;
    for (std::size_t i = 0; i < n; ++i) {
        auto it = anchor.find(ids[i]);
        // Anchored zones take no draws, so a seed changes how far the caller's generator advances.
        pos[ids[i]] = it != anchor.end() ? it->second : circle_start(i, n, rng);
    }
    // Must come before the stiffness is divided by n.
    if (n == 0) throw core::ValueError("force layout needs at least one zone");

    double stiffness = STIFFNESS / static_cast<double>(n);
    // Pushes start weak and grow by a constant factor, reaching STIFFNESS after the last pass.
    // With eight zones and three passes the factor is 2: the passes use 0.000375, 0.00075 and
    // 0.0015, and the next value would be 0.003.
    const double ramp =
        std::pow(STIFFNESS / stiffness, 1.0 / std::max(1, options.iterations));
    std::unordered_map<ZoneId, Point> sep;
    for (int pass = 0; pass < options.iterations; ++pass) {
        // Links move positions at once, so a later link sees the effect of earlier ones and the
        // order of conn_set matters.
        for (const auto& [a, b] : conn_set) {
            Point& pa = at_zone(pos, a);
            Point& pb = at_zone(pos, b);
            double dx = pb.first - pa.first;
            double dy = pb.second - pa.second;
            double d = std::hypot(dx, dy);
            if (d == 0) d = 0.0001;
            // Since f holds d and is multiplied by dx again, the pull grows with the square of the
            // distance. Two ordinary zones 0.5 apart each move 0.00025.
            double f = d * GRAVITY * scale(a, b);
            pa.first += dx * f;
            pa.second += dy * f;
            pb.first -= dx * f;
            pb.second -= dy * f;
        }
        // From here on pushes are collected while positions stay fixed, so the pair order does not
        // favour any zone.
        for (const ZoneId& z : ids) sep[z] = {0.0, 0.0};
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                const ZoneId& a = ids[i];
                const ZoneId& b = ids[j];
                const Point& pa = pos.at(a);
                const Point& pb = pos.at(b);
                double dx = pa.first - pb.first;
                double dy = pa.second - pb.second;
                double d = std::hypot(dx, dy);
                // Coincident zones have dx = dy = 0 and so push nothing; the small distance keeps
                // the divisions from producing NaN.
                if (d == 0) d = 0.001;
                double mind = sz.at(a) + sz.at(b);
                if (!(d < mind)) continue;
                const auto& from_a = gdist.at(a);
                // Zones with no path between them push as if they were directly linked.
                int gd = from_a.contains(b) ? from_a.at(b) : 1;
                if (gd == 0) gd = 1;
                // Multiplied by dx this gives a push of mind / d², so deep overlaps dominate. The
                // last factor favours zones far apart in the graph: direct neighbours get half
                // strength, two links full strength, four links double. With mind 0.4, d 0.2 and
                // two links, the push is 10 times the stiffness.
                double f = mind / d / (d * d) * stiffness * scale(a, b) * (gd / 2.0);
                sep[a].first += dx * f;
                sep[a].second += dy * f;
                sep[b].first -= dx * f;
                sep[b].second -= dy * f;
            }
        }
        for (const ZoneId& z : ids) {
            const auto [x, y] = pos.at(z);
            const double s = sz.at(z);
            Point& push = sep[z];
            // A circle that crosses a wall is pushed back in proportion to the part outside. With
            // radius 0.2 and x = 0.15, the push is 0.05 * 10 times the stiffness.
            if (x < s) push.first += (s - x) * stiffness * 10;
            if (x > 1 - s) push.first -= (s - (1 - x)) * stiffness * 10;
            if (y < s) push.second += (s - y) * stiffness * 10;
            if (y > 1 - s) push.second -= (s - (1 - y)) * stiffness * 10;
        }
        for (const auto& [z, target] : anchor) {
            const Point& p = pos.at(z);
            // The anchor closes 6% of the remaining gap per pass, so a seeded zone can still give
            // way to overlaps but keeps being drawn back.
            sep[z].first += (target.first - p.first) * 0.06;
            sep[z].second += (target.second - p.second) * 0.06;
        }
        for (const ZoneId& z : ids) {
            Point& p = pos.at(z);
            // The clamp also catches moves made by the link step, which was applied without a
            // limit.
            p.first = std::min(0.99, std::max(0.01, p.first + sep[z].first));
            p.second = std::min(0.99, std::max(0.01, p.second + sep[z].second));
        }
        // The min stops rounding in the repeated product from passing STIFFNESS.
        stiffness = std::min(STIFFNESS, stiffness * ramp);
    }
    Positions out;
    for (const ZoneId& z : ids) out.insert_or_assign(z, pos.at(z));
    return out;
}

// Lays out the authored links and fits them to the map. If no link is sided the result is empty,
// and this is decided before the check for missing ends, so that case does not raise.
Centres arrangement_place(const std::vector<domain::connection::Connection>& connections,
                          int map_size, core::Random& rng, const ArrangementOptions& options) {
    Positions walk = _walk_grid(connections, options.lateral);
    if (walk.empty()) return {};
    Positions pos;
    // This branch draws no random numbers and ignores unsided links. The other one places the
    // zones listed in sizes and refuses any link with a missing end.
    if (options.variant == "walk" || options.sizes == nullptr) {
        pos = std::move(walk);
    } else {
        std::vector<ZonePair> missing;
        std::vector<ZonePair> conns;
        for (const auto& link : connections) {
            if (!sided(link)) missing.push_back({link.zone_a, link.zone_b});
            conns.push_back({link.zone_a, link.zone_b});
        }
        if (!missing.empty()) {
            throw core::ValueError("arrangement: connection(s) missing position (side/pos): " +
                                   links_text(missing) +
                                   " \u2014 every link must author both ends");
        }
        ForceLayoutOptions force;
        // The pointer refers to the local walk, which stays alive and unmoved on this branch until
        // the force layout returns.
        force.seed = options.variant == "seeded_force" ? &walk : nullptr;
        force.players = options.player_zones;
        pos = _force_layout(*options.sizes, conns, rng, force);
    }
    return _place_to_diamond(pos, map_size, options.rotation_deg);
}

// Follows the Fruchterman-Reingold scheme: all pairs repel, linked pairs attract, and a falling
// temperature limits the step. The work per pass grows with the square of the number of zones. The
// result is turned by 45 degrees from the unit square into the map's diamond.
Centres force_place(const Sizes& sizes, const std::vector<ZonePair>& connections, int map_size,
                    core::Random& rng, const ForcePlaceOptions& options) {
    std::vector<ZoneId> ids;
    for (const auto& [zone, size] : sizes) ids.push_back(zone);
    const std::size_t n = ids.size();
    const std::vector<ZonePair> conns = distinct_links(connections);
    const ZoneSet& players = options.player_zones;

    double tot = 0;
    for (const auto& [zone, size] : sizes) tot += size;
    if (tot == 0) tot = 1;
    if (n == 0) throw core::ValueError("force placement needs at least one zone");
    // Zones by their index in `ids`; the links as index pairs, checked as the first pass reads
    // them.
    std::vector<double> ksz;
    std::vector<char> player(n);
    std::unordered_map<ZoneId, std::size_t> index;
    for (const auto& [zone, size] : sizes) {
        double ratio = size / (tot / static_cast<double>(n));
        // Raises before the square root below could turn a negative ratio into NaN.
        if (ratio < 0) throw core::ValueError("math domain error");
        // ksz.size() is the current zone's index until the push_back below, so player, index and
        // ksz line up with ids.
        player[ksz.size()] = players.contains(zone);
        index.emplace(zone, ksz.size());
        ksz.push_back(std::sqrt(ratio));
    }
    // The natural spacing for an average zone shrinks as zones are added so that they share the
    // square: with four zones it is 0.31.
    const double k = 0.62 * std::sqrt(1.0 / static_cast<double>(n));

    std::vector<Point> pos(n);
    for (std::size_t i = 0; i < n; ++i) pos[i] = circle_start(i, n, rng);

    std::vector<std::pair<std::size_t, std::size_t>> links;
    if (options.iterations > 0) {
        const auto at = [&](const ZoneId& zone) {
            const auto it = index.find(zone);
            if (it == index.end()) throw core::LookupError(zone.repr());
            return it->second;
        };
        for (const auto& [a, b] : conns) {
            // Looked up in a statement of its own so that the first end is checked before the
            // second, as the order of evaluating call arguments is not fixed.
            const std::size_t ia = at(a);
            links.emplace_back(ia, at(b));
        }
    }

    double temp = 0.1;
    std::vector<Point> disp(n);
    // Reads the current positions by reference and returns the difference, the distance and the
    // pair's natural spacing. For coincident zones the difference is zero, so they exert no force,
    // and the substitute distance just keeps the divisions finite.
    auto spring = [&](std::size_t a, std::size_t b) {
        const Point& pa = pos[a];
        const Point& pb = pos[b];
        double dx = pa.first - pb.first;
        double dy = pa.second - pb.second;
        double d = std::hypot(dx, dy);
        if (d == 0) d = 0.0001;
        double kk = k * (ksz[a] + ksz[b]) / 2;
        return std::tuple{dx, dy, d, kk};
    };
    for (int pass = 0; pass < options.iterations; ++pass) {
        std::fill(disp.begin(), disp.end(), Point{0.0, 0.0});
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = a + 1; b < n; ++b) {
                auto [dx, dy, d, kk] = spring(a, b);
                double f = kk * kk / d;
                if (player[a] && player[b]) f = f * options.player_repulsion;
                disp[a].first += dx / d * f;
                disp[a].second += dy / d * f;
                disp[b].first -= dx / d * f;
                disp[b].second -= dy / d * f;
            }
        }
        for (const auto& [a, b] : links) {
            auto [dx, dy, d, kk] = spring(a, b);
            // Pull and push balance when d equals kk. For two linked player zones the balance
            // shifts by the cube root of the repulsion factor, so a factor of 8 doubles their
            // spacing.
            double f = d * d / kk;
            disp[a].first -= dx / d * f;
            disp[a].second -= dy / d * f;
            disp[b].first += dx / d * f;
            disp[b].second += dy / d * f;
        }
        for (std::size_t z = 0; z < n; ++z) {
            const Point& m = disp[z];
            double dl = std::hypot(m.first, m.second);
            if (dl == 0) dl = 0.0001;
            Point& p = pos[z];
            // The step follows the force but is no longer than temp: a force of length 0.5 at
            // temperature 0.1 moves the zone by 0.1.
            p.first += m.first / dl * std::min(dl, temp);
            p.second += m.second / dl * std::min(dl, temp);
            p.first = std::min(0.97, std::max(0.03, p.first));
            p.second = std::min(0.97, std::max(0.03, p.second));
        }
        // Cooling by 1.5% per pass from 0.1 reaches the floor of 0.004 after about 213 passes; the
        // floor lets longer runs keep making small corrections.
        temp = std::max(0.004, temp * 0.985);
    }

    const double mid = map_size / 2.0;
    const double R = 0.8 * mid;
    Centres out;
    for (std::size_t z = 0; z < n; ++z) {
        const Point& p = pos[z];
        double u = p.first - 0.5;
        double v = p.second - 0.5;
        // The sum and difference of u and v turn the square by 45 degrees. |row - mid| + |column -
        // mid| is 2R times the larger of |u| and |v|, and the clamp keeps those at or below 0.47,
        // so a centre stays within about 0.75 of mid. With map_size 100, the point (0.97, 0.5)
        // goes to 68.8 on both axes, which rounds to cell (69, 69).
        out.insert_or_assign(ids[z], Cell{static_cast<int>(core::round_half_even(mid + R * (u + v))),
                                          static_cast<int>(core::round_half_even(mid + R * (u - v)))});
    }
    return out;
}

// Repeats a weighted Lloyd step: a cell goes to the zone with the least distance divided by
// weight, and a zone's centre then moves to the mean of its cells. Blocks and cheap scores reduce
// the work without changing the winners. With zero iterations the centres are merely rounded.
Centres relax_centers(const Positions& centers, const Sizes& sizes,
                      const grid::map_geometry::MapGeometry& geo, int iterations) {
    std::vector<Cell> cells;
    for (const auto& cell : geo.iter_cells()) cells.push_back({cell.row, cell.col});
    double total = 0;
    for (const auto& [zone, size] : sizes) total += size;
    if (total == 0) total = 1;
    const double n = centers.empty() ? 1.0 : static_cast<double>(centers.size());

    std::vector<ZoneId> zones;
    std::vector<double> weight;
    std::vector<Point> centre;
    for (const auto& [zone, p] : centers) {
        zones.push_back(zone);
        double size = sizes.contains(zone) ? sizes.at(zone) : 1.0;
        // The square root makes a zone's area, rather than its reach, follow its size. With a mean
        // of 10, size 22.5 gives weight 1.5, so a cell 15 away scores 10 and beats a zone of
        // weight 1 that is 11 away. The floor of 1 on the size keeps the weight above zero, as it
        // is divided by below.
        weight.push_back(std::sqrt(std::max(size, 1.0) / (total / n)));
        centre.push_back(p);
    }
    struct Acc {
        double r = 0.0, c = 0.0;
        long n = 0;
    };
    std::vector<Acc> acc(zones.size());
    // A cheap squared score picks the zones that can win a cell: the exact score (hypot over
    // the weight) is within a few units in the last place of its square root, so only zones
    // within a relative 1e-9 of the cheapest need it, and they keep the first-zone tie rule.
    // A cell works out the cheap score only for the zones its block of the square keeps: each
    // step of the cheap score is monotone in the row and column distances, so its values at a
    // block's nearest and farthest cells bound it over the block.
    std::vector<double> inv_w2(zones.size()), cheap(zones.size());
    for (std::size_t z = 0; z < zones.size(); ++z) inv_w2[z] = 1.0 / (weight[z] * weight[z]);
    const auto cheap_of = [&](std::size_t z, double dr, double dc) { return (dr * dr + dc * dc) * inv_w2[z]; };
    // The least and greatest |x - centre| (rounded as a cell's difference is) over x0..x1.
    const auto spread = [](int x0, int x1, double centre, double& near, double& far) {
        const double at0 = std::fabs(x0 - centre), at1 = std::fabs(x1 - centre);
        far = std::max(at0, at1);
        near = std::min(at0, at1);
        // With the centre strictly inside the range, the nearest whole coordinate is one of its
        // two neighbours, not an end. For 0..7 and a centre of 2.3, near is 0.3 and far is 4.7.
        if (x0 < centre && centre < x1) {
            near = std::min(std::fabs(std::floor(centre) - centre), std::fabs(std::ceil(centre) - centre));
        }
    };
    const auto box_bounds = [&](std::size_t z, int r0, int r1, int c0, int c1, double& low, double& high) {
        double nr, fr, nc, fc;
        spread(r0, r1, centre[z].first, nr, fr);
        spread(c0, c1, centre[z].second, nc, fc);
        low = cheap_of(z, nr, nc);
        high = cheap_of(z, fr, fc);
    };
    const auto cut = [](double least) { return least * (1.0 + 1e-9); };
    // Whether zone k's cheap score exceeds (1 + 1e-8) times zone j's at every point of the box
    // [r0, r1] x [c0, c1] by more than rounding could take back, so that it exceeds the limit
    // at every cell there. Their difference is a quadratic in the row plus one in the column,
    // whose least values over the box are at an end or at the vertex.
    const auto beaten = [&](std::size_t k, std::size_t j, int r0, int r1, int c0, int c1) {
        // The factor of 1e-8 is wider than the 1e-9 used by cut. A zone k that passes this test
        // scores above the limit of any cell in the box, since the cell's least score is no higher
        // than j's; k can be dropped even where j itself does not win.
        const double a = inv_w2[k], b = inv_w2[j] * (1.0 + 1e-8);
        // A curvature within rounding of nothing leaves the vertex unsure.
        if (a > b && a - b < 1e-6 * a) return false;
        const auto least = [&](double x0, double x1, double xk, double xj) {
            const auto f = [&](double x) { return a * (x - xk) * (x - xk) - b * (x - xj) * (x - xj); };
            double m = std::min(f(x0), f(x1));
            // The curve has a lowest point inside only when it opens upwards, that is when a > b;
            // otherwise an end is lowest. With a = 2, b = 1, xk = 0, xj = 3 and the range 0..7,
            // the vertex at -3 is clamped to 0, where the value is -9.
            if (a > b) m = std::min(m, f(std::clamp((a * xk - b * xj) / (a - b), x0, x1)));
            return m;
        };
        double nk, fkr, fkc, nj, fjr, fjc;
        spread(r0, r1, centre[k].first, nk, fkr);
        spread(c0, c1, centre[k].second, nk, fkc);
        spread(r0, r1, centre[j].first, nj, fjr);
        spread(c0, c1, centre[j].second, nj, fjc);
        // Bounds the size of the terms that were subtracted, so the margin can be judged against
        // their rounding error. The near distances are not needed here.
        const double size = a * (fkr * fkr + fkc * fkc) + b * (fjr * fjr + fjc * fjc);
        const double g = least(r0, r1, centre[k].first, centre[j].first) +
                         least(c0, c1, centre[k].second, centre[j].second);
        // A result that is not finite proves nothing, so the zone is kept.
        return std::isfinite(g) && std::isfinite(size) && g > 1e-12 * size;
    };
    // The zone that takes a cell among the zones its block keeps; zones.size() for none.
    const auto winner = [&](const Cell& cell, std::span<const std::uint32_t> near_zones) {
        double least = std::numeric_limits<double>::infinity();
        for (const std::uint32_t z : near_zones) {
            // cheap is scratch space shared between calls; after this loop its entries are current
            // for near_zones alone.
            cheap[z] = cheap_of(z, cell.r - centre[z].first, cell.c - centre[z].second);
            least = std::min(least, cheap[z]);
        }
        const bool screened = std::isfinite(least);
        const double limit = cut(least);
        std::size_t best = zones.size();
        double best_score = 1e18;
        // A lone zone near the cheapest wins, its score being far below the 1e18 start.
        std::size_t near = 0;
        // A squared score below 1e30 means a score below 1e15, well under the 1e18 start. The loop
        // stops at a second candidate, because then the exact scores have to decide.
        for (std::size_t j = 0; screened && limit < 1e30 && j < near_zones.size() && near < 2; ++j) {
            if (cheap[near_zones[j]] <= limit) {
                best = near_zones[j];
                ++near;
            }
        }
        if (near == 1) return best;
        best = zones.size();
        for (const std::uint32_t z : near_zones) {
            if (screened && !(cheap[z] <= limit)) continue;
            double score = std::hypot(cell.r - centre[z].first, cell.c - centre[z].second) / weight[z];
            // The strict comparison gives a tie to the zone listed first. A score of NaN or of
            // 1e18 and above is refused, which leaves zones.size() as the answer.
            if (score < best_score) {
                best_score = score;
                best = z;
            }
        }
        return best;
    };
    // The cells by block (and those outside the blocks), with each block's sums: the sums of
    // whole rows and columns are exact in any order, so a block whose cells all go to one zone
    // adds its sums at once.
    int side = 0;
    for (const Cell& cell : cells) side = std::max({side, cell.r + 1, cell.c + 1});
    // Used for its geometry alone: how many blocks there are and which block a cell falls in.
    const detail::ZoneBlocks<detail::NoExtra> shape(side, zones.size());
    struct Group {
        std::vector<Cell> cells;
        std::int64_t r = 0, c = 0;
    };
    // The extra last group holds the cells that the blocks do not cover; these are compared with
    // all zones.
    std::vector<Group> groups(shape.count() + 1);
    for (const Cell& cell : cells) {
        Group& g = groups[shape.covers(cell.r, cell.c) ? shape.block_of(cell.r, cell.c) : shape.count()];
        g.cells.push_back(cell);
        g.r += cell.r;
        g.c += cell.c;
    }
    std::vector<std::uint32_t> all_zones(zones.size()), unbeaten;
    for (std::size_t z = 0; z < zones.size(); ++z) all_zones[z] = static_cast<std::uint32_t>(z);
    using Blocks = detail::ZoneBlocks<detail::NoExtra>;
    for (int pass = 0; pass < iterations; ++pass) {
        std::fill(acc.begin(), acc.end(), Acc{});
        // Built anew for each pass because box_bounds reads the centres, which the pass before has
        // moved.
        Blocks blocks(side, zones.size());
        bool refused = false;
        for (std::size_t b = 0; b < groups.size(); ++b) {
            const Group& g = groups[b];
            if (g.cells.empty()) continue;
            std::span<const std::uint32_t> near_zones(all_zones);
            if (b < shape.count()) {
                const Cell first = g.cells.front();
                const auto kept = blocks.zones_at(first.r, first.c, box_bounds, cut);
                near_zones = kept.zones;
                if (near_zones.size() > 1) {
                    // The zones that the kept zone of least greatest score does not beat.
                    const int r0 = first.r & ~(Blocks::SIDE - 1), c0 = first.c & ~(Blocks::SIDE - 1);
                    const int r1 = std::min(r0 + Blocks::SIDE, side) - 1, c1 = std::min(c0 + Blocks::SIDE, side) - 1;
                    // The zone with the smallest worst-case score is the likeliest to beat the
                    // others over the whole block, so the rest are tested against this one zone
                    // and the filter takes linear time.
                    std::size_t best = near_zones[0];
                    double best_high = std::numeric_limits<double>::infinity();
                    for (const std::uint32_t z : near_zones) {
                        double low = 0, high = 0;
                        box_bounds(z, r0, r1, c0, c1, low, high);
                        if (high < best_high) {
                            best_high = high;
                            best = z;
                        }
                    }
                    unbeaten.clear();
                    for (const std::uint32_t z : near_zones)
                        if (z == best || !beaten(z, best, r0, r1, c0, c1)) unbeaten.push_back(z);
                    // The span is switched once unbeaten is complete, as the loop above still
                    // reads the old list. It is valid until the next block clears the vector.
                    near_zones = unbeaten;
                }
                // One zone kept, its cheap score below the lone-winner bound: it takes every cell.
                if (near_zones.size() == 1 && cut(kept.least_high) < 1e30) {
                    Acc& a = acc[near_zones[0]];
                    a.r += static_cast<double>(g.r);
                    a.c += static_cast<double>(g.c);
                    a.n += static_cast<long>(g.cells.size());
                    continue;
                }
            }
            for (const Cell& cell : g.cells) {
                const std::size_t best = winner(cell, near_zones);
                if (best == zones.size()) {
                    // The pass carries on instead of raising, because groups are visited block by
                    // block and the error has to name the first such cell in the order of cells.
                    refused = true;
                    continue;
                }
                acc[best].r += cell.r;
                acc[best].c += cell.c;
                acc[best].n += 1;
            }
        }
        if (refused) {
            // The first cell no zone takes, in the cells' order.
            for (const Cell& cell : cells) {
                if (winner(cell, all_zones) != zones.size()) continue;
                throw core::ValueError("centre relaxation: no zone can take cell (" + std::to_string(cell.r) +
                                       ", " + std::to_string(cell.c) + ")");
            }
        }
        for (std::size_t z = 0; z < zones.size(); ++z) {
            // A zone that won no cell keeps its centre, which also avoids dividing by zero.
            if (acc[z].n > 0) centre[z] = {acc[z].r / acc[z].n, acc[z].c / acc[z].n};
        }
    }
    Centres out;
    for (std::size_t z = 0; z < zones.size(); ++z) {
        // Rounding waits until the last pass is done, so the passes themselves work with
        // fractional centres.
        out.insert_or_assign(zones[z],
                             Cell{static_cast<int>(core::round_half_even(centre[z].first)),
                                  static_cast<int>(core::round_half_even(centre[z].second))});
    }
    return out;
}

// Widens whole cells to fractional positions, keeping their order because that order settles ties.
Centres relax_centers(const Centres& centers, const Sizes& sizes,
                      const grid::map_geometry::MapGeometry& geo, int iterations) {
    Positions pos;
    for (const auto& [zone, cell] : centers) {
        pos.insert_or_assign(zone, {static_cast<double>(cell.r), static_cast<double>(cell.c)});
    }
    return relax_centers(pos, sizes, geo, iterations);
}

// Places the zones over the links that have not been dropped, then writes centres and zone weights
// into the map state. Entries are merged into zc, so a zone that gets no place here keeps any
// centre it already had.
void layout_arrange(generator::MapState& ctx) {
    if (!ctx._arr_layout) throw core::InternalError("layout_arrange: the template is not an arrangement");
    const generator::ArrLayout& cfg = *ctx._arr_layout;
    std::vector<domain::connection::Connection> conns;
    for (const auto& link : ctx.template_.connections) {
        if (!ctx.layout_dropped.contains(geometry_regions::pair_key(link.zone_a, link.zone_b)))
            conns.push_back(link);
    }
    // After a link was dropped the layout draws from a generator of its own, so repeated
    // layouts neither use nor depend on the run's generator.
    std::optional<core::Random> own;
    if (!ctx.layout_dropped.empty()) {
        // The key mixes the seed with the number of dropped links, so another drop gives another
        // layout. Seed 7 with two links dropped gives 7000023; a missing seed counts as 0.
        const core::WideInt key =
            ctx.seed.value_or(0) * 1000003 + static_cast<core::WideInt>(ctx.layout_dropped.size());
        own.emplace(core::Random::of(key));
    }
    Sizes sizes;
    for (const auto& [zone, size] : cfg.sizes) sizes.insert_or_assign(zone, size);
    ArrangementOptions options;
    options.rotation_deg = cfg.rot;
    options.variant = cfg.variant;
    // The options hold a pointer to the local sizes, which must outlive the call to
    // arrangement_place.
    options.sizes = &sizes;
    for (const ZoneId& zone : ctx.template_.player_zones()) options.player_zones.insert(zone);
    const Centres placed = arrangement_place(conns, ctx.s, own ? *own : ctx.rng, options);
    for (const auto& [zone, centre] : placed) ctx.zc.insert_or_assign(zone, centre);

    double total = 0;
    for (const auto& [zone, size] : cfg.sizes) total += size;
    if (total == 0) total = 1;
    const double mean = total / static_cast<double>(std::max<std::size_t>(1, cfg.sizes.size()));
    for (const auto& [zone, size] : cfg.sizes) {
        // An average zone gets 1.5 and one of four times the mean size gets 2.4. The base of 0.6
        // keeps very small zones from dropping to a weight near zero.
        ctx.ZONE_WEIGHT.insert_or_assign(zone, 0.6 + 0.9 * std::sqrt(size / mean));
    }
}

// Graph mode replaces zc as a whole, whereas arrangement mode merges into it. For any other region
// mode the state is left untouched.
void place_zones(generator::MapState& ctx) {
    const domain::template_::Template& t = ctx.template_;
    if (t.region_mode == "arrangement") {
        layout_arrange(ctx);
    } else if (t.region_mode == "graph") {
        std::vector<generator::ZonePair> links;
        for (const auto& conn : t.connections) links.emplace_back(conn.zone_a, conn.zone_b);
        ctx.zc = force_layout(generator::layout_sizes(t), links, ctx.s, ctx.rng, t.player_zones());
    }
}

// Adapts the generator's whole-number sizes and its map type to force_place, leaving every option
// but the player zones at its default. Empty sizes raise ValueError there.
generator::ZoneMap<Cell> force_layout(const generator::ZoneMap<int>& sizes,
                                      const std::vector<generator::ZonePair>& links, int map_size,
                                      core::Random& rng, const std::vector<ZoneId>& players) {
    Sizes s;
    for (const auto& [zone, size] : sizes) s.insert_or_assign(zone, size);
    ForcePlaceOptions options;
    options.player_zones.insert(players.begin(), players.end());
    generator::ZoneMap<Cell> out;
    for (const auto& [zone, cell] : force_place(s, links, map_size, rng, options)) {
        out.insert_or_assign(zone, cell);
    }
    return out;
}

}  // namespace brimsolt::layout::zone_placer
