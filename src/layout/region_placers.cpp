// The region placers: how each region mode shares the diamond between the zones (Voronoi,
// round centre, two halves, boxes, the graph modes with their calibration and round-out, and
// the Penrose seeds).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cell_bounds.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "domain/template.hpp"
#include "domain/zone.hpp"
#include "layout/geometry_regions.hpp"
#include "layout/geometry_regions_shared.hpp"
#include "layout/penrose_tiling.hpp"
#include "layout/state.hpp"
#include "native/bc_calibrate.h"

namespace brimsolt::layout::geometry_regions {

using namespace detail;

// ------------------------------------------------------------------ the placers

namespace {

// Enters every cell of `cells` with its nearest zone, in order.
void assign_nearest(MapState& ctx, const std::vector<Cell>& cells, RawRegions& raw) {
    // Each result is a position in ctx.zc, so the zone list below has to be built in that same
    // order.
    const std::vector<std::int32_t> idx = _nearest_zone_index_many(ctx, cells);
    std::vector<ZoneId> zones;
    for (const auto& [zone, centre] : ctx.zc) zones.push_back(zone);
    // Raw codes are taken on a zone's first cell, as set() takes them.
    constexpr int UNSEEN = RawRegions::ABSENT;
    std::vector<int> code(zones.size(), UNSEEN);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::int32_t k = idx[i];
        // A negative index means that no zone was found; the cell is still entered, with the code
        // NONE.
        if (k < 0) {
            raw.set_code(cells[i], RawRegions::NONE);
            continue;
        }
        int& c = code.at(static_cast<std::size_t>(k));
        if (c == UNSEEN) c = raw.code_of(zones[static_cast<std::size_t>(k)]);
        raw.set_code(cells[i], c);
    }
}

}  // namespace

void _raw_voronoi(MapState& ctx, RawRegions& raw) { assign_nearest(ctx, diamond_cells(ctx), raw); }

namespace {

// The two outer zones a placer splits the map between; ValueError naming what is missing.
std::pair<ZoneId, ZoneId> first_outer_zones(const MapState& ctx, const char* mode,
                                            bool one_is_enough) {
    const auto outers = ctx.template_.outer_zones();
    if (outers.empty() || (!one_is_enough && outers.size() < 2)) {
        throw core::ValueError(std::string("region mode ") + mode + ": the template needs " +
                               (one_is_enough ? "an outer zone" : "two outer zones") + ", it has " +
                               std::to_string(outers.size()));
    }
    // A lone outer zone is returned twice, which _raw_round_center detects by comparing the two.
    return {outers[0], outers.size() > 1 ? outers[1] : outers[0]};
}

// Unit vector from `from` toward `to`; (0, 0) when they coincide.
std::pair<double, double> axis(double fr, double fc, double tr, double tc) {
    double pr = tr - fr, pc = tc - fc;
    double len = std::hypot(pr, pc);
    // Avoids 0 / 0 when the points coincide. Every projection on the zero vector is then 0, and
    // split_halves divides the cells by their input order.
    if (len == 0) len = 1.0;
    return {pr / len, pc / len};
}

// Gives the first half (rounded down) of `keyed`, sorted by key, to `low` and the rest to
// `high`.
void split_halves(std::vector<std::pair<Cell, double>> keyed, const ZoneId& low,
                  const ZoneId& high, RawRegions& raw) {
    // Stable, so that cells with equal keys keep their input order and the split is repeatable.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    // Seven cells give three to `low` and four to `high`.
    const std::size_t half = keyed.size() / 2;
    for (std::size_t i = 0; i < keyed.size(); ++i) raw.set(keyed[i].first, i < half ? low : high);
}

}  // namespace

