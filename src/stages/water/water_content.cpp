#include "stages/water/water_content.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "core/cell_distance.hpp"
#include "core/cell_text.hpp"
#include "core/console.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "data/catalog.hpp"
#include "domain/objects.hpp"
#include "domain/template.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "grid/ring.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/placement.hpp"
#include "placement/scroll_spells.hpp"
#include "placement/reachability.hpp"

namespace brimsolt::stages::water {

namespace tl = mapfile::template_lib;

namespace {

// A region entry that names a zone (not the barrier, a passage or the empty zone text).
bool zone_cell(const MapState& ctx, Cell c) {
    const auto it = ctx.region().find(c);
    if (it == ctx.region().end() || !it->second.is_zone()) return false;
    const ZoneId& z = it->second.zone_id();
    return !(z.is_text() && z.text().empty());
}

namespace flat = placement::reachability::flat;

// The cells a hero walks on, in the diamond, dry and not blocking foot, as the words of the
// dense square (the flag layers read in bulk, not one cell at a time for every walk).
flat::Words dry_ground(const MapState& ctx) {
    constexpr std::size_t W = grid::cell_set::WORDS_PER_ROW;
    flat::Words open(grid::cell_set::DOMAIN_WORDS, 0);
    const auto& geo = ctx.geo();
    const Cell shift = grid::map_geometry::MapGeometry::WORK_SHIFT;
    for (std::size_t tr = 0; tr < geo.records.size(); ++tr) {
        const std::int64_t r = static_cast<std::int64_t>(tr) + shift.r;
        if (r < 0 || r >= grid::cell_set::DOMAIN_ROWS) continue;
        const auto& rec = geo.records[tr];
        const std::int64_t lo = std::max<std::int64_t>(0, rec.col_start + shift.c);
        const std::int64_t hi = std::min<std::int64_t>(grid::cell_set::DOMAIN_COLS, rec.col_end + shift.c);
        for (std::int64_t c = lo; c < hi; ++c)
            open[static_cast<std::size_t>(r) * W + static_cast<std::size_t>(c >> 6)] |= std::uint64_t{1} << (c & 63);
    }
    const auto& occ = ctx.occ();
    const flat::Words water = flat::words_of(ctx.water_cells());
    const flat::Words block = flat::words_of(occ.members(grid::tile_map::detail::BLOCK_MASK_));
    const flat::Words visit = flat::words_of(occ.members(grid::tile_map::detail::VISIT_MASK_));
    for (std::size_t i = 0; i < open.size(); ++i) open[i] &= ~water[i] & ~(block[i] & ~visit[i]);
    return open;
}

// The cells of `cells`, in its order, whose 3 x 3 block lies in the diamond.
template <class Cells>
std::vector<Cell> interior_cells(const MapState& ctx, const Cells& cells) {
    std::vector<Cell> out;
    for (const Cell& c : cells)
        if (_interior(ctx, c.r, c.c)) out.push_back(c);
    return out;
}

}  // namespace

const std::vector<WaterContentStage::LootRow>& WaterContentStage::WATER_LOOT() {
    static const std::vector<LootRow> rows = {
        {"flotsam", "", 14},
        {"treasure", "sea_chest", 8},
        {"ocean_bottle", "", 4},
        {"shipwreck_survivor", "", 4},
        {"creature_bank", "shipwreck", 2},
        {"creature_bank", "derelict_ship", 2},
        {"creature_bank", "pirate_islands", 2},
        {"creature_dwelling", "pirate_dwelling", 2},
        {"cartographer", "", 1},
        {"whirlpool", "", 1},
        {"oyster", "", 2},
    };
    return rows;
}

const std::vector<WaterContentStage::LootRow>& WaterContentStage::COASTAL_LOOT() {
    static const std::vector<LootRow> rows = {{"lighthouse", "", 2}};
    return rows;
}

const std::vector<WaterContentStage::DecorRow>& WaterContentStage::SEA_DECOR() {
    static const std::vector<DecorRow> rows = {
        {"decorative", "kelp", 14.0},   {"decorative", "lillypad", 10.0}, {"decorative", "ice_flow", 10.0},
        {"decorative", "iceberg", 8.0}, {"buoy", "", 3.0},                {"dolphin_school", "", 2.0},
    };
    return rows;
}

const std::vector<WaterContentStage::HabitatRow>& WaterContentStage::HABITAT() {
    static const std::vector<HabitatRow> rows = {
        {"whale", "deep", 2.0}, {"shark", "deep", 3.5}, {"duck", "shallow", 1.1}};
    return rows;
}

// ---------------------------------------------------------------- the placement services

bool WaterContentStage::_place(MapState& ctx, const std::string& type_name, int row, int col,
                               const placement::PlaceOptions& options) {
    return placement::_place(ctx, type_name, row, col, options);
}

bool WaterContentStage::_place_blob(MapState& ctx, const Bytes& blob, int row, int col,
                                    const placement::PlaceBlobOptions& options) {
    return placement::_place_blob(ctx, blob, row, col, options);
}

std::pair<std::vector<placement::creature_data::GuardStack>, int> WaterContentStage::_guard_stacks(
    MapState& ctx, double value, const ZoneId& zone) {
    return placement::guard_calc::stacks(ctx, value, zone);
}

EntryPtr WaterContentStage::fetch(MapState& ctx, std::string_view type_name,
                                  std::optional<std::string_view> subtype) const {
    if (!ctx.lib) throw core::InternalError("the object record library (TemplateLib) is not set on the context");
    tl::Filter filter;
    if (subtype) filter.subtype = std::string(*subtype);
    filter.land_only = false;
    return ctx.lib->get(type_name, ctx.rng, filter);
}

bool WaterContentStage::place_filler(MapState& ctx, const EntryPtr& e, Cell cell) {
    return _place_blob(ctx, e->blob, cell.r, cell.c, {.obstacle = true, .kind = "filler_obstacle", .entry = e});
}

// ------------------------------------------------------------------------ the stage

void WaterContentStage::run(MapState& ctx) { fill(ctx); }

const std::vector<CellSet>& WaterContentStage::sailed_basins(MapState& ctx) {
    if (!sailed_) sailed_ = _sailed_basins(ctx);
    return *sailed_;
}

const CellSet& WaterContentStage::sailed_sea(MapState& ctx) {
    if (sailed_all_) return *sailed_all_;
    CellSet all;
    for (const CellSet& piece : sailed_basins(ctx)) all.insert_all(piece);
    sailed_all_ = std::move(all);
    return *sailed_all_;
}

std::int64_t WaterContentStage::fill(MapState& ctx) {
    const std::size_t n_water = ctx.water_cells().size();
    if (n_water == 0) return 0;
    const double scale = std::max(1.0, static_cast<double>(n_water) / 8000.0);
    served_ = _served_water(ctx);
    // The boats the reachability repair counted on take their places before anything else.
    landings_ = std::vector<std::pair<Spot, Seat>>{};
    for (const auto& [boat, board] : ctx._boat_landings) landings_->push_back({{boat, board}, _seat_boat(ctx, boat, board)});
    const std::int64_t n_loot = _place_loot(ctx, scale);
    _place_boats(ctx, scale);
    const std::int64_t n_anim = _place_habitat(ctx, scale);
    const std::int64_t n_decor = _place_decor(ctx, scale);
    core::console() << "    water-content: +" << n_decor << " decor, +" << n_anim << " animals ("
                    << static_cast<std::int64_t>(scale * 100) << "% density)\n";
    return n_loot + n_anim + n_decor;
}

// ------------------------------------------------------------------------- sea loot

std::int64_t WaterContentStage::_place_loot(MapState& ctx, double scale) {
    std::vector<Cell> centres;
    const CellSet& navigable = sailed_sea(ctx);
    const Served& served = served_ ? *served_ : *(served_ = _served_water(ctx));
    std::vector<Cell> sea;
    for (const Cell& c : ctx.water_cells())
        if (navigable.contains(c) && served.has_water(c) && _interior(ctx, c.r, c.c)) sea.push_back(c);
    ctx.rng.shuffle(sea);
    const std::int64_t n_sea = _scatter(ctx, WATER_LOOT(), sea, centres, scale, 0, true);
    std::vector<Cell> coast;
    for (const Cell& c : kept_coast(ctx))
        if (served.has_land(c)) coast.push_back(c);
    ctx.rng.shuffle(coast);
    const std::int64_t n_coast = _scatter(ctx, COASTAL_LOOT(), coast, centres, scale, std::nullopt);
    core::console() << "    water-loot: +" << n_sea << " sea (banks/pickups) +" << n_coast << " coastal (lighthouse)\n";
    return n_sea + n_coast;
}

std::int64_t WaterContentStage::_scatter(MapState& ctx, const std::vector<LootRow>& loot,
                                         const std::vector<Cell>& cells, std::vector<Cell>& centres, double scale,
                                         std::optional<int> soil, bool open_water) {
    const CellSet& water = ctx.water_cells();
    std::vector<std::pair<const tl::LibEntry*, bool>> land_records;
    const auto land_only = [&](const EntryPtr& e) {
        for (const auto& [known, land] : land_records)
            if (known == e.get()) return land;
        const data::catalog::CatalogObject cat(e->json());
        const bool land = !cat.water() && !cat.coastal() && !placement::scroll_spells::is_scroll(e->blob);
        land_records.emplace_back(e.get(), land);
        return land;
    };
    std::int64_t placed = 0;
    for (const LootRow& row : loot) {
        std::int64_t got = 0;
        placement::PlaceOptions options{.no_graft = true, .any_soil = !soil};
        options.filter.subtype = std::string(row.subtype);
        options.filter.land_only = false;
        options.filter.soil = soil;
        const std::string type_name(row.type);
        for (const Cell& cell : cells) {
            if (static_cast<double>(got) >= row.base * scale) break;
            if (ctx.cells->is_occupied(cell)) continue;
            // The spacing first: it is the cheapest refusal and the one most cells meet.
            const bool crowded = std::any_of(centres.begin(), centres.end(), [&](Cell p) {
                return core::chebyshev(cell, p) < LOOT_SPACING;
            });
            if (crowded) continue;
            if (open_water) {
                int wet = 0;
                for (const Cell& d : _8NB) wet += water.contains(cell + d) ? 1 : 0;
                if (wet < 6) continue;
                // Its visit cells are open sea away from the map's edge, where a boat gets to.
                const auto& visits = data::catalog::visit_offsets_for(type_name, row.subtype);
                const bool reachable = std::all_of(visits.begin(), visits.end(), [&](Cell o) {
                    const Cell v{cell.r + o.r - 1, cell.c + o.c - 1};
                    return water.contains(v) && _interior(ctx, v.r, v.c) && !ctx.cells->blocks_foot(v) &&
                           !ctx.cells->is_occupied(v);
                });
                if (!reachable) continue;
                // Nor does its body part the sea round it (its door cut off in a pocket).
                std::vector<Cell> body;
                try {
                    for (const Cell& o : data::catalog::footprint_cells_rel(type_name, row.subtype))
                        body.push_back(cell + o);
                } catch (const core::LookupError&) {
                    body = {cell};
                }
                if (_body_parts_sea(ctx, body)) continue;
            } else {
                // A coastal body keeps the shore's walk in one piece round it.
                std::vector<Cell> body;
                try {
                    for (const Cell& o : data::catalog::footprint_cells_rel(type_name, row.subtype))
                        body.push_back(cell + o);
                } catch (const core::LookupError&) {
                    body = {cell};
                }
                if (_body_parts_land(ctx, body)) continue;
                // Its door is free: no body stands on it and nothing was kept there.
                const auto& visits = data::catalog::visit_offsets_for(type_name, row.subtype);
                if (std::any_of(visits.begin(), visits.end(), [&](Cell o) {
                        const Cell v{cell.r + o.r - 1, cell.c + o.c - 1};
                        return ctx.cells->blocks_foot(v) || ctx.cells->is_occupied(v);
                    }))
                    continue;
            }
            // The record is drawn here as the placer draws it (the same filter, the same one
            // draw), and the writer's land-and-water test is asked first: most rows draw
            // records that the open sea or the coast refuses outright, and the placer would
            // build the whole trial for each. A scroll's spell draw comes before that test in
            // the placer, so a scroll goes to the placer untested; a guard, whose placer may
            // refuse before it draws, is left to the placer altogether.
            placement::PlaceOptions drawn;
            const placement::PlaceOptions* use = &options;
            if (ctx.lib && !domain::objects::is_guard(type_name)) {
                if (EntryPtr e = ctx.lib->get(type_name, ctx.rng, options.filter)) {
                    // A record for land alone never stands on a wet anchor; which records
                    // those are is read once per record.
                    if (water.contains(cell) && land_only(e)) continue;
                    if (!placement::scroll_spells::is_scroll(e->blob)) {
                        const Cell model = cell - grid::map_geometry::MapGeometry::WORK_SHIFT;
                        const std::vector<Cell> real = placement::detail::body_at(ctx, type_name, e, model);
                        if (!placement::_element_ok(ctx, e, type_name, real, cell.r, cell.c, model.r, model.c))
                            continue;
                    }
                    drawn = options;
                    drawn.entry = std::move(e);
                    use = &drawn;
                }
            }
            if (!_place(ctx, type_name, cell.r, cell.c, *use)) continue;
            centres.push_back(cell);
            ++got;
            ++placed;
        }
    }
    return placed;
}

// ---------------------------------------------------------------------------- boats

std::int64_t WaterContentStage::_place_boats(MapState& ctx, double scale) {
    std::int64_t want = std::max<std::int64_t>(2, core::round_half_even(BOAT_COUNT * scale));
    const CellSet& main_sea = sailed_sea(ctx);
    const CellSet& water = ctx.water_cells();
    const auto& geo = ctx.geo();
    const grid::map_cells::MapCells& cells = *ctx.cells;

    std::vector<Spot> spots;
    for (const Cell& w : water) {
        if (!main_sea.contains(w) || cells.is_occupied(w) || !_interior(ctx, w.r, w.c)) continue;
        for (const Cell& d : _4NB) {
            const Cell n = w + d;
            if (water.contains(n) || !zone_cell(ctx, n) || cells.is_occupied(n) || !geo.in_diamond(n.r, n.c))
                continue;
            spots.push_back({w, n});
            break;
        }
    }
    ctx.rng.shuffle(spots);

    const std::vector<CellSet>& basins = sailed_basins(ctx);
    std::map<std::size_t, std::vector<Spot>> by_basin;
    for (const Spot& s : spots) {
        for (std::size_t i = 0; i < basins.size(); ++i) {
            if (basins[i].contains(s.boat)) {
                by_basin[i].push_back(s);
                break;
            }
        }
    }
    const CellSet walkable = _foot_reachable(ctx);
    if (!walkable.empty())
        for (auto& [i, list] : by_basin)
            std::stable_partition(list.begin(), list.end(), [&](const Spot& s) { return walkable.contains(s.board); });
    want = std::max<std::int64_t>(want, static_cast<std::int64_t>(by_basin.size()));

    // First the landings the reachability repair counted on (seated before the sea loot); then a
    // boat for every player
    // town on every basin whose shore it walks to and that has no boat at its shore yet (the
    // town's spots of that basin are tried until one takes a boat), so that no player is left
    // on the shore of a sea whose boats stand where only another player walks; then round
    // robin over the basins.
    std::int64_t placed = 0;
    std::vector<Cell> unguarded;
    std::set<std::size_t> covered;
    std::map<std::size_t, std::vector<Cell>> boards;  // basin -> boarding cells of its boats
    std::set<std::pair<std::size_t, std::size_t>> tried;
    const auto seat_at = [&](std::size_t basin, const Spot& spot) {
        const Seat seat = _seat_boat(ctx, spot.boat, spot.board);
        if (!seat.boat) return false;
        covered.insert(basin);
        boards[basin].push_back(spot.board);
        ++placed;
        if (!seat.guarded) unguarded.push_back(spot.boat);
        return true;
    };
    if (!landings_) {
        landings_ = std::vector<std::pair<Spot, Seat>>{};
        for (const auto& [boat, board] : ctx._boat_landings) landings_->push_back({{boat, board}, _seat_boat(ctx, boat, board)});
    }
    for (const auto& [spot, seat] : *landings_) {
        if (!seat.boat) continue;
        for (std::size_t i = 0; i < basins.size(); ++i) {
            if (!basins[i].contains(spot.boat)) continue;
            covered.insert(i);
            boards[i].push_back(spot.board);
            ++placed;
            if (!seat.guarded) unguarded.push_back(spot.boat);
        }
    }
    // Every town sails on: the shores of a basin it has a boat on are land it walks from.
    const auto open = [&](Cell c) { return geo.in_diamond(c.r, c.c) && !water.contains(c) && !cells.blocks_foot(c); };
    for (CellSet reach : _town_reaches(ctx)) {
        std::set<std::size_t> sailed;
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& [i, list] : by_basin) {
                if (sailed.contains(i)) continue;
                const auto& b = boards[i];
                bool boat = std::any_of(b.begin(), b.end(), [&](Cell c) { return reach.contains(c); });
                for (std::size_t k = 0; !boat && k < list.size(); ++k) {
                    if (!reach.contains(list[k].board) || !tried.insert({i, k}).second) continue;
                    boat = seat_at(i, list[k]);
                }
                if (!boat) continue;
                sailed.insert(i);
                std::vector<Cell> shore;
                for (const Cell& w : basins[i])
                    for (const Cell& d : _4NB)
                        if (open(w + d) && !reach.contains(w + d)) shore.push_back(w + d);
                reach |= grid::map_geometry::MapGeometry::flood(shore, open);
                grew = true;
            }
        }
    }
    std::size_t longest = 0;
    for (const auto& [i, list] : by_basin) longest = std::max(longest, list.size());
    // A basin no town sails to gets no boat: nobody could take it.
    if (!served_) served_ = _served_water(ctx);
    // Whether a basin is served, asked of its first cell once per basin.
    std::vector<char> served_basin(basins.size());
    for (std::size_t i = 0; i < basins.size(); ++i)
        served_basin[i] = served_->everywhere || served_->water.contains(*basins[i].begin());
    const auto serves = [&](std::size_t i) { return served_basin[i] != 0; };
    for (std::size_t rank = 0; rank < longest; ++rank) {
        for (const auto& [i, list] : by_basin) {
            if (rank >= list.size() || tried.contains({i, rank}) || !serves(i)) continue;
            if (placed >= want && covered.contains(i)) continue;
            seat_at(i, list[rank]);
        }
    }

    std::vector<std::size_t> missed;
    for (std::size_t i = 0; i < basins.size(); ++i)
        if (!covered.contains(i) && serves(i)) missed.push_back(i);
    std::ostream& out = core::console();
    out << "    boats: +" << placed - static_cast<std::int64_t>(unguarded.size())
        << " guarded boats on the shore (" << covered.size() << "/" << basins.size()
        << " navigable basins covered)\n";
    if (!unguarded.empty()) {
        out << "    !! " << unguarded.size() << " boat(s) placed without a guard: the guard was refused\n";
        for (const Cell& c : unguarded) {
            caches(ctx).sea_shortfalls.push_back("boat at " + cell_text(c) + " has no guard");
            ctx.faults.push_back("the boat at " + cell_text(c) + " has no guard");
        }
    }
    if (!missed.empty()) {
        std::ostringstream sizes;
        for (std::size_t k = 0; k < missed.size(); ++k) sizes << (k ? ", " : "") << basins[missed[k]].size();
        out << "    !! " << missed.size()
            << " navigable basin(s) got NO boat \u2014 no shore spot was placeable: sizes [" << sizes.str() << "]\n";
        for (const std::size_t i : missed)
            caches(ctx).sea_shortfalls.push_back("navigable basin of " + std::to_string(basins[i].size()) +
                                         " cells has no boat");
    }
    return placed;
}

