// The loose resources stage: its entry point's gate, the zone order, the split between guarded
// clusters and the spread, and the console line of each zone.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "core/console.hpp"
#include "domain/template.hpp"
#include "stages/loot_fixture.hpp"
#include "stages/treasure/loose_resources.hpp"

using namespace loot_test;
using brimsolt::domain::rules::ZoneType;
using brimsolt::stages::treasure::loose_resources::LooseResourcesStage;

namespace {

// The redirect is declared after the stream, so it is destroyed first and cannot outlive its
// target. The text is read while the redirect is still active.
std::string console_of(const std::function<void()>& run) {
    std::ostringstream out;
    brimsolt::core::ConsoleRedirect to(out);
    run();
    return out.str();
}

// The lines of a console text.
std::vector<std::string> lines(const std::string& text) {
    // getline drops the newline and gives no extra entry after the last one, so five printed lines
    // make five entries and an empty text makes an empty vector.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A block of skeleton cells of the zone, inside a larger block of its region.
void skeleton_block(MapState& s, const ZoneId& z, Cell top_left, int side) {
    // The region reaches three cells past the skeleton on each side and replaces any value already
    // there. Side 8 at (30, 36) gives region rows 27 to 40 and skeleton rows 30 to 37.
    for (int r = -3; r < side + 3; ++r)
        for (int c = -3; c < side + 3; ++c) s.region().insert_or_assign(top_left + Cell{r, c}, RegionValue(z));
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) s.add_free_path(top_left + Cell{r, c});
}

}  // namespace

TEST(LooseResourcesStage, TheWrapperRunsOnlyWhenAZoneAsksAndEveryZoneGetsItsLine) {
    World w(two_kinds());
    MapState& s = *w.ctx;
    set_region(s, {});
    const Random before = s.rng;
    // No amount has been set yet, so the entry point must print nothing and leave the random state
    // as it was.
    EXPECT_EQ(console_of([&] { brimsolt::stages::treasure::loose_resources::stage_loose_resources(s); }), "");
    EXPECT_TRUE(same_state(s.rng, before));

    // One asking zone is enough for all five to get a line. No region block was set, so even zone
    // 2 reports nothing placed.
    w.tmpl().zones.at(ZoneId(2)).loose_resources = 1;
    const std::vector<std::string> out = lines(console_of([&] { brimsolt::stages::treasure::loose_resources::stage_loose_resources(s); }));
    // The outer zones in template order, then the centre (zone 0).
    std::vector<std::string> zones;
    // The text up to and including the bracket is 14 characters long, and the id fills the next
    // six.
    for (const std::string& line : out) zones.push_back(line.substr(14, 6));
    EXPECT_EQ(zones, (std::vector<std::string>{"     1", "     2", "     3", "     4", "     0"}));
    EXPECT_EQ(out.at(1), "    loose-res[     2]: +0 spread + 0 guarded clusters (0 res)");
}

TEST(LooseResourcesStage, ClustersTakeTheirShareAndTheSpreadTheRest) {
    std::vector<Obj> objects = two_kinds(true);
    for (Obj& m : monsters()) objects.push_back(m);
    World w(objects);
    MapState& s = *w.ctx;
    set_region(s, {});
    skeleton_block(s, ZoneId(1), {30, 36}, 8);
    // The two regions cover rows 27 to 40 and 43 to 56, so the second block overwrites nothing of
    // the first.
    skeleton_block(s, ZoneId(2), {46, 36}, 8);
    w.tmpl().zones.at(ZoneId(1)).loose_resources = 13;  // one cluster
    w.tmpl().zones.at(ZoneId(2)).loose_resources = 11;  // none
    LooseResourcesStage stage;
    const std::vector<std::string> out = lines(console_of([&] { stage.run(s); }));
    ASSERT_EQ(out.size(), 5u);
    const std::regex form(R"(    loose-res\[     (\d)\]: \+(\d+) spread \+ (\d+) guarded clusters \((\d+) res\))");
    // The match holds iterators into out[0], so that string has to outlive it.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out[0], m, form)) << out[0];
    const int spread = std::stoi(m[2]), clusters = std::stoi(m[3]), res = std::stoi(m[4]);
    EXPECT_GE(res, 2);
    EXPECT_EQ(clusters, 1);
    // Resources in clusters count towards the 13 asked for; they do not come on top of the spread.
    EXPECT_EQ(spread + res, 13) << out[0];
    EXPECT_EQ(out[1], "    loose-res[     2]: +11 spread + 0 guarded clusters (0 res)");
}

TEST(LooseResourcesStage, ZoneIdsFillAFieldOfSixTextsLeftNumbersRight) {
    brimsolt::generator::testing::Template t;
    t.map_size = 76;
    for (const auto& [id, type] : std::vector<std::pair<ZoneId, ZoneType>>{
             {ZoneId("north"), ZoneType::PLAYER}, {ZoneId(7), ZoneType::NEUTRAL},
             {ZoneId("far_away_zone"), ZoneType::NEUTRAL}, {ZoneId("mid"), ZoneType::TREASURE}})
        t.zones.insert_or_assign(id, brimsolt::generator::testing::zone(id, type));
    World w(two_kinds(), t);
    MapState& s = *w.ctx;
    set_region(s, {});
    LooseResourcesStage stage;
    // run is called directly, past the entry point's gate, so lines appear although the test sets
    // no amounts. The 13 characters of "far_away_zone" show that six is a minimum width: longer
    // ids are not cut.
    EXPECT_EQ(console_of([&] { stage.run(s); }),
              "    loose-res[north ]: +0 spread + 0 guarded clusters (0 res)\n"
              "    loose-res[     7]: +0 spread + 0 guarded clusters (0 res)\n"
              "    loose-res[far_away_zone]: +0 spread + 0 guarded clusters (0 res)\n"
              "    loose-res[mid   ]: +0 spread + 0 guarded clusters (0 res)\n");
}