// Gives the centre zone a disc, then cuts the remaining cells into two equal halves along the line
// from the centre to the first outer zone. The high half, on that zone's side, goes to it and the
// low half to the second outer zone. Throws without a centre zone or without an outer zone.
void _raw_round_center(MapState& ctx, RawRegions& raw) {
    if (!ctx.center) throw core::ValueError("region mode center_round: the template has no centre zone");
    const ZoneId centre_zone = *ctx.center;
    const int cr = ctx.center_pos.r, cc = ctx.center_pos.c;
    const auto [z_pos, z_neg] = first_outer_zones(ctx, "center_round", true);
    const Cell toward = centre_of(ctx, z_pos);
    // Plain names, not a structured binding: the lambda below captures them.
    const std::pair<double, double> unit = axis(cr, cc, toward.r, toward.c);
    const double pr = unit.first, pc = unit.second;
    const std::vector<Cell> all_cells = diamond_cells(ctx);
    std::vector<std::pair<Cell, double>> outer;
    // Signed distance from the centre along the axis: with centre (10, 10) and axis (0, 1), cell
    // (12, 14) projects to 4.
    auto projection = [&](Cell cell) { return (cell.r - cr) * pr + (cell.c - cc) * pc; };

    if (ctx.center_area_frac) {
        const auto& w = wavy_of(ctx, centre_zone);
        // With an area fraction the disc is a cell count: the cells are ranked by disc score and
        // the first n_disc are taken, so the area does not depend on the zone's radius.
        std::vector<Cell> order = ranked(all_cells, [&](Cell cell) { return disc_score(cell, {cr, cc}, w); });
        const std::size_t n_disc = share_count(*ctx.center_area_frac, order.size());
        // The disc goes to a scratch grid first, so that the next loop can walk the cells in
        // diamond order. `outer` then keeps that order for ties in the split.
        RawRegions disc(ctx.geo().map_size);
        for (std::size_t i = 0; i < std::min(n_disc, order.size()); ++i) disc.set(order[i], centre_zone);
        for (const Cell& cell : all_cells) {
            if (disc.contains(cell)) raw.set(cell, centre_zone);
            else outer.push_back({cell, projection(cell)});
        }
    } else {
        for (const Cell& cell : all_cells) {
            const double dr = cell.r - cr, dc = cell.c - cc;
            const double d = std::hypot(dr, dc);
            // The centre cell has no direction, so it is tested with angle 0.
            const double angle = d > 0 ? _ang(dr, dc) : 0.0;
            if (d <= _zone_radius_at(ctx, centre_zone, angle)) raw.set(cell, centre_zone);
            else outer.push_back({cell, projection(cell)});
        }
    }
    // A single outer zone takes everything outside the disc, with no split.
    if (z_pos == z_neg) {
        for (const auto& [cell, key] : outer) raw.set(cell, z_pos);
        return;
    }
    split_halves(std::move(outer), z_neg, z_pos, raw);
}

// Splits the diamond between the first two outer zones by cell count. The axis runs from the
// second centre to the first, so high keys go to the first zone, which also gets the extra cell of
// an odd total. Measuring from the midpoint shifts all keys alike; the border lies where the
// counts balance, not necessarily at the midpoint.
void _raw_split_two(MapState& ctx, RawRegions& raw) {
    const auto [z_pos, z_neg] = first_outer_zones(ctx, "split_two", false);
    const Cell a = centre_of(ctx, z_pos), b = centre_of(ctx, z_neg);
    const double mr = (a.r + b.r) / 2.0, mc = (a.c + b.c) / 2.0;
    const auto [pr, pc] = axis(b.r, b.c, a.r, a.c);
    std::vector<std::pair<Cell, double>> keyed;
    for (const Cell& cell : diamond_cells(ctx)) keyed.push_back({cell, (cell.r - mr) * pr + (cell.c - mc) * pc});
    split_halves(std::move(keyed), z_neg, z_pos, raw);
}