WaterContentStage::Seat WaterContentStage::_seat_boat(MapState& ctx, Cell boat_cell, Cell board) {
    if (ctx.cells->is_occupied(boat_cell) || ctx.cells->is_occupied(board)) return {};
    // A boarding cell where the guard would be refused (a town's no-guard ring, a cell kept
    // open for a way in) takes no boat: the next spot is tried instead.
    if (!_guard_may_stand(ctx, board)) return {};
    // A boat shut in by what already stands on the sea could never sail off.
    const CellSet& water = ctx.water_cells();
    if (std::none_of(_4NB.begin(), _4NB.end(), [&](Cell d) {
            return water.contains(boat_cell + d) && !ctx.cells->blocks_foot(boat_cell + d);
        }))
        return {};
    const std::string subtype = std::to_string(ctx.rng.randint(0, 5));
    const EntryPtr e = fetch(ctx, "boat", subtype);
    if (!e) return {};
    if (!_place_blob(ctx, e->blob, boat_cell.r, boat_cell.c, {.kind = "boat", .entry = e})) return {};
    const ZoneId zone = ctx.region().at(board).zone_id();
    const auto [stacks, level] = _guard_stacks(ctx, BOAT_GUARD_VALUE, zone);
    placement::PlaceOptions guard;
    for (const auto& s : stacks) guard.army.push_back({s.creature, s.count});
    guard.filter.subtype = "level_" + std::to_string(level);
    return {true, _place(ctx, "random_monster", board.r, board.c, guard)};
}

