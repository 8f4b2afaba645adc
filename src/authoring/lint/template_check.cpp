// The checks of template.json: keys, setting blocks, map-wide settings, players and teams.
#include <algorithm>

#include "authoring/field_groups.hpp"
#include "authoring/lint/checks.hpp"

namespace brimsolt::authoring::lint::detail {
namespace {

const std::string WHERE = "template.json";

// Whether `text` (valid UTF-8) is empty or made only of white space as Unicode counts it:
// the ASCII blanks, the C0 separators, NEL, the no-break and typographic spaces and the line
// and paragraph separators.
bool blank(std::string_view text) {
    // Each pass decodes one UTF-8 character, tests it and moves on by its length, and the first
    // character that is not a space ends the scan with false. An empty text never enters the loop
    // and counts as blank.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, otherwise four.
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask strips the length marker from the lead byte: 0x7F >> 2 is 0x1F for two bytes,
        // 0x7F >> 3 is 0x0F for three. The no-break space C2 A0 gives 0xC2 & 0x1F = 2, then (2 <<
        // 6) | 0x20 = 0xA0.
        char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
        // The test of i + k against the size keeps a sequence cut short at the end of the text
        // from reading past it.
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
        i += len;
        const bool space = (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
                           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
                           cp == 0x202F || cp == 0x205F || cp == 0x3000;
        if (!space) return false;
    }
    return true;
}

// The value of `key`, or an empty object when it is not set.
Json block_or_empty(const Json& td, std::string_view key) {
    const Json* v = member(td, key);
    // A set value that is not an object comes back unchanged, so callers still have to test
    // is_object before they look inside.
    return is_set(v) ? *v : Json::object();
}

// Each group of FIELD_GROUPS names one block and, through its rows, the keys that block may hold.
// A block that is absent or null is passed over, and one of another type gets a single error
// because it has no keys to check.
void check_blocks(Report_& rep, const Json& td) {
    for (const auto& group : field_groups::FIELD_GROUPS) {
        const Json* block = member(td, group.block);
        if (!block || block->is_null()) continue;
        const std::string name(group.block);
        if (!block->is_object()) {
            rep.error(WHERE, name + " must be an object {\u2026}");
            continue;
        }
        KeySet keys;
        for (const auto& row : group.rows) keys.emplace(row.key);
        _check_keys(rep, WHERE + " [" + name + "]", *block, keys, "setting");
    }
}

void check_water(Report_& rep, const Json& td) {
    const Json water = block_or_empty(td, "water");
    if (water.is_object()) {
        _in(rep, WHERE, water, "content", WATER_CONTENT());
        const Json* frac = member(water, "min_land_frac");
        if (frac && !frac->is_null()) {
            const auto f = number_value(*frac);
            // The range is written as a negated "inside" test, so a value that compares false with
            // everything is refused too. 0 fails, while 0.55 and 1 pass.
            if (!f || !(*f > 0.0 && *f <= 1.0)) {
                rep.error(WHERE, "water.min_land_frac=" + quoted(*frac) + " must be > 0 and <= 1");
            }
        }
    }
    if (is_set(member(td, "has_water")) && !is_set(member(td, "water"))) {
        rep.warn(WHERE, "has_water=true but no `water` block \u2014 defaults (content=water, min_land_frac=0.55) are used");
    }
}

// Players in ascending order: numbers (true and false as 1 and 0) by value, then the
// entries that are not numbers in their own order.
std::vector<Json> ascending(std::vector<Json> players) {
    // The comparison puts a number before a non-number and calls two non-numbers equal, which
    // leaves their order to the stable sort: [3, "x", true, 0] becomes [0, true, 3, "x"].
    std::stable_sort(players.begin(), players.end(), [](const Json& a, const Json& b) {
        const auto x = number_value(a);
        const auto y = number_value(b);
        if (x && y) return *x < *y;
        return x.has_value() && !y.has_value();
    });
    return players;
}

// Whether `a` and `b` hold equal values the same number of times, order ignored.
bool same_multiset(const std::vector<Json>& a, const std::vector<Json>& b) {
    if (a.size() != b.size()) return false;
    std::vector<bool> used(b.size(), false);
    for (const Json& x : a) {
        bool found = false;
        for (std::size_t j = 0; j < b.size() && !found; ++j) {
            // Marking the partner as used lets it match only once. For [0, 0] against [0, 1] the
            // second 0 finds its only equal already taken, and the result is false.
            if (!used[j] && equal(x, b[j])) used[j] = found = true;
        }
        if (!found) return false;
    }
    return true;
}

// Flattens the teams into one list of colours and compares it with the players as a multiset, so a
// missing, a repeated and a foreign colour all fail the same test. For players [0, 1, 2], [[0, 1],
// [2]] passes and [[0], [1]] does not. A team that is not a list adds no colours. The caller has
// made sure that players is not empty, so a `teams` value that is not a list ends in the error as
// well.
void check_teams(Report_& rep, const Json& td, const std::vector<Json>& players) {
    const Json* teams = member(td, "teams");
    if (!is_set(teams)) return;
    std::vector<Json> colours;
    if (teams->is_array()) {
        for (const Json& team : *teams) {
            if (team.is_array()) colours.insert(colours.end(), team.begin(), team.end());
        }
    }
    if (same_multiset(colours, players)) return;
    rep.error(WHERE, "teams " + display(*teams) + " must contain every player colour " +
                         list_text(ascending(players)) + " exactly once");
}

// Returns the colours as they were given, even when some are out of range or listed twice, since
// the zone checks compare owners with them. An empty result means that there was no usable list,
// and check_owner then skips its membership test.
std::vector<Json> check_players(Report_& rep, const Json& td) {
    const Json& value = value_or_null(td, "players");
    if (!value.is_array() || value.empty()) {
        rep.error(WHERE, "players must be a non-empty list of colours, e.g. [0, 1]");
        return {};
    }
    const std::vector<Json> players(value.begin(), value.end());
    for (const Json& c : players) {
        // is_whole has to come first: it holds for numbers only, so number_value has a result to
        // dereference. It also refuses true, which number_value would read as 1.
        if (!is_whole(c) || *number_value(c) < 0 || *number_value(c) > MAX_PLAYER_COLOUR) {
            rep.error(WHERE, "player colour " + quoted(c) + " \u2014 must be 0.." + std::to_string(MAX_PLAYER_COLOUR));
        }
    }
    bool twice = false;
    // Both loops stop at the first equal pair, so a list with several repeats gives one error.
    for (std::size_t i = 0; i < players.size() && !twice; ++i) {
        for (std::size_t j = i + 1; j < players.size() && !twice; ++j) twice = equal(players[i], players[j]);
    }
    if (twice) rep.error(WHERE, "players " + display(value) + " lists a colour twice");
    check_teams(rep, td, players);
    return players;
}

}  // namespace

// Runs the checks in a fixed order and returns the player colours for the zone checks. The walk
// compares the error count before and after this call and tries the loader's build_template only
// when nothing was added, so a finding that must stop that step has to be an error, not a warning.
std::vector<Json> _check_template(Report_& rep, const Json& td) {
    _check_keys(rep, WHERE, td, TEMPLATE_KEYS(), "field");
    check_blocks(rep, td);

    const Json* name = member(td, "name");
    if (blank(is_set(name) ? display(*name) : std::string())) {
        rep.warn(WHERE, "no `name` \u2014 the app will show the folder name instead");
    }
    const Json& map_size = value_or_null(td, "map_size");
    // A missing map_size is compared as null, which is not in the table, so leaving the field out
    // is an error as well.
    if (!one_of(map_size, MAP_SIZES())) {
        rep.error(WHERE, "map_size=" + quoted(map_size) + " \u2014 must be one of " + list_text(MAP_SIZES()) + " (S/M/L/XL)");
    }
    _in(rep, WHERE, td, "kind", KINDS());
    _in(rep, WHERE, td, "region_mode", REGION_MODES());
    _in(rep, WHERE, td, "road_type", ROAD_TYPES(), "1=stone 2=dirt 3=gravel");
    _in(rep, WHERE, td, "monster_strength", TIERS(), "1=light 2=medium 3=heavy");
    const Json* rules = member(td, "object_rules");
    _rules(rep, WHERE, rules ? *rules : Json::array());

    if (is_text(value_or_null(td, "kind"), "mirror") && !is_set(member(td, "has_underground"))) {
        rep.error(WHERE, "kind=\"mirror\" needs has_underground=true (the mirror family copies the surface to the 2nd level)");
    }
    check_water(rep, td);
    const Json grail = block_or_empty(td, "grail");
    // The threshold is checked only while the grail is enabled.
    if (grail.is_object() && is_set(member(grail, "enabled"))) _int(rep, WHERE, grail, "threshold", 1);

    _check_restrictions(rep, WHERE, member(td, "restrictions"));
    _check_availability(rep, WHERE, member(td, "availability"));
    _check_template_bounds(rep, td, _bounds_map_size(td));
    return check_players(rep, td);
}

}  // namespace brimsolt::authoring::lint::detail