// Assigns each cell by the template's boxes, given as row from, row to, column from, column to in
// fractions of the diamond's bounds. The cell's position is bent by sine waves before the test,
// which makes straight box edges wavy. The first box that contains the bent position wins, and a
// position in no box goes to the box with the nearest midpoint.
void _raw_boxes(MapState& ctx, RawRegions& raw) {
    const std::vector<Cell> cells = diamond_cells(ctx);
    const core::CellBounds bounds = core::bounds_of(cells);
    const int rmin = bounds.r0, rmax = bounds.r1, cmin = bounds.c0, cmax = bounds.c1;
    // At least 1, so that a diamond one cell high or wide does not divide by zero.
    const int dr = std::max(1, rmax - rmin), dc = std::max(1, cmax - cmin);
    struct Box {
        ZoneId zone;
        std::array<double, 4> b;
        double mid_r, mid_c;
    };
    std::vector<Box> boxes;
    for (const auto& [zone_id, zone] : ctx.template_.zones) {
        // A missing, null or empty box leaves the zone out; any other shape than four numbers is
        // an error.
        if (!zone.box || zone.box->is_null() || (zone.box->is_array() && zone.box->empty())) continue;
        const core::Json& box = *zone.box;
        if (!box.is_array() || box.size() != 4) {
            throw core::ValueError("region mode boxes: the box of zone " + zone_id.repr() +
                                   " must hold four numbers");
        }
        Box entry{zone_id, {}, 0, 0};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!box[i].is_number()) {
                throw core::ValueError("region mode boxes: the box of zone " + zone_id.repr() +
                                       " must hold four numbers");
            }
            entry.b[i] = box[i].get<double>();
        }
        entry.mid_r = (entry.b[0] + entry.b[1]) / 2;
        entry.mid_c = (entry.b[2] + entry.b[3]) / 2;
        boxes.push_back(entry);
    }
    if (boxes.empty()) throw core::ValueError("region mode boxes: no zone has a box");
    // Phases of the waves, taken from the first zone's wavy parameters. They stay 0 when there is
    // no such entry, and the waves still apply.
    std::array<double, 4> ph{0, 0, 0, 0};
    if (!ctx.all_zones.empty()) {
        auto it = ctx.wavy.find(ctx.all_zones.front());
        if (it != ctx.wavy.end()) {
            // Amplitude and frequency serve here as the two phases of the column wave, not as an
            // amplitude or a frequency.
            ph = {it->second.phase1, it->second.phase2, it->second.amplitude, it->second.frequency};
        }
    }
    constexpr double AMP = 0.055, F = 0.9;
    for (const Cell& cell : cells) {
        const double fr = static_cast<double>(cell.r - rmin) / dr;
        const double fc = static_cast<double>(cell.c - cmin) / dc;
        // The two sines add up to at most 1.5, so a position shifts by at most 0.055 * 1.5 =
        // 0.0825 of the height. The row wave depends mainly on the column, and the column wave
        // mainly on the row.
        const double nr = fr + AMP * (std::sin((fc * 12) * F + ph[0]) + 0.5 * std::sin((fr * 19) * F + ph[1]));
        const double nc = fc + AMP * (std::sin((fr * 12) * F + ph[2]) + 0.5 * std::sin((fc * 19) * F + ph[3]));
        const Box* owner = nullptr;
        for (const Box& box : boxes) {
            // Both ends are inclusive, so on an edge shared by two boxes the earlier one in
            // template order wins.
            if (box.b[0] <= nr && nr <= box.b[1] && box.b[2] <= nc && nc <= box.b[3]) {
                owner = &box;
                break;
            }
        }
        if (!owner) {
            // Gaps between boxes, and positions bent past the outer edge, end up here. `boxes` is
            // not empty, so the first finite distance sets an owner; on a tie the earlier box
            // stays.
            double best = std::numeric_limits<double>::infinity();
            for (const Box& box : boxes) {
                const double d = (box.mid_r - nr) * (box.mid_r - nr) + (box.mid_c - nc) * (box.mid_c - nc);
                if (d < best) {
                    best = d;
                    owner = &box;
                }
            }
        }
        raw.set(cell, owner->zone);
    }
}

// ------------------------------------------------------------------ calibration

