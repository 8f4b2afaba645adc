// The bounds that generation holds a template's numbers to: how many zones, links, towns,
// mines and portals a map of each size takes, how far a zone centre may be put from the
// middle, the largest values, scales and texts. The template lint reports a value outside
// them on the line of its field; generation refuses one before it starts, naming the field
// and the bound the same way, so a template the lint passes never reaches a loop or an
// allocation that its numbers leave unbounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/zone_id.hpp"

namespace brimsolt::domain::template_ {
struct Template;
}

namespace brimsolt::domain::limits {

// Towns of one zone, mines of one kind in a zone and mirror portal pairs: map_size / 19, so
// 4, 8, 12 and 16 on the four sizes (a town with its clear ring and spacing takes about a
// 19-tile square of the map's width).
std::int64_t per_zone(int map_size);
// Zones of the template, towns on the whole map and loose resources of one zone: 4 x per_zone.
std::int64_t per_map(int map_size);
// Links of the template: 8 x per_zone.
std::int64_t links(int map_size);
// Mines of one zone, all kinds together: 2 x per_zone (a zone of a small map finds spots for
// about a dozen, but not for the twenty-odd past it).
std::int64_t mines_per_zone(int map_size);

// Budgets, guard values, treasure values and object values: sums of a map's worth of them
// stay far inside 64 bits.
inline constexpr std::int64_t MAX_VALUE = 1'000'000'000;
// Text written into the map file: its string fields hold at most 65535 bytes, one byte a
// character in the map's code page; the description keeps room for the seed stamp.
inline constexpr std::int64_t MAX_NAME = 65535;
inline constexpr std::int64_t MAX_DESCRIPTION = 65535 - 32;
// The centre town: the centre zone holds one town at most.
inline constexpr std::int64_t CENTRE_TOWNS = 1;
// The lists a template holds: treasure bands of one zone (each band is filled in turn, and a
// band that finds no spot searches the zone's whole spot queue many times over), object rules
// of template.json or of one zone. (Zones and links are bounded per map size above, zones on
// each level.)
inline constexpr std::int64_t MAX_BANDS = 16;
inline constexpr std::int64_t MAX_RULES = 256;
// A file of a template folder: larger ones are refused unread.
inline constexpr std::uintmax_t MAX_TEMPLATE_FILE_BYTES = 8u << 20;

// One numeric setting and its bounds, both inclusive unless `lo_open`.
struct Bound {
    std::string_view key;   // the field's name in its file (flat template.json name)
    double lo = 0;
    double hi = 0;
    bool whole = true;      // a whole number; otherwise any real
    bool lo_open = false;   // lo itself is out of range
    bool map_sized = false; // hi depends on the map size
};

// The numeric fields of template.json (flat names), of a zone file, of a connection, of an
// object rule and of a treasure band, with their bounds on a map of `map_size` tiles across.
std::vector<Bound> template_bounds(int map_size);
std::vector<Bound> zone_bounds(int map_size);
std::vector<Bound> connection_bounds();
std::vector<Bound> rule_bounds();
std::vector<Bound> band_bounds();
// A layout step's row or column, the components of the centre's corner offset.
Bound layout_step_bound();
Bound corner_offset_bound();

bool within(const Bound& b, double value);
// "(lo..hi)" with the bound's own form of numbers, and " on a 76-tile map" for a bound that
// depends on the size.
std::string range_text(const Bound& b, int map_size);

// The first field of `t` outside its bound, as a message: "zone 3: owned_towns=500 is out
// of range (0..4) on a 76-tile map"; nullopt when every field is within. Also refuses
// what generation cannot make of the numbers together: more towns or zones than the map
// takes, a centre zone asking for more than one town, a mirror template without portal pairs.
std::optional<std::string> first_violation(const template_::Template& t);
// ValueError with first_violation's message.
void check(const template_::Template& t);

// A way the template's zones and links cannot make a map that a player can play, whatever
// its numbers: region_mode "boxes" with a zone that has no box (it gets no cells), a round
// centre without a centre zone, a mirror template whose players are not 0 and 1 with one
// player zone of colour 0 on the surface (the copy on the second level is player 1's), and a
// part of a two-level map's level that holds no player zone and only one link to the other
// level (its gate leads nowhere). `zone` names the zone the message speaks of, if one.
struct ShapeFault {
    std::optional<domain::ZoneId> zone;
    std::string message;
};
std::vector<ShapeFault> shape_faults(const template_::Template& t);

}  // namespace brimsolt::domain::limits
