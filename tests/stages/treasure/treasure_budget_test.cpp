// A whole zone's fill through the real placement, loot, supply and guard services: on a
// square zone laced with skeleton paths, the treasure stage spends its budget within its
// tolerance.
#include <gtest/gtest.h>

#include <sstream>

#include "core/console.hpp"
#include "domain/template.hpp"
#include "domain/zone.hpp"
#include "mapfile/h4c_map.hpp"
#include "stages/loot_fixture.hpp"
#include "stages/treasure/treasure.hpp"

namespace brimsolt::stages::treasure {
namespace {

using loot_test::Json;
using loot_test::Obj;
using loot_test::offsets;

std::vector<Obj> objects() {
    const Json one = offsets({{1, 1}});
    std::vector<Obj> out{
        Obj("gold", "", "", Json{{"kind", "pickup"}, {"value", 600}, {"frequency", 50}, {"footprint_offsets", one}},
            "treasure"),
        Obj("embers", "", "", Json{{"kind", "pickup"}, {"value", 300}, {"frequency", 30}, {"footprint_offsets", one}},
            "campfire"),
        Obj("ring", "ring", "",
            Json{{"kind", "pickup"}, {"value", 2500}, {"frequency", 20}, {"footprint_offsets", one}}, "artifact"),
        Obj("rock", "mountain", "grass", Json{{"footprint_offsets", one}}, "decorative"),
    };
    for (Obj& o : out) o = loot_test::with_record(o);
    return out;
}

TEST(TreasureBudget, AZoneWithRoomIsFilledToItsBudget) {
    loot_test::World w(objects());
    MapState& ctx = *w.ctx;
    loot_test::set_region(ctx, {{ZoneId(1), {20, 20}, 36, 36}});
    // A skeleton of paths three rows apart, joined at both ends: every cell lies on or
    // beside it, as on a zone whose skeleton serves all of it.
    for (int r = 21; r < 56; r += 3)
        for (int c = 21; c < 55; ++c) ctx.add_free_path({r, c});
    for (int r = 21; r < 55; ++r) {
        ctx.add_free_path({r, 21});
        ctx.add_free_path({r, 54});
    }
    ctx.occ().sync_aux(ctx);
    for (const ZoneId& z : ctx.template_.outer_zones()) {
        ctx.template_.zone(z).value_budget.reset();
        ctx.template_.zone(z).treasure_bands.clear();
    }
    ctx.template_.zones.erase(ZoneId(0));
    ctx.center.reset();
    domain::zone::Zone& one = ctx.template_.zone(1);
    one.value_budget = 12000;
    one.treasure_bands = {{2000, 3000, 2}, {300, 900, 20}};

    const std::size_t before = ctx.map->objects.size();
    std::ostringstream out;
    {
        core::ConsoleRedirect to(out);
        TreasureStage().run(ctx);
    }
    const std::string text = out.str();
    SCOPED_TRACE(text);
    const auto at = text.find("    fill[     1]: +");
    ASSERT_NE(at, std::string::npos);
    const std::int64_t added = std::stoll(text.substr(at + 19));
    EXPECT_GE(static_cast<double>(added), 0.9 * 12000);
    EXPECT_LE(added, 12000);
    EXPECT_EQ(text.find("SHORT"), std::string::npos);
    EXPECT_EQ(ctx.zone_value[ZoneId(1)], added);
    EXPECT_GT(ctx.map->objects.size(), before);
}

}  // namespace
}  // namespace brimsolt::stages::treasure