std::vector<double> calibrate_portable(const std::vector<double>& d2, std::size_t nz,
                                       const std::vector<double>& targets, double gain,
                                       std::vector<double> w) {
    // Finds additive weights that give each zone about its target number of cells. Each pass
    // assigns every cell to the zone with the smallest squared distance minus weight, counts the
    // areas and raises the weights of zones that are too small. With no zones the weights return
    // unchanged, which also keeps the division below valid.
    if (nz == 0) return w;
    // The table is row-major: entry i * nz + j is the squared distance from cell i to zone j.
    const std::size_t rows = d2.size() / nz;
    std::vector<std::int64_t> area(nz);
    for (int pass = 0; pass < 120; ++pass) {
        std::fill(area.begin(), area.end(), 0);
        for (std::size_t i = 0; i < rows; ++i) {
            const double* row = &d2[i * nz];
            std::size_t best = 0;
            // A larger weight wins more cells: squared distances 9 and 16 with weights 0 and 8
            // compare as 9 and 8, so the second zone takes the cell. Equal values stay with the
            // lower index.
            double bv = row[0] - w[0];
            for (std::size_t j = 1; j < nz; ++j) {
                const double v = row[j] - w[j];
                if (v < bv) {
                    bv = v;
                    best = j;
                }
            }
            ++area[best];
        }
        double err = 0.0;
        for (std::size_t j = 0; j < nz; ++j) {
            // Relative error of the worst zone: target 200 and area 190 give 0.05. The floor of 1
            // keeps a tiny target from blowing up the ratio.
            const double term = std::fabs(static_cast<double>(area[j]) - targets[j]) / std::max(1.0, targets[j]);
            if (term > err) err = term;
        }
        // Leaves before the update, so the returned weights are the ones just measured. If 120
        // passes do not suffice, the last update is returned without being measured.
        if (err < 0.02) break;
        const double step = 0.7 * gain;
        // With gain 1, a zone at 90 cells with target 100 gains 7. The factor 0.7 damps the step,
        // since all the zones move at once.
        for (std::size_t j = 0; j < nz; ++j) w[j] = w[j] + step * (targets[j] - static_cast<double>(area[j]));
        // Starting at -0.0 keeps the sign of a sum of negative zeros, which a start at 0.0 would
        // lose.
        double sum = -0.0;
        for (std::size_t j = 0; j < nz; ++j) sum = sum + w[j];
        const double m = sum / static_cast<double>(nz);
        // The comparison depends on weight differences alone, so subtracting the mean leaves the
        // areas as they are and stops the weights from drifting together.
        for (std::size_t j = 0; j < nz; ++j) w[j] = w[j] - m;
    }
    return w;
}

// Calibrates the zones of `vor` against each other over the `free` cells and stores the result in
// ctx.ZONE_WEIGHT; other zones' weights stay untouched. The current weights are the starting
// point, so repeated calls continue from the previous result. `target` must hold every zone of
// `vor`.
void _calibrate(MapState& ctx, const std::vector<Cell>& free, const std::vector<ZoneId>& vor,
                const core::OrderedMap<ZoneId, double>& target, double gain) {
    if (vor.empty()) return;
    const std::size_t nz = vor.size();
    std::vector<double> d2;
    d2.reserve(free.size() * nz);
    for (const Cell& cell : free) {
        for (const ZoneId& zone : vor) {
            // Squared, because the weights are subtracted from squared distances.
            const double dd = _wavy_dist(ctx, zone, cell.r, cell.c);
            d2.push_back(dd * dd);
        }
    }
    std::vector<double> targets, weights;
    for (const ZoneId& zone : vor) {
        targets.push_back(target.at(zone));
        weights.push_back(weight_of(ctx, zone));
    }
    std::vector<double> out;
    if (native()) {
        const auto* core = grid::tile_map::detail::_core();
        auto fn = reinterpret_cast<decltype(&::bc_calibrate)>(core->symbol("bc_calibrate"));
        // A missing entry is an error here rather than a reason to use the portable path.
        if (!fn) throw core::InternalError("calibration: native entry missing: bc_calibrate");
        // The native function writes into this buffer, so it needs its full length beforehand.
        out.resize(nz);
        check_native(fn(d2.data(), static_cast<std::int64_t>(free.size()), static_cast<std::int64_t>(nz),
                         targets.data(), static_cast<std::int64_t>(nz), gain, weights.data(),
                         static_cast<std::int64_t>(nz), out.data()));
    } else {
        out = calibrate_portable(d2, nz, targets, gain, std::move(weights));
    }
    for (std::size_t j = 0; j < nz; ++j) ctx.ZONE_WEIGHT.insert_or_assign(vor[j], out[j]);
}

