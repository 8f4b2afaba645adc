// The grail stage: oracles, the grail marker and the grail's activation.
#include "stages/grail/grail.hpp"

#include <ostream>

#include "core/console.hpp"
#include "data/catalog.hpp"
#include "data/rmg_dirs.hpp"
#include "domain/template.hpp"
#include "grid/map_cells.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/map_settings.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/free_space.hpp"
#include "placement/placement.hpp"
#include "placement/placers.hpp"
#include "placement/guard_calc.hpp"
#include "placement/spots.hpp"
#include "stages/grail/grail_config.hpp"

namespace brimsolt::stages::grail {

namespace {

// Where the oracle chain must end: the start of the player-info block, when the map has one.
std::optional<std::size_t> oracle_section_end(const mapfile::h4c_map::H4CMap& map) {
    // Without a scenario there are no player colours to search with, so no end is given. The
    // caller passes the empty result on to activate_grail as it is.
    if (!map.scenario) return std::nullopt;
    std::vector<int> colors;
    for (const auto& p : map.scenario->players) colors.push_back(static_cast<int>(p.color));
    // The block is searched for in the map's middle bytes as they are now, with the colours in
    // scenario order as the key. The offset holds only for these bytes and must be taken again
    // once middle changes.
    const auto block = mapfile::map_settings::detail::_find_player_info_block(map.middle, colors);
    if (!block) return std::nullopt;
    return block->start;
}

}  // namespace

void GrailStage::check_template(const domain::template_::Template& t) {
    stages::grail::grail_config::check_threshold(t.grail_threshold);
}

// Oracles go in first, then the marker, then the activation. The marker search reads the occupancy
// flags, so it has to see the oracles already standing. A mirror template or one without a grail
// leaves the map untouched.
void GrailStage::run(MapState& ctx) {
    if (generator::is_mirror(ctx.template_) || !ctx.template_.grail) return;
    int count = 0;
    // The outer zones come first and the centre, when there is one, last. A zone that gets no
    // oracle only lowers the count; the others are still tried.
    std::vector<ZoneId> zones = ctx.template_.outer_zones();
    if (ctx.center) zones.push_back(*ctx.center);
    for (const ZoneId& z : zones)
        if (_place_oracle(ctx, z)) ++count;
    const bool placed = _place_marker(ctx).has_value();
    const int threshold = ctx.template_.grail_threshold;
    // A grail without its marker cannot be found in the game: it stays inactive then.
    if (placed)
        ctx.map->middle = stages::grail::grail_config::activate_grail(ctx.map->middle, threshold, stages::grail::grail_config::GRAIL_ARTIFACT_ID,
                                                       oracle_section_end(*ctx.map));
    core::console() << "    grail: +" << count << " oracles (1/zone, guarded " << ORACLE_VALUE << "), marker "
                    << (placed ? "placed" : "FAILED") << ", threshold " << threshold << "\n";
}

// Returns false when the library has no gold obelisk, no spot is found or the blob cannot be
// placed. The guard is registered only after the blob stands, so a failed zone leaves no guard
// behind.
bool GrailStage::_place_oracle(MapState& ctx, const ZoneId& zone) {
    mapfile::template_lib::Filter filter;
    filter.subtype = "gold";
    const auto entry = ctx.lib->get("obelisk", ctx.rng, filter);
    if (!entry) return false;
    // The spot is sought for the same entry whose blob is placed below; a different entry could
    // have another shape.
    const std::optional<Cell> spot = oracle_spot(ctx, zone, entry);
    if (!spot) return false;
    placement::PlaceBlobOptions o;
    o.fp = data::catalog::footprint_radius_for_type("obelisk");
    o.kind = "obelisk";
    o.subtype = "gold";
    o.entry = entry;
    if (!placement::_place_blob(ctx, entry->blob, spot->r, spot->c, o)) return false;
    placement::_mark_clear(ctx, spot->r, spot->c, 1);
    register_guard(ctx, *spot, ORACLE_VALUE, zone);
    return true;
}

// Collects candidates in three tiers, prefers those away from visit cells and draws one at random.
// Returns nothing when all tiers are empty, and run then skips the activation.
std::optional<Cell> GrailStage::_place_marker(MapState& ctx) {
    grid::map_cells::MapCells& cells = *ctx.cells;
    std::vector<Cell> free;
    // The free test of pad 1 without a region for every candidate, its geometry prepared once.
    const placement::FreeGeometry geom = placement::prepare_free_geom(ctx, 1);
    // One read of the flags answers the occupied, road, reserved and visit tests.
    using grid::tile_map::Occ;
    // One set bit of the four is enough to rule a cell out.
    constexpr std::uint32_t TAKEN = Occ::PLACED | Occ::ROAD | Occ::CLEAR | Occ::VISIT_CELLS;
    std::vector<Cell> open;
    for (const auto& [c, region] : ctx.region()) {
        (void)region;
        if (!(cells.occ->_raw(c) & TAKEN)) open.push_back(c);
    }
    // The answers run parallel to `open`: fits[i] belongs to open[i], so neither list may be
    // reordered before the loop below.
    const std::vector<std::uint8_t> fits = placement::free_prepared_many(ctx, open, geom);
    for (std::size_t i = 0; i < open.size(); ++i)
        if (fits[i]) free.push_back(open[i]);
    const auto& net = ctx.free_paths();
    // Cells on the free paths skip the pad test and may be reserved ones; only occupied, road and
    // visit cells drop out.
    std::vector<Cell> on_net;
    for (const Cell& c : net)
        if (!cells.is_occupied(c) && !cells.is_road(c) && !cells.is_visit(c)) on_net.push_back(c);
    std::vector<Cell> beside_net;
    for (const Cell& c : free) {
        for (const Cell& d : data::rmg_dirs::_4NB) {
            // One neighbour on the network is enough. The break keeps a cell with two such
            // neighbours from being listed twice, which would double its chance in the draw.
            if (net.contains(c + d)) {
                beside_net.push_back(c);
                break;
            }
        }
    }
    // The first tier that isn't empty wins outright: with 0 cells on the network, 5 beside it and
    // 200 free, only the 5 take part.
    std::vector<Cell> cands = !on_net.empty() ? on_net : !beside_net.empty() ? beside_net : free;
    const grid::cell_set::CellSet doors = cells.cells_with(grid::tile_map::Occ::VISIT_CELLS);
    // Keeping off visit cells is a preference within the chosen tier. If 3 of 40 candidates touch
    // one, 37 remain; if all 40 do, all 40 stay and no later tier is tried.
    std::vector<Cell> off_doors;
    for (const Cell& c : cands) {
        bool touches = false;
        for (const Cell& d : data::rmg_dirs::_4NB) touches = touches || doors.contains(c + d);
        if (!touches) off_doors.push_back(c);
    }
    if (!off_doors.empty()) cands = std::move(off_doors);
    // Must come before front(), which is undefined on an empty vector.
    if (cands.empty()) return std::nullopt;
    ctx.rng.shuffle(cands);
    const Cell at = cands.front();
    // The object gets a position one less in row and column than the chosen cell: (10, 20) is
    // passed as (9, 19). The grid entries below use the unshifted cell.
    ctx.map->add_object(stages::grail::grail_config::marker_object(at.r - 1, at.c - 1, 0));
    cells.keep_open(at);
    cells.cell_type.insert_or_assign(at, "obelisk_marker");
    return at;
}

std::optional<Cell> GrailStage::oracle_spot(MapState& ctx, const ZoneId& zone,
                                            const std::shared_ptr<const mapfile::template_lib::LibEntry>& entry) {
    // Subtype and entry must match what _place_oracle puts down.
    placement::SpotGuardedOptions o;
    o.pad = 1;
    o.subtype = "gold";
    o.entry = entry;
    return placement::_spot_guarded(ctx, zone, "obelisk", o);
}

void GrailStage::register_guard(MapState& ctx, Cell anchor, double value, const ZoneId& zone) {
    placement::guard_calc::register_(ctx, anchor, value, zone);
}

}  // namespace brimsolt::stages::grail

namespace brimsolt::stages::grail {

void stage_grail(generator::MapState& ctx) { generator::run_fresh<GrailStage>(ctx); }

}  // namespace brimsolt::stages::grail