bool WaterContentStage::_guard_may_stand(const MapState& ctx, Cell board) {
    return !(ctx.no_guard_cells && ctx.no_guard_cells->contains(board)) && !ctx.cells->is_kept_open(board);
}

std::vector<CellSet> WaterContentStage::_town_reaches(MapState& ctx) {
    std::vector<CellSet> out;
    const auto& visits = ctx.anchor_visit();
    std::optional<flat::Words> ground;
    for (const ZoneId& z : ctx.template_.player_zones()) {
        const auto towns = ctx.town_pos.find(z);
        if (towns == ctx.town_pos.end()) continue;
        // From the town's door, or the first free cell beside a door that blocks. Every step
        // goes both ways, so a start that an earlier town's walk reached reaches just what
        // that walk did: its set is copied, not walked again.
        for (const Cell& t : towns->second)
            if (const auto v = visits.find(t); v != visits.end())
                if (const auto start = placement::reachability::_standable(ctx, v->second)) {
                    const auto same = std::find_if(out.begin(), out.end(),
                                                   [&](const CellSet& r) { return r.contains(*start); });
                    if (same == out.end() && !ground) ground = dry_ground(ctx);
                    CellSet reach = same != out.end() ? *same : detail::side_walk(*ground, {*start});
                    out.push_back(std::move(reach));
                }
    }
    return out;
}