// ------------------------------------------------------------------ round-out

const bool ROUND_OUT_ENABLED = [] {
    // Read once during static initialisation, so a later change of the environment has no effect.
    // Round-out is on unless the variable is exactly "0".
    const char* v = std::getenv("RMG_ROUND_OUT");
    return !(v && std::string(v) == "0");
}();

namespace {

// The smallest distance between the centres of two zones of `zones`; 30.0 for fewer than two.
double closest_spacing(const MapState& ctx, const std::vector<ZoneId>& zones) {
    if (zones.size() < 2) return 30.0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < zones.size(); ++i) {
        for (std::size_t j = i + 1; j < zones.size(); ++j) {
            const Cell a = centre_of(ctx, zones[i]), b = centre_of(ctx, zones[j]);
            best = std::min(best, std::hypot(a.r - b.r, a.c - b.c));
        }
    }
    return best;
}

}  // namespace

// Moves each zone's centre part of the way toward the mean position of the free cells nearest to
// it, which makes the zones rounder. It does nothing when the template fixes the centres or is of
// the mirror kind. Only ctx.zc changes, so the caller has to assign the cells again.
void _round_out_zones(MapState& ctx, const std::vector<ZoneId>& vor, const std::vector<Cell>& free) {
    if (!ROUND_OUT_ENABLED) return;
    const auto& fixed = ctx.template_.level.fixed_zc;
    if (fixed && !fixed->empty()) return;
    if (ctx.template_.kind == "mirror") return;
    // Upper limit on one move, tied to the closest pair of centres but at least one cell.
    const double leash = std::max(1.0, ROUND_OUT_LEASH * closest_spacing(ctx, vor));
    struct Acc {
        double r = 0.0, c = 0.0;
        std::int64_t n = 0;
    };
    std::unordered_map<ZoneId, Acc> acc;
    // Creates a zero entry per zone, so that at() below succeeds for a zone without cells and
    // find() filters out zones that are not in `vor`.
    for (const ZoneId& zone : vor) acc[zone];
    for (const Cell& cell : free) {
        auto zone = _nearest_zone(ctx, cell.r, cell.c);
        if (!zone) continue;
        auto it = acc.find(*zone);
        if (it == acc.end()) continue;
        it->second.r += cell.r;
        it->second.c += cell.c;
        it->second.n += 1;
    }
    // The centres move after all cells have been counted, so every mean rests on the same set of
    // centres.
    for (const ZoneId& zone : vor) {
        const Acc& a = acc.at(zone);
        // A zone without cells has no mean and keeps its centre.
        if (a.n == 0) continue;
        const Cell at = centre_of(ctx, zone);
        double dr = (a.r / a.n - at.r) * ROUND_OUT_STEP;
        double dc = (a.c / a.n - at.c) * ROUND_OUT_STEP;
        const double d = std::hypot(dr, dc);
        // Shortens the move but keeps its direction: (6, 8) has length 10 and becomes (3, 4) under
        // a leash of 5.
        if (d > leash) {
            dr = (dr * leash) / d;
            dc = (dc * leash) / d;
        }
        ctx.zc.insert_or_assign(zone, Cell{cell_coord(at.r + dr), cell_coord(at.c + dc)});
    }
}

// ------------------------------------------------------------------ graph placer

