// The fair rule of the finished-map judge on one generated clash map: the map as generated
// passes, and the same map with one home zone's open land or value cut away in the zone map
// fails it, naming which figure is uneven; a template whose player zones differ is not judged
// by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "finished/finished_map.hpp"
#include "templates/registry.hpp"

namespace brimsolt::finished {
namespace {

// The zone of every cell of the surface, with `relabel` deciding each cell's zone anew.
template <class Relabel>
Zones relabelled(const mapfile::h4c_map::H4CMap& map, const Zones& zones, Relabel&& relabel) {
    std::vector<std::pair<Cell, std::string>> cells;
    for (const auto& tile : map.geo->iter_cells(0)) {
        const Cell c{tile.row, tile.col};
        if (auto z = zones.at(0, c)) cells.emplace_back(c, relabel(c, *z));
    }
    Zones out;
    out.add_level(std::move(cells));
    return out;
}

std::vector<std::string> fair_problems(const Verdict& v) {
    std::vector<std::string> out;
    for (const Problem& p : v.problems)
        if (p.check == "fair") out.push_back(p.text);
    return out;
}

class HomeShares : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        app::load_tables();
        generated_ = new Generated(generate("clash", 7));
    }
    static void TearDownTestSuite() {
        delete generated_;
        generated_ = nullptr;
    }
    static Generated* generated_;
};
Generated* HomeShares::generated_ = nullptr;

TEST_F(HomeShares, AnEvenMapPassesAndACutHomeZoneFails) {
    const auto tmpl = templates::registry::get("clash");
    const auto& map = generated_->map;
    const Zones& zones = generated_->zones;
    const std::vector<HomeShare> shares = home_shares(map, *tmpl, zones);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].zone, "1");
    EXPECT_EQ(shares[1].zone, "2");
    for (const HomeShare& s : shares) {
        EXPECT_GT(s.land, 100u) << s.zone;
        EXPECT_GT(s.value, 0) << s.zone;
    }
    EXPECT_TRUE(fair_problems(judge(map, *tmpl, zones)).empty());

    // The cells of zone 2's objects to visit or pick up, found through the figures: a cell
    // whose relabelling takes value from the zone.
    std::vector<Cell> object_cells;
    for (const Thing& th : things_of(map)) {
        if ((th.kind != "visitable" && th.kind != "pickup") || th.type == "town") continue;
        std::vector<Cell> all = th.visits;
        all.push_back(th.anchor);
        all.insert(all.end(), th.body.begin(), th.body.end());
        for (const Cell& c : all)
            if (zones.at(0, c) == std::optional<std::string>("2")) object_cells.push_back(c);
    }
    ASSERT_FALSE(object_cells.empty());
    std::sort(object_cells.begin(), object_cells.end());
    const auto is_object_cell = [&](Cell c) { return std::binary_search(object_cells.begin(), object_cells.end(), c); };

    struct Case {
        const char* name;
        bool (*moves)(Cell);  // whether a cell of zone 2 that no object stands on goes to zone 3
        bool objects;         // zone 2's object cells go to zone 3
        const char* expected; // the uneven figure, or "" for none
    };
    const Case cases[] = {
        // Zone 2 keeps one row in four, and its objects: about a quarter of its land.
        {"three quarters of zone 2's land cut away", [](Cell c) { return c.r % 4 != 0; }, false,
         "the home zones' open land is uneven"},
        // Zone 2 keeps its land but loses the cells of every object to the zone beside it.
        {"zone 2's objects cut away", [](Cell) { return false; }, true, "the home zones' value is uneven"},
        // One row in twelve taken off: well within the spread of even maps.
        {"one row in twelve of zone 2 cut away", [](Cell c) { return c.r % 12 == 0; }, false, ""},
    };
    for (const Case& k : cases) {
        const Zones cut = relabelled(map, zones, [&](Cell c, const std::string& z) {
            if (z != "2") return z;
            const bool object = is_object_cell(c);
            return (k.objects && object) || (!object && k.moves(c)) ? std::string("3") : z;
        });
        const std::vector<std::string> problems = fair_problems(judge(map, *tmpl, cut));
        if (*k.expected == '\0') {
            EXPECT_TRUE(problems.empty()) << k.name << ": " << (problems.empty() ? "" : problems.front());
            continue;
        }
        ASSERT_EQ(problems.size(), 1u) << k.name;
        EXPECT_EQ(problems[0].rfind(k.expected, 0), 0u) << k.name << ": " << problems[0];
        EXPECT_NE(problems[0].find("zone 1 "), std::string::npos) << problems[0];
        EXPECT_NE(problems[0].find("zone 2 "), std::string::npos) << problems[0];
    }
}

TEST_F(HomeShares, PlayerZonesOfDifferentFiguresAreNotWeighed) {
    domain::template_::Template tmpl = *templates::registry::get("clash");
    auto& zone2 = tmpl.zones.at(domain::ZoneId(2));
    zone2.value_budget = *zone2.value_budget / 2;
    const auto& map = generated_->map;
    const Zones cut = relabelled(map, generated_->zones, [](Cell c, const std::string& z) {
        return z == "2" && c.r % 3 != 0 ? std::string("3") : z;
    });
    EXPECT_TRUE(home_shares(map, tmpl, cut).empty());
    EXPECT_TRUE(fair_problems(judge(map, tmpl, cut)).empty());
}

}  // namespace
}  // namespace brimsolt::finished
