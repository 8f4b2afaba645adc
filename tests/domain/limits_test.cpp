/*
 * Checks the numeric bounds and structural rules for templates by damaging a small accepted
 * template one way at a time. A helper builds three linked zones, and each table row changes a
 * fresh copy and gives the exact message expected, or none when the copy must still be accepted.
 * The loop asks first_violation for the message, then confirms that check throws a ValueError with
 * the same text. As only the first violation is reported, each row must avoid breaking a rule that
 * is tested earlier than its own.
 */
#include "domain/limits.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/errors.hpp"
#include "domain/template.hpp"

namespace brimsolt::domain::limits {
namespace {

using template_::Template;
using zone::Zone;

// Two player zones and a centre on the smallest map, joined to the centre.
Template small() {
    Template t;
    // The bounds quoted in the messages below follow from this size: 76 gives 4 per zone and 16
    // per map, so another size would change the expected texts.
    t.map_size = 76;
    t.players = {0, 1};
    for (int id : {1, 2, 3}) {
        Zone z;
        z.id = id;
        z.type = id == 3 ? rules::ZoneType::TREASURE : rules::ZoneType::PLAYER;
        // Owners count from 0 while zone ids count from 1, so zones 1 and 2 go to players 0 and 1.
        // The centre keeps the default owner.
        if (id != 3) z.owner = id - 1;
        // Each player zone starts with one town and the centre with none; the town totals in the
        // rows below include these two.
        z.owned_towns = id == 3 ? 0 : 1;
        t.zones[ZoneId(id)] = z;
    }
    for (int id : {1, 2}) {
        connection::Connection c;
        c.zone_a = id;
        c.zone_b = 3;
        t.connections.push_back(c);
    }
    return t;
}

TEST(Limits, CountsGrowWithTheMap) {
    // Each step of 76 tiles adds 4 to the zone count; the map count is 4 times that and the link
    // count 8 times, so a 152-tile map gives 8, 32 and 64.
    const int sizes[] = {76, 152, 228, 304};
    const std::int64_t zone[] = {4, 8, 12, 16};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(per_zone(sizes[i]), zone[i]);
        EXPECT_EQ(per_map(sizes[i]), 4 * zone[i]);
        EXPECT_EQ(links(sizes[i]), 8 * zone[i]);
    }
}

TEST(Limits, FirstViolationNamesTheFieldAndTheBound) {
    struct Case {
        const char* name;
        std::function<void(Template&)> change;
        // No value means the changed template must be accepted.
        std::optional<std::string> message;
    };
    // The count is the total wanted, not the number added: ids 1 to 3 exist already, so
    // add_zones(t, 17) adds ids 4 to 17, which is 14 zones. The new zones have no links, so a row
    // that must be accepted joins them itself.
    const auto add_zones = [](Template& t, int count) {
        for (int id = 4; id <= count; ++id) {
            Zone z;
            z.id = id;
            t.zones[ZoneId(id)] = z;
        }
    };
    // Rows that need add_zones capture it by reference, so the table has to be used within this
    // test's scope.
    const Case cases[] = {
        {"the small template", [](Template&) {}, std::nullopt},
        {"a zone's towns", [](Template& t) { t.zone(ZoneId(1)).neutral_towns = 4; },
         "zone 1: owned_towns + neutral_towns = 5; a zone of a 76-tile map holds at most 4 towns"},
        {"a count below its bound", [](Template& t) { t.zone(ZoneId(2)).loose_resources = -1; },
         "zone 2: loose_resources=-1 is out of range (0..16) on a 76-tile map"},
        {"a real outside its open bound", [](Template& t) { t.zone(ZoneId(2)).weight = 0.0; },
         "zone 2: weight=0.0 is out of range (above 0.0, up to 100.0)"},
        {"a band upside down", [](Template& t) { t.zone(ZoneId(1)).treasure_bands.push_back({500, 100, 1}); },
         "zone 1: treasure band: min_value 500 > max_value 100"},
        {"bands up to their bound",
         [](Template& t) {
             // Filling while the size is below MAX_BANDS stops exactly at the bound, which is
             // still accepted; the next row uses <= and ends one entry above it.
             auto& bands = t.zone(ZoneId(1)).treasure_bands;
             while (static_cast<std::int64_t>(bands.size()) < MAX_BANDS) bands.push_back({100, 500, 1});
         },
         std::nullopt},
        {"a band more than a zone takes",
         [](Template& t) {
             auto& bands = t.zone(ZoneId(1)).treasure_bands;
             while (static_cast<std::int64_t>(bands.size()) <= MAX_BANDS) bands.push_back({100, 500, 1});
         },
         "zone 1: treasure_bands holds 17 entries; a zone takes at most 16"},
        {"a template setting", [](Template& t) { t.fp_dilate = 20; },
         "fp_dilate=20 is out of range (0..19) on a 76-tile map"},
        {"the grail threshold while the grail is on", [](Template& t) { t.grail_threshold = 256; },
         "grail_threshold=256 is out of range (1..255)"},
        {"the grail threshold while the grail is off",
         [](Template& t) {
             // The same 256 that is refused in the row above passes here, because the threshold is
             // checked only while the grail is on.
             t.grail = false;
             t.grail_threshold = 256;
         },
         std::nullopt},
        {"a layout step", [](Template& t) { t.layout["west"] = {0.0, -3.5}; },
         "layout.west=[0.0, -3.5] is out of range (-3.0..3.0)"},
        {"a mirror without portal pairs",
         [](Template& t) {
             // Zone 2 is still a player zone of colour 1, which a mirror also refuses further
             // down, so this row also fixes that the portal pairs are reported first.
             t.kind = "mirror";
             t.mirror_portal_pairs = 0;
         },
         "mirror_portal_pairs=0 \u2014 a mirror map needs at least one portal pair between its levels"},
        {"a name counted in characters",
         [](Template& t) {
             // This letter takes two bytes in UTF-8, so the name is 131072 bytes long while the
             // message must say 65536 characters.
             for (int i = 0; i < 65536; ++i) t.name += "\u0436";
         },
         "name is 65536 characters long \u2014 the map file holds at most 65535"},
        {"zones", [&](Template& t) { add_zones(t, 17); },
         "the template has 17 zones, more than the 16 its map takes (a 76-tile map)"},
        {"zones on two levels",
         [&](Template& t) {
             add_zones(t, 17);
             t.has_underground = true;
             // Moving zone 1 down leaves 16 of the 17 zones on the surface, exactly what one level
             // takes. The bound therefore applies to each level and not to the whole template.
             t.zone(ZoneId(1)).placement = "underground";
             // Each added zone reached from a player zone on its level.
             for (int id = 4; id <= 17; ++id) {
                 connection::Connection c;
                 c.zone_a = 2;
                 c.zone_b = id;
                 t.connections.push_back(c);
             }
         },
         std::nullopt},
        {"zones on one of two levels",
         [&](Template& t) {
             // One zone more than in the row above: 18 in all, 1 underground and 17 on the
             // surface, which is one too many for that level.
             add_zones(t, 18);
             t.has_underground = true;
             t.zone(ZoneId(1)).placement = "underground";
         },
         "the template has 17 zones on the surface, more than the 16 a level of a 76-tile map takes"},
        {"a zone's mines in all",
         [](Template& t) {
             // The counts 4, 4 and 1 raise no complaint of their own; their sum of 9 is what
             // passes the bound of 8.
             for (const auto& [mine, n] : {std::pair{"wood_mine", 4}, std::pair{"ore_mine", 4}, std::pair{"gold_mine", 1}})
                 t.zone(ZoneId(1)).mines.insert_or_assign(mine, n);
         },
         "zone 1: the mines number 9 in all; a zone of a 76-tile map holds at most 8"},
        {"a zone's object rules", [](Template& t) { t.zone(ZoneId(2)).object_rules.resize(257); },
         "zone 2: object_rules holds 257 entries; a zone takes at most 256"},
        {"the template's object rules", [](Template& t) { t.object_rules.resize(257); },
         "object_rules holds 257 entries; a template takes at most 256"},
        {"towns",
         [&](Template& t) {
             add_zones(t, 7);
             // Four new zones with 4 towns each stay within the bound for a zone, but with the two
             // owned towns of zones 1 and 2 they make 18, above the 16 for the map.
             for (int id = 4; id <= 7; ++id) t.zone(ZoneId(id)).neutral_towns = 4;
         },
         "the zones ask for 18 towns, more than the 16 its map holds (a 76-tile map)"},
        {"a second centre", [](Template& t) { t.zone(ZoneId(2)).type = rules::ZoneType::TREASURE; },
         "zone 3: a second treasure zone on its level (zone 2 is the centre); a level has one centre zone"},
        {"a centre on each level",
         [](Template& t) {
             // Zone 3 stays the surface centre and zone 2 becomes the one below. The surface then
             // holds no player zone, but its two links down, to zones 1 and 2, keep it clear of
             // the rule on parts with a single link.
             t.has_underground = true;
             for (int id : {1, 2}) t.zone(ZoneId(id)).placement = "underground";
             t.zone(ZoneId(2)).type = rules::ZoneType::TREASURE;
             // The underground centre joined to the player zone of its level.
             connection::Connection c;
             c.zone_a = 1;
             c.zone_b = 2;
             t.connections.push_back(c);
         },
         std::nullopt},
        // What no number mends, named as generation refuses it.
        {"boxes with a zone that has none",
         [](Template& t) {
             t.region_mode = "boxes";
             // Zones 1 and 3 get the same box, so zone 2 is the only one without, and it is the
             // one the message names.
             for (int id : {1, 3}) t.zone(ZoneId(id)).box = core::Json::array({0.0, 0.5, 0.0, 1.0});
         },
         "zone 2: no `box` \u2014 region_mode \"boxes\" gives the map's cells to the zones' boxes only, so every zone "
         "needs one [row_from, row_to, col_from, col_to]"},
        {"a round centre without a centre zone",
         [](Template& t) {
             t.center_round = true;
             // Zone 3 is the only treasure zone, so changing its type leaves the template without
             // a centre.
             t.zone(ZoneId(3)).type = rules::ZoneType::JUNCTION;
         },
         "center_round=true needs a centre zone \u2014 no zone is \"type\": \"treasure\""},
        {"a mirror of three players",
         [](Template& t) {
             t.kind = "mirror";
             t.has_underground = true;
             t.players = {0, 1, 4};
             // With zone 2 neutral, the rule of one player zone in a mirror is met, and the
             // players list is what gets refused.
             t.zone(ZoneId(2)).type = rules::ZoneType::NEUTRAL;
         },
         "a mirror map is played by players 0 and 1 (0 on the surface, 1 on its copy on the second level): players "
         "must be [0, 1]"},
        {"a mirror with a player zone of colour 1",
         [](Template& t) {
             // The small template already has a player zone of colour 1, so turning it into a
             // mirror is enough to break the rule.
             t.kind = "mirror";
             t.has_underground = true;
         },
         "zone 2: a mirror template has one `player` zone, of colour 0: its copy on the second level is player 1's"},
        {"a mirror with a zone underground",
         [](Template& t) {
             t.kind = "mirror";
             t.has_underground = true;
             // Made neutral first, so that the placement is reported and not a second player zone.
             t.zone(ZoneId(2)).type = rules::ZoneType::NEUTRAL;
             t.zone(ZoneId(2)).placement = "underground";
         },
         "zone 2: placement \"underground\" in a mirror template \u2014 the second level is a copy of the surface; "
         "leave placement out"},
        {"a level's part without a player zone and one link to the other level",
         [](Template& t) {
             t.has_underground = true;
             // Both player zones go down, which leaves zone 3 alone on the surface.
             for (int id : {1, 2}) t.zone(ZoneId(id)).placement = "underground";
             t.connections.pop_back();  // the centre keeps one link down, to zone 1
         },
         "zone(s) [3] on the surface hold no player zone and have one link to the other level \u2014 a gate between "
         "the levels would lead nowhere; link them to the other level twice or more, or to a player zone on their own "
         "level"},
        {"two towns in the centre", [](Template& t) { t.zone(ZoneId(3)).neutral_towns = 2; },
         "zone 3: owned_towns + neutral_towns = 2; the centre zone holds one town at most"},
        {"a link's guard value", [](Template& t) { t.connections[1].guard_value = 1000000001; },
         "connection 2-3: guard_value=1000000001 is out of range (0..1000000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so no change carries over to the next.
        Template t = small();
        c.change(t);
        EXPECT_EQ(first_violation(t), c.message);
        // The throwing form is tried only for refused templates; accepted rows rest on
        // first_violation returning no value.
        if (c.message) {
            try {
                check(t);
                // Reached when check returns without throwing. The failure is recorded and the
                // loop goes on, so the remaining rows still run.
                ADD_FAILURE() << "not refused";
            } catch (const core::ValueError& e) {
                EXPECT_EQ(std::string(e.what()), *c.message);
            }
        }
    }
}

}  // namespace
}  // namespace brimsolt::domain::limits