namespace {

core::OrderedMap<ZoneId, double> base_sizes(const MapState& ctx) {
    core::OrderedMap<ZoneId, double> sizes;
    for (const auto& [zone, centre] : ctx.zc) {
        const int size = ctx.template_.zone(zone).base_size;
        // A base size of 0 counts as 30, so the zone still gets a share.
        sizes.insert_or_assign(zone, size == 0 ? 30 : size);
    }
    return sizes;
}

// Lets the zones settle: six times, each cell goes to its nearest zone and each centre moves to
// the mean of its cells. Weights are left alone, so base sizes play no part here.
void graph_centroids(MapState& ctx, const std::vector<Cell>& cells, RawRegions& raw) {
    struct Sum {
        std::int64_t r = 0, c = 0, n = 0;
    };
    for (int iter = 0; iter < 6; ++iter) {
        raw.clear();
        assign_nearest(ctx, cells, raw);
        // Indexed by raw code, so it can be sized only after the assignment has filled
        // raw.zones().
        std::vector<Sum> sums(raw.zones().size());
        for (const Cell& cell : raw.cells()) {
            const int code = raw.code(cell);
            if (code < 0) continue;
            sums[code].r += cell.r;
            sums[code].c += cell.c;
            sums[code].n += 1;
        }
        for (std::size_t k = 0; k < sums.size(); ++k) {
            const ZoneId& zone = raw.zones()[k];
            // A zone that won no cells stays where it is instead of dividing by zero.
            if (sums[k].n == 0 || !ctx.zc.contains(zone)) continue;
            const double n = static_cast<double>(sums[k].n);
            ctx.zc.insert_or_assign(zone, Cell{cell_coord(sums[k].r / n), cell_coord(sums[k].c / n)});
        }
    }
    // The last round moved the centres after assigning, so the cells are assigned once more to
    // match them.
    raw.clear();
    assign_nearest(ctx, cells, raw);
}

// Keeps the centres in place and reaches the target areas through the weights alone. Twelve rounds
// count each zone's cells and scale its weight by how far it is off; the final assignment uses the
// last weights.
void graph_fixed(MapState& ctx, const std::vector<Cell>& cells,
                 const core::OrderedMap<ZoneId, double>& target, RawRegions& raw) {
    for (int iter = 0; iter < 12; ++iter) {
        std::vector<ZoneId> zones;
        for (const auto& [zone, centre] : ctx.zc) zones.push_back(zone);
        std::vector<std::int64_t> area(zones.size(), 0);
        for (const std::int32_t k : _nearest_zone_index_many(ctx, cells)) {
            if (k >= 0) area.at(static_cast<std::size_t>(k)) += 1;
        }
        for (std::size_t k = 0; k < zones.size(); ++k) {
            const ZoneId& zone = zones[k];
            const auto n = area[k];
            // Without cells the ratio has no value, so the weight stays.
            if (n <= 0) continue;
            const double w = weight_of(ctx, zone);
            // The exponent 0.25 damps the correction: a zone at 100 cells with target 1600 has
            // ratio 16, and its weight doubles.
            ctx.ZONE_WEIGHT.insert_or_assign(zone, w * std::pow(target.at(zone) / static_cast<double>(n), 0.25));
        }
    }
    assign_nearest(ctx, cells, raw);
}

// Shares the diamond by size in two stages: disc zones claim their cells first, then the other
// zones divide the rest as a power diagram. Each pass calibrates the weights, rounds out the
// centres, assigns the cells and measures the areas left once the barrier is taken off, then
// corrects the targets for the next pass.
void graph_power(MapState& ctx, const std::vector<Cell>& cells,
                 const core::OrderedMap<ZoneId, double>& sizes, double total_size, RawRegions& raw) {
    // Set before any distance is used, and still set on return, so later lookups on this context
    // see it too.
    layout::caches(ctx)._power_diagram = true;
    for (const auto& [zone, centre] : ctx.zc) ctx.ZONE_WEIGHT.insert_or_assign(zone, 0.0);

    core::OrderedMap<ZoneId, double> share_all;
    std::vector<ZoneId> circle, vor;
    for (const auto& [zone, size] : sizes) {
        share_all.insert_or_assign(zone, size / total_size);
        (_wants_disc(ctx, zone) ? circle : vor).push_back(zone);
    }
    const RawRegions claimed = _carve_discs(ctx, circle, cells, share_all);
    std::vector<Cell> free;
    for (const Cell& cell : cells) {
        if (!claimed.contains(cell)) free.push_back(cell);
    }
    // With weights subtracted from squared distances, -1e18 puts the disc zones far behind the
    // others in the contest for free cells.
    for (const ZoneId& zone : circle) ctx.ZONE_WEIGHT.insert_or_assign(zone, -1e18);

    double vtot = 0;
    for (const ZoneId& zone : vor) vtot += sizes.at(zone);
    if (vtot == 0) vtot = 1;
    core::OrderedMap<ZoneId, double> base_share, target;
    for (const ZoneId& zone : vor) base_share.insert_or_assign(zone, sizes.at(zone) / vtot);

    const double spacing = std::max(1.0, closest_spacing(ctx, vor));
    // Perimeter of a square with the average zone's area: 400 cells per zone give 4 * 20 = 80.
    const double perim =
        4.0 * std::pow(static_cast<double>(free.size()) / static_cast<double>(std::max<std::size_t>(1, vor.size())), 0.5);
    // Raising a weight by w moves a border by about w / (2 * spacing), which gains perim times
    // that in cells. The gain inverts this, turning missing cells into weight: spacing 20 and
    // perimeter 80 give 0.5.
    const double gain = 2.0 * spacing / std::max(1.0, perim);
    for (const ZoneId& zone : vor) {
        target.insert_or_assign(zone, static_cast<double>(free.size()) * base_share.at(zone));
    }

    RawRegions trial(ctx.geo().map_size);
    for (int pass = 0; pass < 6; ++pass) {
        _calibrate(ctx, free, vor, target, gain);
        _round_out_zones(ctx, vor, free);
        trial.clear();
        // The disc cells go in as well, because the barrier is worked out from the whole map.
        for (const Cell& cell : claimed.cells()) trial.set(cell, claimed.at(cell));
        assign_nearest(ctx, free, trial);
        const BarrierLevels bar = _barrier_dist(ctx, trial);
        std::unordered_map<ZoneId, std::int64_t> post;
        std::int64_t ptot = 0;
        for (const Cell& cell : trial.cells()) {
            const auto zone = trial.at(cell);
            // Disc zones are missing from base_share, so they count neither in a zone's area nor
            // in the total.
            if (!zone || !base_share.contains(*zone) || bar.contains(cell)) continue;
            post[*zone] += 1;
            ptot += 1;
        }
        if (ptot == 0) ptot = 1;
        // With discs alone there is nothing to calibrate, and `trial` already holds them.
        if (vor.empty()) break;
        double err = 0;
        for (const ZoneId& zone : vor) {
            const double share = base_share.at(zone);
            // post[zone] yields 0 for a zone whose cells all fell to the barrier.
            err = std::max(err, std::fabs(static_cast<double>(post[zone]) / ptot - share) / std::max(1e-06, share));
        }
        // Stops once each zone's share is within 5 percent of the wanted one, relative to that
        // share.
        if (err < 0.05) break;
        for (const ZoneId& zone : vor) {
            const double share = base_share.at(zone);
            // A zone that should have 100 open cells and has 50 gets its target multiplied by 2 to
            // the power 0.7, about 1.62. The floor of 1 covers a zone with no open cells.
            const double factor = std::pow(ptot * share / std::max(1.0, static_cast<double>(post[zone])), 0.7);
            target.insert_or_assign(zone, target.at(zone) * factor);
        }
    }
    // `trial` was assigned after the last change of weights and centres, so it agrees with them;
    // target changes made after the sixth pass have no effect.
    for (const Cell& cell : trial.cells()) raw.set(cell, trial.at(cell));
}

}  // namespace