WaterContentStage::Served WaterContentStage::_served_water(MapState& ctx) {
    Served out;
    const std::vector<CellSet> reaches = _town_reaches(ctx);
    out.everywhere = reaches.empty();
    for (const CellSet& r : reaches) out.land |= r;
    for (const CellSet& basin : sailed_basins(ctx)) {
        const bool boards = std::any_of(basin.begin(), basin.end(), [&](Cell w) {
            return std::any_of(_4NB.begin(), _4NB.end(),
                               [&](Cell d) { return out.land.contains(w + d) && _landing_ok(ctx, w, w + d); });
        });
        if (boards) out.water |= basin;
    }
    return out;
}

bool WaterContentStage::_splits_sea(const MapState& ctx, Cell cell) {
    const CellSet& water = ctx.water_cells();
    // Open water, or a place a boat goes to (a boat, a visit cell on the sea).
    return grid::ring::ring_splits(cell, [&](Cell n) {
        return water.contains(n) && (!ctx.cells->blocks_foot(n) || ctx.cells->is_visit(n));
    });
}

namespace {

// Whether the cells beside `body` that `open_at` calls open lie in more than one piece of
// the open ground round it, by the walker's step rule.
template <class OpenAt>
bool parts_round(const std::vector<Cell>& body, OpenAt&& open_at) {
    using grid::map_geometry::MapGeometry;
    if (body.empty()) return false;
    // The box round the body and its border, each cell's answer read once: the border cells,
    // and the shoulders of every step between two of them, lie in it.
    int r_lo = body.front().r, r_hi = r_lo, c_lo = body.front().c, c_hi = c_lo;
    for (const Cell& b : body) {
        r_lo = std::min(r_lo, b.r), r_hi = std::max(r_hi, b.r);
        c_lo = std::min(c_lo, b.c), c_hi = std::max(c_hi, b.c);
    }
    const Cell corner{r_lo - 1, c_lo - 1};
    const int h = r_hi - r_lo + 3, w = c_hi - c_lo + 3;
    const auto box_index = [&](Cell n) -> int {
        const int r = n.r - corner.r, c = n.c - corner.c;
        return r >= 0 && r < h && c >= 0 && c < w ? r * w + c : -1;
    };
    thread_local std::vector<char> box_open;
    box_open.assign(static_cast<std::size_t>(h * w), 0);
    std::size_t open_count = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            open_count += (box_open[static_cast<std::size_t>(r * w + c)] = open_at(corner + Cell{r, c})) ? 1 : 0;
    // A body that fills its rectangle, with every cell round it open: the ring round it is one
    // piece by side steps.
    if (open_count == 2 * static_cast<std::size_t>(h + w) - 4) {
        std::vector<char> filled(static_cast<std::size_t>((h - 2) * (w - 2)), 0);
        std::size_t inside = 0;
        for (const Cell& b : body) {
            char& f = filled[static_cast<std::size_t>((b.r - r_lo) * (w - 2) + (b.c - c_lo))];
            inside += f ? 0 : 1;
            f = 1;
        }
        bool ring_open = inside == filled.size();
        for (int r = 0; ring_open && r < h; ++r)
            for (int c = 0; ring_open && c < w; ++c)
                if ((r == 0 || r == h - 1 || c == 0 || c == w - 1) && !box_open[static_cast<std::size_t>(r * w + c)])
                    ring_open = false;
        if (ring_open) return false;
    }
    const auto open = [&](Cell n) {
        const int i = box_index(n);
        return i >= 0 ? box_open[static_cast<std::size_t>(i)] != 0 : open_at(n);
    };
    // Each border cell's place in `order`, -1 for none.
    std::vector<int> slot(static_cast<std::size_t>(h * w), -1);
    std::vector<Cell> order;
    for (const Cell& b : body)
        for (const Cell& d : _8NB) {
            const int i = box_index(b + d);
            if (box_open[static_cast<std::size_t>(i)] && slot[static_cast<std::size_t>(i)] < 0) {
                slot[static_cast<std::size_t>(i)] = static_cast<int>(order.size());
                order.push_back(b + d);
            }
        }
    if (order.size() <= 1) return false;
    // One walk from each of them, a step each in turn; a walk that reaches a cell of another
    // joins it. The sea is whole once all have joined, parted when a joined group runs out
    // first. Taking turns ends the test after about the smaller side's cells, where one walk
    // from the first of them could cover the whole of the larger side.
    // The answer is whether the cells beside the body lie in more than one piece of the sea,
    // so steps among those cells join their walks beforehand; out in open sea they all join
    // that way, and no walk is needed.
    const std::size_t k = order.size();
    std::vector<std::size_t> parent(k);
    for (std::size_t i = 0; i < k; ++i) parent[i] = i;
    const auto root = [&](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::size_t groups = k;
    for (std::size_t i = 0; i < k; ++i) {
        const int r = order[i].r - corner.r, c = order[i].c - corner.c;
        for (const Cell& d : _8NB) {
            // Within the box by index; the shoulders of a step between two border cells lie
            // in the box too.
            const int nr = r + d.r, nc = c + d.c;
            if (nr < 0 || nr >= h || nc < 0 || nc >= w) continue;
            const int to = slot[static_cast<std::size_t>(nr * w + nc)];
            if (to < 0) continue;
            if (d.r != 0 && d.c != 0 && !box_open[static_cast<std::size_t>(nr * w + c)] &&
                !box_open[static_cast<std::size_t>(r * w + nc)])
                continue;
            const std::size_t a = root(i);
            const std::size_t b = root(static_cast<std::size_t>(to));
            if (a == b) continue;
            parent[b] = a;
            if (--groups == 1) return false;
        }
    }
    std::vector<std::vector<Cell>> queues(k);
    std::vector<std::size_t> heads(k, 0);
    std::unordered_map<Cell, std::size_t> owner;
    for (std::size_t i = 0; i < k; ++i) {
        queues[i].push_back(order[i]);
        owner.emplace(order[i], i);
    }
    std::vector<char> live(k);
    for (;;) {
        for (std::size_t i = 0; i < k; ++i) {
            if (heads[i] == queues[i].size()) continue;
            const Cell cur = queues[i][heads[i]++];
            for (const Cell& d : _8NB) {
                const Cell p = cur + d;
                if (!open(p) || MapGeometry::pinch_blocked(cur.r, cur.c, d.r, d.c, open)) continue;
                const auto [it, fresh] = owner.try_emplace(p, i);
                if (fresh) {
                    queues[i].push_back(p);
                    continue;
                }
                const std::size_t a = root(i);
                const std::size_t b = root(it->second);
                if (a == b) continue;
                parent[b] = a;
                if (--groups == 1) return false;
            }
        }
        std::fill(live.begin(), live.end(), 0);
        for (std::size_t i = 0; i < k; ++i)
            if (heads[i] < queues[i].size()) live[root(i)] = 1;
        for (std::size_t i = 0; i < k; ++i)
            if (root(i) == i && !live[i]) return true;
    }
}

}  // namespace

bool WaterContentStage::_body_parts_sea(const MapState& ctx, const std::vector<Cell>& body) {
    // A body and its border are a few cells: a small box round them serves better than cell
    // sets, which this test, asked for most open-sea cells, would build each time.
    const CellSet& water = ctx.water_cells();
    return parts_round(body, [&](Cell n) {
        return std::find(body.begin(), body.end(), n) == body.end() && ctx.geo().in_diamond(n.r, n.c) &&
               water.contains(n) && (!ctx.cells->blocks_foot(n) || ctx.cells->is_visit(n));
    });
}

bool WaterContentStage::_body_parts_land(const MapState& ctx, const std::vector<Cell>& body) {
    const CellSet& water = ctx.water_cells();
    return parts_round(body, [&](Cell n) {
        return std::find(body.begin(), body.end(), n) == body.end() && ctx.geo().in_diamond(n.r, n.c) &&
               !water.contains(n) && (!ctx.cells->blocks_foot(n) || ctx.cells->is_visit(n));
    });
}

bool WaterContentStage::_keeps_the_sea(const MapState& ctx, Cell cell) {
    return !ctx.cells->is_visit(cell) && !_splits_sea(ctx, cell);
}

CellSet WaterContentStage::_foot_reachable(MapState& ctx) {
    std::vector<Cell> starts;
    const auto& visits = ctx.anchor_visit();
    for (const ZoneId& z : ctx.template_.player_zones()) {
        const auto towns = ctx.town_pos.find(z);
        if (towns == ctx.town_pos.end()) continue;
        for (const Cell& t : towns->second)
            if (const auto v = visits.find(t); v != visits.end()) starts.push_back(v->second);
    }
    if (starts.empty()) return {};
    return detail::side_walk(dry_ground(ctx), starts);
}

// ---------------------------------------------------------- decoration and animals

std::vector<Cell> WaterContentStage::_coast_cells(const MapState& ctx) const {
    const CellSet& water = ctx.water_cells();
    // The cells with water among their eight neighbours, marked from the water once, so that
    // the walk over the region map passes over the inland cells at one read.
    std::size_t inside = 0;
    const flat::Words beside = detail::beside_words(flat::words_of(water, &inside));
    const bool all_inside = inside == water.size();
    const auto near_water = [&](Cell c) {
        if (!all_inside || !grid::cell_set::in_domain(c)) return true;  // asked in full below
        const std::size_t i = CellSet::square_index(c);
        return ((beside[i >> 6] >> (i & 63)) & 1u) != 0;
    };
    std::vector<Cell> out;
    for (const auto& [cell, reg] : ctx.region()) {
        if (!near_water(cell)) continue;
        if (reg.is_barrier() || (reg.is_zone() && reg.zone_id().is_text() && reg.zone_id().text().empty())) continue;
        if (water.contains(cell) || !_interior(ctx, cell.r, cell.c)) continue;
        if (std::any_of(_8NB.begin(), _8NB.end(), [&, cell = cell](Cell d) { return water.contains(cell + d); }))
            out.push_back(cell);
    }
    return out;
}

std::int64_t WaterContentStage::_place_decor(MapState& ctx, double scale) {
    const CellSet& deep = ctx.water_deep;
    const CellSet& all = ctx.water_cells();
    std::vector<Cell> water;
    for (const Cell& c : all)
        if (!deep.contains(c) && _interior(ctx, c.r, c.c)) water.push_back(c);
    if (water.empty()) water = interior_cells(ctx, all);
    ctx.rng.shuffle(water);
    static const std::set<std::string_view> VARIED{"kelp", "lillypad", "ice_flow", "iceberg"};
    const double factor = scale * DECOR_DENSITY;
    std::int64_t placed = 0;
    for (const DecorRow& row : SEA_DECOR()) {
        std::int64_t want = core::round_half_even(row.average * factor);
        if (VARIED.contains(row.subtype)) want = std::max<std::int64_t>(DECOR_FLOOR, want);
        const std::optional<std::string_view> subtype =
            row.subtype.empty() ? std::nullopt : std::optional<std::string_view>(row.subtype);
        // A buoy or a dolphin school is visited from a boat: only on a sea that a boat serves,
        // with its visit cells open water that nothing later covers.
        const bool visited = row.type != "decorative";
        if (visited && !served_) served_ = _served_water(ctx);
        std::int64_t got = 0;
        for (const Cell& cell : water) {
            if (got >= want) break;
            if (ctx.cells->is_occupied(cell) || !_keeps_the_sea(ctx, cell)) continue;
            if (visited && !served_->has_water(cell)) continue;
            const EntryPtr e = fetch(ctx, row.type, subtype);
            if (!e) continue;
            std::vector<Cell> visits;
            if (visited) {
                const data::catalog::CatalogObject cat(e->json());
                for (const Cell& v : cat.visit_offsets()) visits.push_back(cell + v);
                const bool open = std::all_of(visits.begin(), visits.end(), [&](Cell v) {
                    return v != cell && served_->has_water(v) && !ctx.cells->is_occupied(v) &&
                           !ctx.cells->blocks_foot(v);
                });
                if (!open) continue;
            }
            // A body wider than its anchor (a dolphin school, an iceberg) must not part the sea
            // either: the anchor's own test sees only its ring.
            std::vector<Cell> body;
            for (const Cell& o : data::catalog::CatalogObject(e->json()).footprint_offsets())
                body.push_back(cell + o - Cell{1, 1});
            if (body.size() > 1 && _body_parts_sea(ctx, body)) continue;
            // Nor does it cover a cell taken or kept before it (the door of a buoy beside it).
            if (std::any_of(body.begin(), body.end(), [&, cell = cell](Cell b) {
                    return b != cell && (ctx.cells->is_occupied(b) || ctx.cells->is_visit(b));
                }))
                continue;
            if (place_filler(ctx, e, cell)) {
                for (const Cell& v : visits) ctx.reserve_deco(v);
                ++got;
                ++placed;
            }
        }
    }
    return placed;
}

std::int64_t WaterContentStage::_place_habitat(MapState& ctx, double scale) {
    const CellSet& deep_set = ctx.water_deep;
    std::vector<Cell> deep = interior_cells(ctx, deep_set);
    std::vector<Cell> shallow;
    for (const Cell& c : ctx.water_cells())
        if (!deep_set.contains(c) && _interior(ctx, c.r, c.c)) shallow.push_back(c);
    std::vector<Cell> coast = kept_coast(ctx);
    ctx.rng.shuffle(deep);
    ctx.rng.shuffle(shallow);
    ctx.rng.shuffle(coast);
    std::vector<Cell> anywater = deep;
    anywater.insert(anywater.end(), shallow.begin(), shallow.end());

    std::int64_t placed = 0;
    for (const HabitatRow& row : HABITAT()) {
        const EntryPtr e = fetch(ctx, "decorative", row.subtype);
        if (!e) continue;
        const std::int64_t want = std::max<std::int64_t>(1, core::round_half_even(row.average * scale));
        const std::vector<Cell>& band = row.band == "deep" ? deep : row.band == "shallow" ? shallow : coast;
        std::vector<Cell> cells = band;
        if (static_cast<std::int64_t>(cells.size()) < 4 * want)
            cells.insert(cells.end(), anywater.begin(), anywater.end());
        std::int64_t got = 0;
        for (const Cell& cell : cells) {
            if (got >= want) break;
            if (ctx.cells->is_occupied(cell) || !_keeps_the_sea(ctx, cell)) continue;
            if (place_filler(ctx, e, cell)) {
                ++got;
                ++placed;
            }
        }
    }
    return placed + _place_fish_schools(ctx, scale, anywater);
}

std::int64_t WaterContentStage::_place_fish_schools(MapState& ctx, double scale, const std::vector<Cell>& water) {
    if (water.empty()) return 0;
    const std::int64_t total = std::max<std::int64_t>(3, core::round_half_even(10 * scale));
    // Without any fish record the schools could never fill up.
    bool any_fish = false;
    if (ctx.lib)
        if (const auto it = ctx.lib->by_type.find("decorative"); it != ctx.lib->by_type.end())
            any_fish = std::any_of(it->second.begin(), it->second.end(),
                                   [](const EntryPtr& e) { return e->subtype == "fish"; });
    if (!any_fish) {
        core::console() << "    water-content: no fish record \u2014 0/" << total << " fish placed\n";
        return 0;
    }
    const CellSet& sea = ctx.water_cells();
    std::int64_t placed = 0;
    int idle = 0;
    while (placed < total) {
        if (idle >= FISH_IDLE_SCHOOLS) {
            core::console() << "    water-content: fish schools stopped after " << idle
                            << " empty schools \u2014 " << placed << "/" << total << " fish placed\n";
            break;
        }
        const Cell centre = ctx.rng.choice(water);
        const std::int64_t size = ctx.rng.randint(4, 7);
        const std::int64_t before = placed;
        for (std::int64_t m = 0; m < size; ++m) {
            if (placed >= total) break;
            const int r = centre.r + static_cast<int>(ctx.rng.randint(-3, 3));
            const int c = centre.c + static_cast<int>(ctx.rng.randint(-3, 3));
            if (!sea.contains({r, c}) || !_interior(ctx, r, c)) continue;
            if (ctx.cells->is_occupied({r, c}) || !_keeps_the_sea(ctx, {r, c})) continue;
            const EntryPtr e = fetch(ctx, "decorative", "fish");
            if (e && place_filler(ctx, e, {r, c})) ++placed;
        }
        idle = placed > before ? 0 : idle + 1;
    }
    return placed;
}

}  // namespace brimsolt::stages::water
