// The rewards stage's placers on a real small map (the regions and walkable skeleton of
// "clash", the program's catalogue and record library), asked for more than nothing: every
// bank or dwelling placed is kept clear, valued into its zone and registered for a guard, and
// a dwelling is of its zone's faction.
#include "stages/treasure/rewards.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/console.hpp"
#include "data/rmg_values.hpp"
#include "domain/template.hpp"
#include "driver/map_generator.hpp"
#include "generator/map_state.hpp"
#include "grid/map_cells.hpp"
#include "grid/map_geometry.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/object_scanner.hpp"
#include "mapfile/template_lib.hpp"
#include "placement/creature_data.hpp"
#include "placement/selection.hpp"
#include "templates/registry.hpp"

namespace brimsolt::stages::treasure::rewards {
namespace {

using core::Cell;
using domain::ZoneId;
using generator::MapState;

// A prepared map for one test. The order of the members matters: `gen` refers to `t`, and `quiet`
// writes into `out`, so each is declared after what it uses and destroyed before it.
struct World {
    domain::template_::Template t = *templates::registry::get("clash");
    std::unique_ptr<driver::MapGenerator> gen;
    std::ostringstream out;
    std::unique_ptr<core::ConsoleRedirect> quiet;
    World() {
        generator::MapStateOptions o;
        o.seed = 3;
        gen = std::make_unique<driver::MapGenerator>(t, o);
        quiet = std::make_unique<core::ConsoleRedirect>(out);
        // The placers need the regions and the walkable skeleton made here. The redirect is
        // already in place, so what this step prints goes into `out`.
        driver::prepare_level(ctx());
    }
    MapState& ctx() { return *gen->state; }

    // (anchor, subtype) of the records of `type` added after the first `from` records.
    std::vector<std::pair<Cell, std::string>> placed(const std::string& type, std::size_t from) {
        // Relies on the placers appending their records: the caller notes the number of objects
        // before placing and passes it as `from`. This list hides the member `out`.
        std::vector<std::pair<Cell, std::string>> out;
        const auto& objects = ctx().map->objects;
        for (std::size_t i = from; i < objects.size(); ++i) {
            const auto base = mapfile::object_scanner::parse_flag0_base(objects[i], 13);
            // Records without a base, with fewer than two names or of another type are passed
            // over, so guards or decorations added along the way do not count.
            if (!base || base->names.size() < 2 || base->names[0] != type) continue;
            const auto [row, col, level, flag] = mapfile::h4c_map::H4CMap::object_xy(objects[i]);
            // A record stores its position without the work shift. Adding it gives the anchor in
            // the cell coordinates that the region map and the guard targets use.
            out.push_back({Cell{static_cast<int>(row), static_cast<int>(col)} + grid::map_geometry::MapGeometry::WORK_SHIFT,
                           base->names[1]});
        }
        return out;
    }
};

// What every placed bank or dwelling leaves: a clear disc, its guard target and its value.
void expect_rewarded(MapState& ctx, const std::vector<std::pair<Cell, std::string>>& placed,
                     std::size_t targets_before) {
    for (const auto& [at, subtype] : placed) {
        // Samples the disc at the anchor and three cells around it, up to two cells away; it does
        // not walk the whole disc.
        for (const Cell& d : {Cell{0, 0}, Cell{2, 0}, Cell{0, -2}, Cell{1, 1}})
            EXPECT_TRUE(ctx.cells->is_reserved(at + d)) << at.r << "," << at.c;
        // Looks only at targets added since `targets_before`, so an older target on the same
        // anchor cannot pass for the new one.
        const bool registered = std::any_of(ctx.guard_targets.begin() + static_cast<std::ptrdiff_t>(targets_before),
                                            ctx.guard_targets.end(), [&at = at](const auto& g) { return g.anchor == at; });
        EXPECT_TRUE(registered) << at.r << "," << at.c;
    }
}

TEST(RewardsPlacers, BanksArePlacedClearValuedAndRegistered) {
    World w;
    MapState& ctx = w.ctx();
    const ZoneId zone(3);
    // Records, guard targets and zone value are noted before placing, because the map already
    // holds content and only the differences are checked.
    const std::size_t records = ctx.map->objects.size();
    const std::size_t targets = ctx.guard_targets.size();
    const std::int64_t spent = ctx.zone_value[zone];
    RewardsStage()._place_banks(ctx, zone, 2);
    const auto banks = w.placed("creature_bank", records);
    // Has to stop the test here: with an empty list the loops below would pass without checking a
    // thing. Two is an upper limit, so a single bank is enough.
    ASSERT_FALSE(banks.empty());
    EXPECT_LE(banks.size(), 2u);
    for (const auto& [at, subtype] : banks) EXPECT_TRUE(ctx.region().at(at) == zone);
    // The value is cut to a whole number for each bank before multiplying: at 10.7 two banks would
    // add 20 and not 21.
    EXPECT_EQ(ctx.zone_value[zone] - spent,
              static_cast<std::int64_t>(banks.size()) *
                  static_cast<std::int64_t>(static_cast<double>(data::rmg_values::object_value("creature_bank"))));
    expect_rewarded(ctx, banks, targets);
}

TEST(RewardsPlacers, DwellingsAreOfTheZonesFactionAndValuedByTheirSubtype) {
    World w;
    MapState& ctx = w.ctx();
    const ZoneId zone(1);
    const std::string faction = ctx.zone_faction.at(zone);
    // The subtypes the library offers this zone's faction; each dwelling placed below must be one
    // of them.
    std::set<std::string> own;
    for (const auto& e : placement::creature_data::dwellings_for_faction(*ctx.lib, faction)) own.insert(e->subtype);
    ASSERT_FALSE(own.empty()) << faction;
    const std::size_t records = ctx.map->objects.size();
    const std::size_t targets = ctx.guard_targets.size();
    const std::int64_t spent = ctx.zone_value[zone];
    RewardsStage()._place_dwellings(ctx, zone, 2);
    const auto dwellings = w.placed("creature_dwelling", records);
    ASSERT_FALSE(dwellings.empty());
    std::int64_t value = 0;
    for (const auto& [at, subtype] : dwellings) {
        EXPECT_TRUE(own.count(subtype)) << subtype;
        // Unlike banks, dwellings are worth different amounts by subtype, so each value is looked
        // up, cut to a whole number and then added.
        value += static_cast<std::int64_t>(placement::selection::_sel_value(ctx, "creature_dwelling", subtype));
    }
    EXPECT_EQ(ctx.zone_value[zone] - spent, value);
    expect_rewarded(ctx, dwellings, targets);
}

TEST(RewardsPlacers, AZoneWithoutRoomTakesNothingAndItsValueStays) {
    World w;
    MapState& ctx = w.ctx();
    const ZoneId nowhere(9);  // no cell of the map belongs to it
    const std::size_t records = ctx.map->objects.size();
    RewardsStage stage;
    // Asked for three of each, the placers must give up quietly: no exception, no record and no
    // value spent.
    stage._place_banks(ctx, nowhere, 3);
    stage._place_dwellings(ctx, nowhere, 3);
    EXPECT_EQ(ctx.map->objects.size(), records);
    EXPECT_EQ(ctx.zone_value[nowhere], 0);
}

}  // namespace
}  // namespace brimsolt::stages::treasure::rewards