// Picks one of three methods. Arrangement mode uses the power diagram even when centres are fixed,
// other templates with fixed centres adjust weights alone, and the rest move their centres freely.
void _raw_graph(MapState& ctx, RawRegions& raw) {
    const std::vector<Cell> cells = diamond_cells(ctx);
    const bool arrangement = ctx.template_.region_mode == "arrangement";
    const auto& fixed = ctx.template_.level.fixed_zc;
    if (!(fixed && !fixed->empty()) && !arrangement) {
        graph_centroids(ctx, cells, raw);
        return;
    }
    const auto sizes = base_sizes(ctx);
    double total = 0;
    for (const auto& [zone, size] : sizes) total += size;
    if (total == 0) total = 1;
    if (arrangement) {
        graph_power(ctx, cells, sizes, total, raw);
        return;
    }
    core::OrderedMap<ZoneId, double> target;
    for (const auto& [zone, size] : sizes) {
        // Size share turned into cells: 1000 cells with sizes 30 and 10 give 750 and 250.
        target.insert_or_assign(zone, static_cast<double>(cells.size()) * size / total);
    }
    graph_fixed(ctx, cells, target, raw);
}

// ------------------------------------------------------------------ Penrose seeds

void _build_penrose_vertices(MapState& ctx) {
    const auto cells = penrose_tiling::vertices_in_diamond(ctx.rng, ctx.geo(), PENROSE_DEPTH);
    std::vector<layout::PenroseVertex>& vertices = layout::caches(ctx).penrose_vertices;
    vertices.clear();
    // The label below compares the best score with the second best, so a single zone would leave
    // nothing to compare.
    if (ctx.zc.size() < 2 && !cells.empty()) {
        throw core::ValueError("Penrose zones need at least two zones, the template has " +
                               std::to_string(ctx.zc.size()));
    }
    for (const Cell& cell : cells) {
        TwoBest two;
        for (const auto& [zone, centre] : ctx.zc) {
            const double s = _voronoi_score(ctx, zone, cell.r, cell.c);
            // Tracks the two lowest scores in one walk; a new best pushes the old one into second
            // place. Scores 5, 3, 4 end as best 3 and second 4.
            if (s < two.best) {
                two.second = two.best;
                two.best = s;
                two.zone = zone;
            } else if (s < two.second) {
                two.second = s;
            }
        }
        // A vertex almost equally close to two zones becomes a barrier vertex.
        if (two.second - two.best < PENROSE_BARRIER_THRESHOLD) {
            vertices.push_back({cell, domain::BarrierRegion{}});
        } else {
            vertices.push_back({cell, *two.zone});
        }
    }
}

