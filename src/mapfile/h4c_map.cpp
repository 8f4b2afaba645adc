/*
 * Loads a map file into an editable document and writes it back, keeping the bytes it does not
 * understand as they were. Loading reads the payload from the front through the events, then finds
 * the tiles by working back from the elevation bytes at the end, and last the object count between
 * the two. The object records are kept both as a list and as the original blob; the flags
 * _objects_dirty and _objects_exact decide which of them a save may use. The edits change the
 * fields in place, and build_payload checks them against each other before it joins the sections
 * in file order.
 */
#include "mapfile/h4c_map.hpp"

#include <algorithm>
#include <limits>

#include "core/paths.hpp"
#include "core/text.hpp"
#include "mapfile/h4c_gzip.hpp"
#include "mapfile/object_scanner.hpp"

namespace brimsolt::mapfile::h4c_map {

namespace os = object_scanner;
using h4c_stream::detail::_put_u16;
using namespace h4c_events;
using namespace h4c_scenario;
using namespace h4c_stream;
using namespace terrain_unpacker;
using h4c_gzip::gunzip;
using h4c_gzip::gzip;
using h4c_gzip::read_file_bytes;

namespace {

// Bound for the quick header test behind a candidate count. The split that follows uses the
// caller's own scan bound.
constexpr std::uint32_t COUNT_HEADER_MAX_COORD = 400;
// How far above the lowest start of the tiles other starts are looked at.
constexpr std::size_t TERRAIN_START_SPAN = 4096;
// Plausible counts whose records are checked against the terrain start; past them the
// first plausible count is taken, which keeps the search fast on crafted data.
constexpr int MAX_VERIFIED_COUNTS = 16;

Bytes concat(const std::vector<Bytes>& parts) {
    std::size_t total = 0;
    for (const auto& p : parts) total += p.size();
    Bytes out;
    out.reserve(total);
    for (const auto& p : parts) out += p;
    return out;
}

// The two bytes of a count field, made apart so that they can replace bytes in the middle of a
// block.
Bytes u16_bytes(std::int64_t v) {
    Bytes out;
    _put_u16(out, v);
    return out;
}

// Overwrites four bytes, lowest byte first: 300 becomes 2C 01 00 00. The caller makes sure that at
// + 4 lies within b.
void put_u32_at(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The count is stored in 16 bits, so a larger sum would be cut off and no longer match the records
// behind it.
std::int64_t checked_placed_count(std::int64_t count) {
    if (count > 0xFFFF) {
        throw core::FormatError("too many placed events: " + std::to_string(count) +
                                " (at most 65535)");
    }
    return count;
}

// The records of `blob` between the given ends.
std::vector<Bytes> slices(std::string_view blob, const std::vector<std::size_t>& ends) {
    // Each record begins where the one before it ended, so the ends must ascend: ends 5 and 9 give
    // bytes 0 to 4 and 5 to 8. Bytes behind the last end are not returned.
    std::vector<Bytes> out;
    out.reserve(ends.size());
    std::size_t p = 0;
    for (std::size_t e : ends) {
        out.emplace_back(blob.substr(p, e - p));
        p = e;
    }
    return out;
}

}  // namespace

H4CMap::H4CMap(const std::filesystem::path& path) {
    if (!path.empty()) load(path);
}

// Everything is built in the local m and moved into this document at the end, which is why an
// error on the way changes nothing here.
void H4CMap::load(const std::filesystem::path& path) {
    const std::string raw = read_file_bytes(path);
    H4CMap m;
    // A file shorter than the header gives a short header and an empty rest, which gunzip then
    // refuses.
    m.file_header = raw.substr(0, std::min(raw.size(), H4C_HEADER_SIZE));
    const std::string d =
        gunzip(std::string_view(raw).substr(std::min(raw.size(), H4C_HEADER_SIZE)));
    Stream s(d);
    m.scenario = parse_scenario_map(s);
    const std::size_t meta_end = s.pos;
    std::size_t events_end = meta_end;
    try {
        m.events = read_events(s);
        events_end = s.pos;
    } catch (const core::Error&) {
        // events_end is still meta_end here, so the bytes of the unread block become the front of
        // middle and are saved as they were.
        m.events.reset();
    }
    m.sub_version = m.scenario->scenario_version;
    m.geo.emplace(static_cast<int>(m.scenario->map_size), static_cast<int>(m.scenario->num_levels));
    // Needs geo, so it comes after the emplace above.
    const std::uint32_t bound = m.scan_max_coord();
    // When the tiles parse from more than one start, the lower ones may lie inside the last
    // object record, where the tail of the list can pass for a shorter list of its own. The
    // start behind the object list that begins first and whose records all read wins (the
    // lowest such start on a tie), else the lowest start.
    const auto starts = detail::_terrain_starts(d, *m.geo, m.sub_version, TERRAIN_START_SPAN);
    // There is at least one start, since _terrain_starts throws instead of returning an empty
    // list.
    std::size_t terrain_start = starts.front();
    std::optional<detail::ObjectCountFind> count;
    // With a single start there is nothing to choose, and the loop does not run.
    for (std::size_t i = 0; starts.size() > 1 && i < starts.size(); ++i) {
        try {
            auto c = detail::_find_object_count(d, events_end, starts[i], bound);
            // The starts ascend, so refusing an equal count position keeps the lowest start on a
            // tie. It also saves reading the records again.
            if (count && c.start >= count->start) continue;
            if (c.ends && os::every_record_reads(d.substr(0, starts[i]), c.start, *c.ends, bound)) {
                count = std::move(c);
                terrain_start = starts[i];
            }
        } catch (const core::FormatError&) {
        }
    }
    // No start was confirmed, or there was only one. Here a missing count is an error of the whole
    // load, not just of one candidate.
    if (!count) count = detail::_find_object_count(d, events_end, terrain_start, bound);
    auto found = detail::_terrain_at(d, *m.geo, m.sub_version, terrain_start);
    m.tiles = std::move(found.tiles);
    m.elevation = d.substr(found.terrain_end);
    m.num_objects = count->n;
    // Runs up to the first record, so the four count bytes are its last ones; build_payload relies
    // on that to write a new count.
    m.middle = d.substr(events_end, count->start - events_end);
    m.objects_blob = d.substr(count->start, found.terrain_start - count->start);
    if (count->ends) {
        // The ends are offsets in the payload and become offsets in the blob: with records from
        // 1000 on, an end of 1040 turns into 40.
        for (auto& e : *count->ends) e -= count->start;
        m.objects = slices(*m.objects_blob, *count->ends);
        m._objects_exact = true;
    } else {
        auto list = _parse_object_list(*m.objects_blob, static_cast<std::size_t>(count->n), bound);
        m.objects = std::move(list.records);
        m._objects_exact = list.exact;
    }
    // Bytes that no record covers are kept apart, so that build_payload can tell whether the list
    // still matches the blob.
    std::size_t covered = 0;
    for (const auto& o : m.objects) covered += o.size();
    m._objects_trailing = covered < m.objects_blob->size() ? m.objects_blob->substr(covered) : Bytes();
    m._objects_dirty = false;
    // The extra events belong to the document, not to the file, so they are carried over. This
    // stands last because it empties the old field, and a later error would lose them.
    m.placed_events_raw = std::move(placed_events_raw);
    *this = std::move(m);
}

// A map_size of 148 gives 152. Without geo there is no size to go by and the default holds.
std::uint32_t H4CMap::scan_max_coord() const {
    if (!geo) return os::DEFAULT_SCAN_MAX_COORD;
    return std::max<std::uint32_t>(os::DEFAULT_SCAN_MAX_COORD,
                                   static_cast<std::uint32_t>(geo->map_size) + 4);
}

namespace detail {

// Walks tile by tile from each candidate and notes for each position passed how many tiles lead
// from it to terrain_end. A later walk that meets a known position stops there and takes over its
// number. Example with n = 3 and terrain_end 133: a walk over 100, 111 and 122 reaches 133, so 122
// gets 1, 111 gets 2 and 100 gets 3, which makes 100 a start.
std::vector<std::size_t> _terrain_starts(std::string_view d, const MapGeometry& geo, std::int64_t sv,
                                         std::size_t span, std::size_t max_bytes_per_tile) {
    const std::string not_found = "terrain_start not found — check map_size / elevation size";
    const int svn = cad60_normalize(sv);
    const auto len = static_cast<std::int64_t>(d.size());
    const std::int64_t terrain_end = len - geo.elevation_size;
    const std::int64_t n = geo.total_tiles;
    // The lowest start worth trying is the one where each tile has the largest allowed size, or 0
    // when the payload is shorter than that.
    const std::int64_t lo = std::max<std::int64_t>(
        0, terrain_end - static_cast<std::int64_t>(max_bytes_per_tile) * n);
    // Every tile takes at least the bytes of a plain one: 11 from version 26 on, 9 before,
    // so the highest start leaves that much room for each.
    const auto shortest = static_cast<std::int64_t>(encode_tile(make_uniform_tile(), svn).size());
    const std::int64_t hi = terrain_end - shortest * n;
    if (terrain_end < 0 || hi < lo) throw core::FormatError(not_found);

    // steps[q - lo]: the number of tiles from q that end exactly at terrain_end, or INVALID
    // when that is impossible or more than n; UNKNOWN until worked out.
    constexpr std::int32_t UNKNOWN = -2;
    constexpr std::int32_t INVALID = -1;
    // One slot for each position below terrain_end. The walk tests for terrain_end and beyond
    // before it looks up a slot, so the index stays in range.
    std::vector<std::int32_t> steps(static_cast<std::size_t>(terrain_end - lo), UNKNOWN);
    std::vector<std::int64_t> path;
    std::vector<std::size_t> starts;
    for (std::int64_t start = lo; start <= hi; ++start) {
        // The span counts from the first start found, not from lo. With a span of 0 the search
        // ends right behind the lowest start.
        if (!starts.empty() && static_cast<std::size_t>(start) > starts.front() + span) break;
        // The position stays UNKNOWN, which does no harm: a walk that lands on it makes the same
        // test and marks it.
        if (start < len && static_cast<unsigned char>(d[start]) >= NUM_TERRAINS) continue;
        path.clear();
        std::int64_t q = start;
        std::int64_t base;
        while (true) {
            if (q == terrain_end) {
                base = 0;
                break;
            }
            // The last tile ran into the elevation bytes, so no position on this path can be a
            // start.
            if (q > terrain_end) {
                base = INVALID;
                break;
            }
            const std::int32_t known = steps[static_cast<std::size_t>(q - lo)];
            if (known != UNKNOWN) {
                base = known;
                break;
            }
            path.push_back(q);
            // A tile whose first byte is no terrain id cannot parse: skip the parser's error.
            if (q >= len || static_cast<unsigned char>(d[q]) >= NUM_TERRAINS) {
                base = INVALID;
                break;
            }
            TerrainStream ts(d, static_cast<std::size_t>(q));
            if (!tile_fits(ts, svn)) {
                base = INVALID;
                break;
            }
            q = static_cast<std::int64_t>(ts.p);
        }
        // Goes back from the end of the walk, as each position has one tile more than the one
        // behind it. A number above n turns INVALID and stays so for the positions in front, since
        // they could only have more.
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if (base != INVALID) base = base + 1 > n ? INVALID : base + 1;
            steps[static_cast<std::size_t>(*it - lo)] = static_cast<std::int32_t>(base);
        }
        // start equals terrain_end only when n is 0, and steps has no slot for that position.
        const std::int32_t got = start == terrain_end ? 0 : steps[static_cast<std::size_t>(start - lo)];
        if (got == n) starts.push_back(static_cast<std::size_t>(start));
    }
    if (starts.empty()) throw core::FormatError(not_found);
    return starts;
}

// Reads the given number of tiles without checking that they end at terrain_end. The start must
// therefore come from _terrain_starts, which has established that.
TerrainFind _terrain_at(std::string_view d, const MapGeometry& geo, std::int64_t sv, std::size_t start) {
    const int svn = cad60_normalize(sv);
    TerrainFind out;
    out.terrain_start = start;
    out.terrain_end = d.size() - static_cast<std::size_t>(geo.elevation_size);
    out.tiles.reserve(static_cast<std::size_t>(geo.total_tiles));
    TerrainStream ts(d, start);
    for (std::int64_t i = 0; i < geo.total_tiles; ++i) out.tiles.push_back(parse_tile(ts, svn));
    return out;
}

TerrainFind _find_terrain_start(std::string_view d, const MapGeometry& geo, std::int64_t sv,
                                std::size_t max_bytes_per_tile) {
    return _terrain_at(d, geo, sv, _terrain_starts(d, geo, sv, 0, max_bytes_per_tile).front());
}


std::size_t _events_region_end(std::string_view middle) {
    // The length 8 is given because a view made from the literal alone would stop at its first
    // zero byte and be empty.
    if (middle.size() >= 8 && middle.substr(0, 8) == std::string_view("\0\0\0\0\0\0\0\0", 8)) {
        return 8;
    }
    return middle.size() >= 4 ? middle.size() - 4 : 0;
}

// Tries each byte position as a count, since the count has no fixed alignment. A cheap look at the
// value and at the header behind it comes first, and only what passes is split into records, which
// is the costly part.
ObjectCountFind _find_object_count(std::string_view d, std::size_t lo, std::size_t terrain_start,
                                   std::uint32_t scan_max_coord) {
    std::optional<ObjectCountFind> first;
    int verified = 0;
    // Cut off at the tiles, so that tile bytes that look like a record header are not taken for
    // one.
    const std::string_view region = d.substr(0, std::min(terrain_start, d.size()));
    // Every candidate's split searches the same bytes for record ends: find headers once.
    const os::HeaderIndex index(region, scan_max_coord);
    for (std::size_t p = lo; p + 4 <= terrain_start; ++p) {
        const std::int64_t n = os::u32(d, p);
        // Zero is common in the bytes before the count, so it is accepted only where the tiles
        // follow directly. The empty list of ends marks it as verified.
        if (n == 0 && p + 4 == terrain_start) return {0, p + 4, std::vector<std::size_t>{}};
        if (n < 1 || n > os::MAX_OBJECT_COUNT || !os::looks_like_header(d, p + 4, COUNT_HEADER_MAX_COORD)) {
            continue;
        }
        // Kept for the case that no candidate splits; without ends, so that the caller can see it
        // is unverified.
        if (!first) first = ObjectCountFind{n, p + 4, std::nullopt};
        // Sixteen splits have failed by now, so one more plausible count ends the search and the
        // first one is returned.
        if (verified == MAX_VERIFIED_COUNTS) break;
        ++verified;
        if (auto ends = os::split_records(index, p + 4, static_cast<std::size_t>(n), true)) {
            return {n, p + 4, std::move(ends)};
        }
    }
    if (first) return *first;
    throw core::FormatError("num_objects field not found");
}

}  // namespace detail

// The same search with the record ends dropped, for callers that need only the count and its
// position.
std::pair<std::int64_t, std::size_t> H4CMap::_find_num_objects(std::string_view d, std::size_t lo,
                                                               std::size_t terrain_start,
                                                               std::uint32_t scan_max_coord) {
    const auto found = detail::_find_object_count(d, lo, terrain_start, scan_max_coord);
    return {found.n, found.start};
}

// First looks for n records that fill the blob to its last byte. Failing that, it returns what a
// forward scan finds, which may be fewer than n records, and reports the list as not exact.
H4CMap::ObjectList H4CMap::_parse_object_list(std::string_view blob, std::size_t n, std::uint32_t scan_max_coord) {
    const os::HeaderIndex index(blob, scan_max_coord);
    if (auto ends = os::split_records(index, 0, n, true)) return {slices(blob, *ends), true};
    // No split of n records fills the blob: the records as the forward search's walk reads
    // them, the last one, when its end was searched for, running up to the tiles.
    auto entries = os::scan_objects(blob, 0, n, scan_max_coord).first;
    // Only a complete list is stretched to the end: with fewer records than n, the last one found
    // is not the last of the map.
    if (n > 0 && entries.size() == n) {
        auto& last = entries.back();
        if ((last.army && !last.layout) || last.error || last.unknown_body) last.end = blob.size();
    }
    std::vector<std::size_t> ends;
    for (const auto& e : entries) ends.push_back(e.end);
    return {slices(blob, ends), false};
}

// Works on copies of the events and of middle, so the document stays as it is and can be saved
// again. The order of the parts at the end is the file's order, which load depends on.
Bytes H4CMap::build_payload() const {
    if (!scenario) throw core::ValueError("map document has no scenario");
    Bytes meta = serialize_scenario_map(*scenario);
    Bytes ev = events ? serialize_events(*events) : Bytes();
    Bytes mid = middle;
    if (!placed_events_raw.empty()) {
        const Bytes raw = concat(placed_events_raw);
        const auto k = static_cast<std::int64_t>(placed_events_raw.size());
        if (events) {
            // The placed list is the last list of the block: its count stands just in front
            // of the block's own placed events.
            EventsBlock head = *events;
            head.placed.clear();
            // Without placed events the block ends in their two-byte count, which gives its offset
            // in the full block too. If the shortened block has 40 bytes, the count is at 38; with
            // 2 events of its own and 3 extra ones, 5 is written there and the extra records go to
            // the end.
            const std::size_t count_at = serialize_events(head).size() - 2;
            const Bytes count =
                u16_bytes(checked_placed_count(static_cast<std::int64_t>(events->placed.size()) + k));
            ev.replace(count_at, 2, count);
            ev += raw;
        } else if (detail::_events_region_end(mid) == 8) {
            const std::int64_t c = checked_placed_count(os::u16(mid, 6) + k);
            mid = mid.substr(0, 6) + u16_bytes(c) + raw + mid.substr(8);
        } else {
            // The place of the placed list inside an unread block is not known, so the save is
            // refused rather than dropping the events.
            throw core::FormatError(
                "cannot add placed events: the events block of this map was not read");
        }
    }
    // Loading finds the tiles by their exact number and by the size of the elevation part, both
    // derived from the map size. A file with other amounts could not be located again.
    if (geo) {
        if (static_cast<std::int64_t>(tiles.size()) != geo->total_tiles) {
            throw core::FormatError("map has " + std::to_string(tiles.size()) +
                                    " tile records, its size needs " +
                                    std::to_string(geo->total_tiles));
        }
        if (static_cast<std::int64_t>(elevation.size()) != geo->elevation_size) {
            throw core::FormatError("map has " + std::to_string(elevation.size()) +
                                    " elevation bytes, its size needs " +
                                    std::to_string(geo->elevation_size));
        }
    }
    const Bytes terrain = encode_terrain_section(tiles, sub_version);

    const Bytes* obj_bytes = nullptr;
    Bytes joined;
    std::int64_t count = num_objects;
    // An unchanged list is written from the original bytes, including those that belong to no
    // record, and with the count from loading.
    if (!_objects_dirty && objects_blob) {
        obj_bytes = &*objects_blob;
    } else {
        joined = concat(objects);
        // A list marked as changed may still hold the loaded bytes, for instance after a record
        // was added and taken out again. The original bytes and count then apply, so such a
        // document can be saved even when its list is not exact.
        if (objects_blob && joined.size() + _objects_trailing.size() == objects_blob->size() &&
            std::string_view(*objects_blob).substr(0, joined.size()) == joined &&
            std::string_view(*objects_blob).substr(joined.size()) == _objects_trailing) {
            obj_bytes = &*objects_blob;
        } else {
            // The list has really changed, but its records do not match the count, so no correct
            // new count can be given.
            if (!_objects_exact) throw core::FormatError(_unsplit_message());
            obj_bytes = &joined;
            count = static_cast<std::int64_t>(objects.size());
        }
    }
    // num_objects is a public signed field, so its value is checked before it is narrowed to the
    // 32 bits of the file.
    if (count < 0 || count > 0xFFFFFFFFLL) {
        throw core::FormatError("object count out of range: " + std::to_string(count));
    }
    // Addressed from the end, because extra placed events inserted above shift the count's offset
    // from the front.
    if (mid.size() >= 4) put_u32_at(mid, mid.size() - 4, static_cast<std::uint32_t>(count));

    Bytes out;
    out.reserve(meta.size() + ev.size() + mid.size() + obj_bytes->size() + terrain.size() +
                elevation.size());
    out += meta;
    out += ev;
    out += mid;
    out += *obj_bytes;
    out += terrain;
    out += elevation;
    return out;
}

// The fixed time stamp keeps the moment of saving out of the file's bytes.
Bytes H4CMap::to_bytes() const {
    if (!file_header) throw core::ValueError("map document has no file header");
    return *file_header + gzip(build_payload(), 0);
}

std::size_t H4CMap::save(const std::filesystem::path& path) const {
    // The bytes are complete before the disk is touched, so contents that build_payload refuses
    // never reach the file.
    const Bytes bytes = to_bytes();
    core::write_file_atomic(path, bytes);
    return bytes.size();
}

// The object number is num_objects, the count from loading: it does not follow add_object or
// clear_objects. The number of tiles is taken from the list itself.
std::string H4CMap::repr() const {
    return "<H4CMap " + core::quote(scenario ? scenario->name : std::string()) + " " +
           (geo ? geo->size_name() : std::string("?")) +
           " levels=" + std::to_string(scenario ? scenario->num_levels : 0) +
           " objects=" + std::to_string(num_objects) + " tiles=" + std::to_string(tiles.size()) +
           ">";
}

// Edits.

Bytes H4CMap::set_object_xy(std::string_view blob, std::int64_t row, std::int64_t col,
                            std::optional<std::int64_t> level) {
    // Tests the wide signed value before narrowing it; otherwise -1 would be stored as 4294967295.
    auto check = [](std::int64_t v) {
        if (v < 0 || v > 0xFFFFFFFFLL) {
            throw core::ValueError("object coordinate out of range: " + std::to_string(v));
        }
        return static_cast<std::uint32_t>(v);
    };
    const std::uint32_t r = check(row), c = check(col);
    const std::optional<std::uint32_t> l = level ? std::optional(check(*level)) : std::nullopt;
    // Row, column and level are four bytes each, at offsets 0, 4 and 8. A record without room for
    // the level is accepted when none is given.
    const std::size_t need = l ? 12 : 8;
    if (blob.size() < need) {
        throw core::ValueError("object record too short: " + std::to_string(blob.size()) +
                               " bytes");
    }
    Bytes out(blob);
    put_u32_at(out, 0, r);
    put_u32_at(out, 4, c);
    if (l) put_u32_at(out, 8, *l);
    return out;
}

std::string H4CMap::_unsplit_message() const {
    return "the objects of this map cannot be changed: its object list did not split into the " +
           std::to_string(num_objects) + " records of its count";
}

// Setting _objects_exact lifts the ban on changes: the records that did not match the count are
// gone, and build_payload will count the new list itself.
void H4CMap::clear_objects() {
    objects.clear();
    _objects_dirty = true;
    _objects_exact = true;
}

void H4CMap::add_object(Bytes blob) {
    // Refused already here, not just on saving, so that the list stays as it was loaded.
    if (!_objects_exact) throw core::FormatError(_unsplit_message());
    objects.push_back(std::move(blob));
    _objects_dirty = true;
}

void H4CMap::place_object(std::string_view template_blob, std::int64_t row, std::int64_t col,
                          std::int64_t level) {
    // Tested before the coordinates, so a document that cannot change reports that reason first.
    // An error from set_object_xy also comes before the list is touched.
    if (!_objects_exact) throw core::FormatError(_unsplit_message());
    Bytes rec = set_object_xy(template_blob, row, col, level);
    objects.push_back(std::move(rec));
    _objects_dirty = true;
}

// Each filter given must match, and without filters the result is the whole list, armies included.
// The records are copies, so changing them does not change the document.
std::vector<Bytes> H4CMap::find_objects(const std::optional<std::string>& type_name,
                                        const std::optional<std::string>& name) const {
    std::vector<Bytes> out;
    for (const Bytes& rec : objects) {
        // Armies and records whose base does not read have no name and no type.
        std::optional<os::Base> base;
        // The size test comes first because record_header throws on a record shorter than its
        // header.
        if (rec.size() >= os::RECORD_HEADER_SIZE && os::record_header(rec).flag != 1)
            base = os::parse_flag0_base(rec, os::RECORD_HEADER_SIZE);
        if (name && (!base || base->name != *name)) continue;
        // The type name is the first entry of the base's names; a base without names matches no
        // type.
        if (type_name && (!base || base->names.empty() || base->names[0] != *type_name)) continue;
        out.push_back(rec);
    }
    return out;
}

// Replaces the whole tile record, so nothing of the old tile remains. The index is also tested
// against tiles, a public list that may be shorter than geo expects.
bool H4CMap::set_terrain(std::int64_t row, std::int64_t col, int terrain_id, int variant,
                         int level) {
    if (!geo) return false;
    auto idx = geo->tile_index(row, col, level);
    if (!idx || *idx < 0 || static_cast<std::size_t>(*idx) >= tiles.size()) return false;
    tiles[static_cast<std::size_t>(*idx)] = make_uniform_tile(terrain_id, variant);
    return true;
}

// Covers the tiles of both levels, as they stand in one list. A document without tiles stays
// without.
void H4CMap::fill_terrain(int terrain_id, int variant) {
    for (auto& t : tiles) t = make_uniform_tile(terrain_id, variant);
}

// Without a scenario there is no name to set, and the call does nothing.
void H4CMap::rename(std::string name) {
    if (scenario) scenario->name = std::move(name);
}

}  // namespace brimsolt::mapfile::h4c_map