// Returns the label of the vertex nearest to the cell, found by scanning the whole cached list, so
// _build_penrose_vertices must have run for this context.
std::optional<ZoneId> _penrose_zone_of(const MapState& ctx, int row, int col) {
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    const layout::PenroseVertex* found = nullptr;
    for (const auto& v : layout::caches(ctx).penrose_vertices) {
        const std::int64_t dr = row - v.cell.r, dc = col - v.cell.c;
        const std::int64_t d2 = dr * dr + dc * dc;
        // On equal distance the earlier vertex wins, so the order of the list matters.
        if (d2 < best) {
            best = d2;
            found = &v;
        }
    }
    if (!found) return std::nullopt;
    return found->label.zone();
}

// Builds the vertices first, since the lookup reads them from the context's caches. Each cell
// takes its nearest vertex's zone, which gives the borders the shape of the tiling.
void _raw_penrose(MapState& ctx, RawRegions& raw) {
    _build_penrose_vertices(ctx);
    for (const Cell& cell : diamond_cells(ctx)) {
        auto zone = _penrose_zone_of(ctx, cell.r, cell.c);
        // An empty answer, certain when there are no vertices at all, falls back to the nearest
        // zone.
        if (!zone) zone = _nearest_zone(ctx, cell.r, cell.c);
        raw.set(cell, zone);
    }
}

}  // namespace brimsolt::layout::geometry_regions
