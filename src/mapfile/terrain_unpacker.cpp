/*
 * Reads and writes terrain tile records, whose length depends on a format level and on two counts
 * inside each record. cad60_normalize turns a sub-version into the level n, and reader, size
 * calculation, check and writer must all branch on n in the same way. Parsing goes through one
 * TileReader, which notes a fault instead of throwing; parse_tile turns that fault into an
 * exception, while try_parse_tile and tile_fits only report failure. Encoding checks a record
 * first and then writes it into space sized beforehand. The diagnostic report at the end searches
 * for the start of the terrain by trial decoding and tests it by encoding the tiles again.
 */
#include "mapfile/terrain_unpacker.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>

#include "core/errors.hpp"
#include "mapfile/h4c_gzip.hpp"
#include "mapfile/h4c_stream.hpp"
#include "mapfile/object_scanner.hpp"

namespace brimsolt::mapfile::terrain_unpacker {

namespace {

std::string at(std::size_t pos) { return "@" + std::to_string(pos) + ": "; }

// Gives texts such as "@17: road_kind=4 >= 4". The values come from unsigned bytes, so only the
// upper bound can be broken.
[[noreturn]] void out_of_range(std::size_t pos, const char* field, std::int64_t value,
                               const std::string& bound) {
    throw TileFieldError(at(pos) + field + "=" + std::to_string(value) + " >= " + bound);
}

// Adds the terrain to the bound, since the limit of a variant differs by terrain and the number
// alone would not explain it.
[[noreturn]] void bad_variant(std::size_t pos, const char* field, std::int64_t value,
                              int terrain) {
    out_of_range(pos, field, value,
                 std::to_string(VARIANT_TABLE[terrain]) + " for terrain=" + std::to_string(terrain));
}

// Kept out of line and marked cold so that building the message does not weigh on the checks,
// which run for each field of each tile.
[[noreturn, gnu::cold, gnu::noinline]] void too_wide(const char* field, std::int64_t value, int bytes,
                                                    std::int64_t top) {
    throw core::FormatError(std::string(field) + "=" + std::to_string(value) + " does not fit in " +
                            std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " (0.." +
                            std::to_string(top) + ")");
}

[[noreturn, gnu::cold, gnu::noinline]] void miscounted(const char* field, int count, std::size_t entries,
                                                      const char* what) {
    throw core::FormatError(std::string(field) + "=" + std::to_string(count) + " but the tile has " +
                            std::to_string(entries) + " " + what);
}

// Checks that `value` fits an unsigned field of `bytes` bytes before anything is written.
inline void check_width(const char* field, std::int64_t value, int bytes) {
    // The shift is done in 64 bits because four bytes need a shift by 32. The tops are 255, 65535
    // and 4294967295 for one, two and four bytes.
    const std::int64_t top = (std::int64_t{1} << (8 * bytes)) - 1;
    if (value < 0 || value > top) too_wide(field, value, bytes, top);
}

inline void check_count(const char* field, int count, std::size_t entries, const char* what) {
    // The width test also rules out a negative count, so the cast below keeps its value. A tile
    // can thus hold at most 255 entries of either kind.
    check_width(field, count, 1);
    if (static_cast<std::size_t>(count) != entries) miscounted(field, count, entries, what);
}

// Tests only that values fit their fields and that counts match their lists; the terrain and
// variant bounds are the reader's business. Fields that level n does not write are not looked at.
void check_tile(const TileRecord& t, int n) {
    check_width("base_terrain", t.base_terrain, 1);
    check_width("variant", t.variant, 1);
    check_width("road_kind", t.road_kind, 1);
    if (n >= 1) {
        check_width("mountain_kind", t.mountain_kind, 1);
        check_width("has_road", t.has_road, 1);
    }
    if (n >= 4) {
        check_width("cave_data", t.cave_data, 4);
    } else if (n == 3) {
        check_width("cave_data", t.cave_data, 2);
    }
    // The writer puts out num_deltas but loops over the list, so a difference between the two
    // would shift everything a reader takes after it.
    check_count("num_deltas", t.num_deltas, t.deltas.size(), "deltas");
    for (const DeltaEntry& d : t.deltas) {
        check_width("delta_terrain", d.delta_terrain, 1);
        check_width("delta_variant", d.delta_variant, 1);
        check_width("df_a", d.df_a, 2);
        check_width("df_b", d.df_b, 1);
    }
    check_count("num_intersections", t.num_intersections, t.intersections.size(), "intersections");
    for (const IntersectionEntry& e : t.intersections) {
        check_width("inter_kind", e.inter_kind, 1);
        check_width("ia", e.ia, 2);
        check_width("ib", e.ib, 1);
    }
}

// Writes the low `bytes` bytes of `value` at `at`, least significant first; returns their end.
char* put(char* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *at++ = static_cast<char>((value >> (8 * i)) & 0xFF);
    return at;
}

// Length of the record's bytes at level n.
std::size_t encoded_size(const TileRecord& t, int n) {
    // The five bytes are base_terrain, variant, road_kind and the two counts. At level 4 with two
    // deltas and one intersection the sum is 5 + 2 + 4 + 10 + 4 = 25.
    std::size_t size = 5;
    if (n >= 1) size += 2;
    if (n >= 4) {
        size += 4;
    } else if (n == 3) {
        size += 2;
    }
    return size + 5 * t.deltas.size() + 4 * t.intersections.size();
}

}  // namespace

void TerrainStream::need(std::size_t n) const {
    // The offset may lie beyond the buffer, since the start is given by the caller; the remainder
    // is then 0 instead of a wrapped huge number.
    const std::size_t left = p < b.size() ? b.size() - p : 0;
    if (n > left) {
        throw h4c_stream::EndOfDataError(h4c_stream::end_of_data_message(n, p, left));
    }
}

std::uint32_t TerrainStream::u8() {
    need(1);
    // Going through unsigned char keeps 0xff at 255; a signed char would be sign-extended.
    return static_cast<unsigned char>(b[p++]);
}

std::uint32_t TerrainStream::u16() {
    need(2);
    const auto* q = reinterpret_cast<const unsigned char*>(b.data() + p);
    p += 2;
    // Joining single bytes gives the same number whatever the machine's byte order, and needs no
    // alignment.
    return std::uint32_t{q[0]} | (std::uint32_t{q[1]} << 8);
}

std::uint32_t TerrainStream::u32() {
    need(4);
    const auto* q = reinterpret_cast<const unsigned char*>(b.data() + p);
    p += 4;
    return std::uint32_t{q[0]} | (std::uint32_t{q[1]} << 8) | (std::uint32_t{q[2]} << 16) |
           (std::uint32_t{q[3]} << 24);
}

// The thresholds are exclusive: up to 5 gives level 0, 6 and 7 give 1, 8 to 18 give 2, 19 to 25
// give 3, and 26 upwards gives 4. Levels 1 and 2 are read and written alike here; level 3 adds two
// bytes of cave_data and level 4 makes them four.
int cad60_normalize(std::int64_t sub_version) {
    if (sub_version > 25) return 4;
    if (sub_version > 18) return 3;
    if (sub_version > 7) return 2;
    if (sub_version > 5) return 1;
    return 0;
}

namespace {

// Why a record did not read: a field out of its range (offset of the offending byte, the
// field, its value and the bound, or for a variant the terrain whose table gave the bound),
// or the end of the buffer inside the record (bytes wanted at the reader's offset).
struct TileFault {
    // Tells which members count: `field`, `value`, `bound` and `terrain` for a field fault, `want`
    // and `left` for the end of the data. `pos` serves both.
    enum class Kind { none, field, end_of_data } kind = Kind::none;
    std::size_t pos = 0;
    // Points at a string literal of the reader, so nothing has to be freed or kept alive.
    const char* field = nullptr;
    std::int64_t value = 0;
    int bound = 0;
    // Stays -1 except for a variant fault; raise picks the wording by it.
    int terrain = -1;
    std::size_t want = 0;
    std::size_t left = 0;
};

// The one reading of a tile record behind parse_tile, try_parse_tile and tile_fits. Stores
// the fields into *t when t is given. On a fault the reader's offset is where parse_tile
// leaves it: just past an offending byte, unchanged by a read past the end.
class TileReader {
public:
    // Keeps references only, so the stream and the fault must outlive the reader.
    TileReader(TerrainStream& s, TileFault& f) : s_(s), f_(f) {}

    bool read(int n, TileRecord* t) {
        const std::size_t start = s_.p;
        std::uint32_t v = 0;
        // The read must come first in each of these conditions: it fills v and moves the offset
        // that a range fault is counted back from.
        if (!get(1, v) || !below(v, NUM_TERRAINS, "base_terrain")) return false;
        const int terrain = static_cast<int>(v);
        if (t) t->base_terrain = terrain;
        // The terrain has passed its own bound by now, which is what allows it to index
        // VARIANT_TABLE.
        if (!get(1, v) || !variant_ok(v, terrain, "variant")) return false;
        if (t) t->variant = static_cast<int>(v);
        if (!get(1, v) || !below(v, 4, "road_kind")) return false;
        if (t) t->road_kind = static_cast<int>(v);

        if (n >= 1) {
            if (!get(1, v) || !below(v, 3, "mountain_kind")) return false;
            if (t) t->mountain_kind = static_cast<int>(v);
            // Unlike its neighbours this byte has no bound; whatever value it holds is kept.
            if (!get(1, v)) return false;
            if (t) t->has_road = static_cast<int>(v);
        }
        if (n >= 3) {
            if (!get(n >= 4 ? 4 : 2, v)) return false;
            if (t) t->cave_data = v;
        } else if (t) {
            // Marks that the record had no such field, which a stored value of zero could not tell
            // apart.
            t->cave_data = CAVE_DATA_ABSENT;
        }

        if (!get(1, v)) return false;
        const int num_deltas = static_cast<int>(v);
        if (t) {
            t->num_deltas = num_deltas;
            // The count is a single byte, so a damaged record can ask for no more than 255 entries
            // here.
            t->deltas.reserve(static_cast<std::size_t>(num_deltas));
        }
        for (int i = 0; i < num_deltas; ++i) {
            DeltaEntry d;
            if (!get(1, v) || !below(v, NUM_TERRAINS, "delta_terrain")) return false;
            d.delta_terrain = static_cast<int>(v);
            // The bound comes from the terrain of this delta, not from the tile's base terrain.
            if (!get(1, v) || !variant_ok(v, d.delta_terrain, "delta_variant")) return false;
            d.delta_variant = static_cast<int>(v);
            if (!get(2, v)) return false;
            d.df_a = static_cast<int>(v);
            if (!get(1, v)) return false;
            d.df_b = static_cast<int>(v);
            if (t) t->deltas.push_back(d);
        }

        if (!get(1, v)) return false;
        const int num_intersections = static_cast<int>(v);
        if (t) {
            t->num_intersections = num_intersections;
            t->intersections.reserve(static_cast<std::size_t>(num_intersections));
        }
        for (int i = 0; i < num_intersections; ++i) {
            IntersectionEntry e;
            if (!get(1, v) || !below(v, 4, "inter_kind")) return false;
            e.inter_kind = static_cast<int>(v);
            if (!get(2, v)) return false;
            e.ia = static_cast<int>(v);
            if (!get(1, v)) return false;
            e.ib = static_cast<int>(v);
            if (t) t->intersections.push_back(e);
        }

        // Set only once the whole record has been read, so a tile with a position is a complete
        // one. It holds start, end and length.
        if (t) t->position = TilePosition{start, s_.p, s_.p - start};
        return true;
    }

private:
    // Reads a little-endian number of `bytes` bytes, or records the end of the data.
    bool get(std::size_t bytes, std::uint32_t& v) {
        // The same guard as in TerrainStream::need, but the shortage is noted rather than thrown
        // and the offset stays put.
        const std::size_t left = s_.p < s_.b.size() ? s_.b.size() - s_.p : 0;
        if (bytes > left) {
            f_.kind = TileFault::Kind::end_of_data;
            f_.pos = s_.p;
            f_.want = bytes;
            f_.left = left;
            return false;
        }
        const auto* q = reinterpret_cast<const unsigned char*>(s_.b.data() + s_.p);
        v = 0;
        for (std::size_t i = 0; i < bytes; ++i) v |= std::uint32_t{q[i]} << (8 * i);
        s_.p += bytes;
        return true;
    }

    bool below(std::uint32_t v, int bound, const char* field) {
        if (v < static_cast<std::uint32_t>(bound)) return true;
        // The offset already stands behind the byte just read, so the offending one is at p - 1.
        // This holds only for one-byte fields, which are the only ones checked this way.
        f_ = TileFault{TileFault::Kind::field, s_.p - 1, field, v, bound, -1, 0, 0};
        return false;
    }

    bool variant_ok(std::uint32_t v, int terrain, const char* field) {
        const int bound = VARIANT_TABLE[static_cast<std::size_t>(terrain)];
        if (v < static_cast<std::uint32_t>(bound)) return true;
        f_ = TileFault{TileFault::Kind::field, s_.p - 1, field, v, bound, terrain, 0, 0};
        return false;
    }

    TerrainStream& s_;
    TileFault& f_;
};

// Must be called only after a failed read, as an untouched fault has no field name to print. The
// end of the data is handled first because it leaves `field` and `terrain` at their defaults.
[[noreturn]] void raise(const TileFault& f) {
    if (f.kind == TileFault::Kind::end_of_data) {
        throw h4c_stream::EndOfDataError(h4c_stream::end_of_data_message(f.want, f.pos, f.left));
    }
    if (f.terrain >= 0) bad_variant(f.pos, f.field, f.value, f.terrain);
    out_of_range(f.pos, f.field, f.value, std::to_string(f.bound));
}

}  // namespace

TileRecord parse_tile(TerrainStream& s, int n) {
    TileRecord t;
    TileFault f;
    if (!TileReader(s, f).read(n, &t)) raise(f);
    return t;
}

// Returns none without the cost of an exception. The fields read before the fault remain consumed,
// so a caller that wants to try again must put s.p back itself.
std::optional<TileRecord> try_parse_tile(TerrainStream& s, int n) {
    TileRecord t;
    TileFault f;
    if (!TileReader(s, f).read(n, &t)) return std::nullopt;
    return t;
}

// On success the offset stands behind the record, so repeated calls can skip from tile to tile
// without storing any.
bool tile_fits(TerrainStream& s, int n) {
    TileFault f;
    return TileReader(s, f).read(n, nullptr);
}

namespace {

// Writes the checked record's bytes at `at`, which has room for encoded_size(t, n) of them;
// returns their end.
char* write_tile(char* at, const TileRecord& t, int n) {
    // There is no bounds check in here: the branches on n must match encoded_size exactly, or the
    // writing would run past the space provided.
    at = put(at, static_cast<std::uint64_t>(t.base_terrain), 1);
    at = put(at, static_cast<std::uint64_t>(t.variant), 1);
    at = put(at, static_cast<std::uint64_t>(t.road_kind), 1);
    if (n >= 1) {
        at = put(at, static_cast<std::uint64_t>(t.mountain_kind), 1);
        at = put(at, static_cast<std::uint64_t>(t.has_road), 1);
    }
    if (n >= 4) {
        at = put(at, static_cast<std::uint64_t>(t.cave_data), 4);
    } else if (n == 3) {
        at = put(at, static_cast<std::uint64_t>(t.cave_data), 2);
    }
    at = put(at, static_cast<std::uint64_t>(t.num_deltas), 1);
    for (const DeltaEntry& d : t.deltas) {
        at = put(at, static_cast<std::uint64_t>(d.delta_terrain), 1);
        at = put(at, static_cast<std::uint64_t>(d.delta_variant), 1);
        at = put(at, static_cast<std::uint64_t>(d.df_a), 2);
        at = put(at, static_cast<std::uint64_t>(d.df_b), 1);
    }
    at = put(at, static_cast<std::uint64_t>(t.num_intersections), 1);
    for (const IntersectionEntry& e : t.intersections) {
        at = put(at, static_cast<std::uint64_t>(e.inter_kind), 1);
        at = put(at, static_cast<std::uint64_t>(e.ia), 2);
        at = put(at, static_cast<std::uint64_t>(e.ib), 1);
    }
    return at;
}

}  // namespace

void append_tile(std::string& out, const TileRecord& t, int n) {
    // The check comes before the resize, so a refused record leaves `out` as it was.
    check_tile(t, n);
    const std::size_t from = out.size();
    out.resize(from + encoded_size(t, n));
    // The address is taken after the resize, which may have moved the buffer.
    write_tile(out.data() + from, t, n);
}

std::string encode_tile(const TileRecord& t, int n) {
    std::string out;
    append_tile(out, t, n);
    return out;
}

TileRecord make_uniform_tile(int base_terrain, int variant) {
    TileRecord t;
    t.base_terrain = base_terrain;
    t.variant = variant;
    return t;
}

void make_uniform(TileRecord& t, int base_terrain, int variant) {
    // Every field of TileRecord, as make_uniform_tile leaves it.
    t.base_terrain = base_terrain;
    t.variant = variant;
    t.road_kind = 0;
    t.mountain_kind = 0;
    t.has_road = 0;
    t.cave_data = 0;
    t.num_deltas = 0;
    // Clearing keeps the memory of the lists, which pays when one record is refilled many times.
    // List and count must be reset together, or check_count would refuse the tile.
    t.deltas.clear();
    t.num_intersections = 0;
    t.intersections.clear();
    t.position.reset();
}

TerrainSection parse_terrain_section(std::string_view d, std::size_t start, std::size_t end,
                                     std::int64_t sub_version) {
    const int n = cad60_normalize(sub_version);
    TerrainStream s(d, start);
    TerrainSection result;
    // The end is tested only between tiles, so the last one may run past it; callers that need an
    // exact fit compare end_pos with their end.
    while (s.p < end) {
        try {
            result.tiles.push_back(parse_tile(s, n));
        } catch (const TileFieldError& e) {
            // The tiles read so far are kept. The offset then stands just past the offending byte,
            // so end_pos lies inside the failed tile and not at its start.
            result.error = e.what();
            break;
        }
    }
    result.end_pos = s.p;
    return result;
}

std::string encode_terrain_section(std::span<const TileRecord> tiles, std::int64_t sub_version) {
    const int n = cad60_normalize(sub_version);
    std::size_t total = 0;
    // Sizes depend only on the level and the lengths of the lists, so they can be summed before
    // the tiles are checked, and the output is allocated once.
    for (const TileRecord& t : tiles) total += encoded_size(t, n);
    std::string out(total, '\0');
    char* at = out.data();
    for (const TileRecord& t : tiles) {
        // Each tile is checked just before it is written; if one is refused, the exception
        // discards the partly filled string.
        check_tile(t, n);
        at = write_tile(at, t, n);
    }
    return out;
}

namespace {

// One decoding attempt of the tool's start search.
struct Attempt {
    // Distance from the end of the object list, while `start` is the absolute position in the
    // payload.
    std::int64_t offset = 0;
    std::int64_t start = 0;
    std::size_t tiles = 0;
    std::int64_t end_pos = 0;
    std::optional<std::string> err;
};

// A plus sign is added from zero upwards: "+0", "+7", "-3".
std::string signed_text(std::int64_t v) { return (v >= 0 ? "+" : "") + std::to_string(v); }

// Bytes [from, to) of `b` as lower-case hex pairs joined by blanks, cut at both ends of `b`.
std::string hex_run(std::string_view b, std::int64_t from, std::int64_t to) {
    // Clamping lets callers ask for context near either end without checks of their own; a range
    // that becomes empty gives an empty text.
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, static_cast<std::int64_t>(b.size()));
    std::string out;
    char pair[3];
    for (std::int64_t i = from; i < to; ++i) {
        // Without the cast a negative char would be widened to an int and print as ffffff..
        // instead of two digits.
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(b[static_cast<std::size_t>(i)]));
        if (!out.empty()) out += ' ';
        out += pair;
    }
    return out;
}

std::string byte_text(unsigned char c) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", c);
    return pair;
}

// A section read that ends at `end` (a negative end reads nothing).
TerrainSection decode(std::string_view payload, std::int64_t start, std::int64_t end) {
    // A negative end is raised to 0 before the cast, as it would otherwise become a huge offset
    // and the read would not stop there.
    return parse_terrain_section(payload, static_cast<std::size_t>(start),
                                 static_cast<std::size_t>(std::max<std::int64_t>(end, 0)),
                                 TOOL_SUB_VERSION);
}

}  // namespace

// Works in stages: try the starts near objects_end, choose one, read the section again from there,
// print statistics, and compare the tiles encoded again with the original bytes.
void report_terrain_section(std::string_view payload, std::int64_t objects_end, std::ostream& out) {
    const auto length = static_cast<std::int64_t>(payload.size());
    // Kept signed, because a payload shorter than the elevation block makes it negative; decode
    // then reads nothing.
    const std::int64_t expected_end = length - TOOL_ELEVATION_SIZE_S;

    out << "\nExpected (S map, 1 level):\n"
        << "  terrain bytes:    " << expected_end - objects_end << "\n"
        << "  elevation bytes:  " << TOOL_ELEVATION_SIZE_S << "\n"
        << "  terrain section:  " << objects_end << ".." << expected_end << "\n"
        << "  elevation section: " << expected_end << ".." << length << "\n";

    // Start offsets tried around the end of the object list, in ascending order.
    std::vector<std::pair<std::int64_t, std::int64_t>> window;
    // Up to 100 starts, from 50 before to 49 after. With objects_end at 20 in a long payload the
    // first 30 would be negative, which leaves 70.
    for (std::int64_t offset = -50; offset < 50; ++offset) {
        const std::int64_t start = objects_end + offset;
        if (start >= 0 && start < length) window.emplace_back(offset, start);
    }

    std::vector<Attempt> candidates;
    for (auto [offset, start] : window) {
        const TerrainSection r = decode(payload, start, expected_end);
        // A clean read has no field error and stops exactly at the expected end; a last tile
        // reaching beyond it disqualifies the start.
        if (static_cast<std::int64_t>(r.end_pos) == expected_end && !r.error) {
            candidates.push_back({offset, start, r.tiles.size(), expected_end, std::nullopt});
        }
    }

    std::int64_t chosen = 0;
    if (!candidates.empty()) {
        out << "\n" << candidates.size() << " CLEAN parses found:\n";
        // Five at most are listed, though the number printed above counts them all.
        for (std::size_t i = 0; i < candidates.size() && i < 5; ++i) {
            const Attempt& c = candidates[i];
            out << "  offset=" << signed_text(c.offset) << " (byte " << c.start << "): " << c.tiles
                << " tiles, end @ " << c.end_pos << " OK\n";
        }
        // The window is in ascending order, so this is the lowest clean start, not the one nearest
        // to objects_end.
        chosen = candidates.front().start;
    } else {
        std::optional<Attempt> best;
        for (auto [offset, start] : window) {
            // Reads up to the end of the payload this time, so that attempts are ranked by how
            // many tiles they yield. The strict comparison below keeps the lowest offset on a tie.
            TerrainSection r = decode(payload, start, length);
            if (!best || r.tiles.size() > best->tiles) {
                best = Attempt{offset, start, r.tiles.size(), static_cast<std::int64_t>(r.end_pos),
                               std::move(r.error)};
            }
        }
        // Only an empty window leads here: an empty payload, for example, or an objects_end 50 or
        // more bytes beyond the payload's length.
        if (!best) {
            throw core::ValueError("no terrain start to try: every offset around " +
                                   std::to_string(objects_end) + " lies outside the payload");
        }
        chosen = best->start;
        out << "\nBest non-clean parse: offset=" << signed_text(best->offset) << ", " << best->tiles
            << " tiles\n";
        if (best->err) {
            // The run covers 8 bytes before the stop and 24 from it on. The offending byte is the
            // one just before the stop, so it is the eighth shown unless the run is cut at the
            // front.
            out << "  ended at " << best->end_pos << " with: " << *best->err << "\n"
                << "  bytes around: " << hex_run(payload, best->end_pos - 8, best->end_pos + 24) << "\n";
        }
    }

    // The chosen start is read once more up to the expected end, so the figures below follow the
    // same limit whichever search found it.
    const TerrainSection final_read = decode(payload, chosen, expected_end);
    const std::vector<TileRecord>& tiles = final_read.tiles;
    const auto stop = static_cast<std::int64_t>(final_read.end_pos);

    if (!tiles.empty()) {
        std::vector<std::size_t> sizes;
        sizes.reserve(tiles.size());
        double total = 0;
        for (const TileRecord& t : tiles) {
            // The reader gives each completed tile its position, so the optional can be
            // dereferenced here.
            sizes.push_back(t.position->size);
            total += static_cast<double>(t.position->size);
        }
        std::sort(sizes.begin(), sizes.end());
        char avg[64];
        std::snprintf(avg, sizeof avg, "%.1f", total / static_cast<double>(sizes.size()));
        // The median is the element at half the count, the upper of the middle two when the count
        // is even: sizes 5, 7, 9, 11 give 9, and their average is 8.0.
        out << "\nTile size: min=" << sizes.front() << " med=" << sizes[sizes.size() / 2]
            << " max=" << sizes.back() << "\n"
            << "  avg = " << avg << "\n";

        std::map<int, std::size_t> by_terrain;
        for (const TileRecord& t : tiles) ++by_terrain[t.base_terrain];
        out << "\nTerrain distribution:\n";
        for (auto [id, count] : by_terrain) {
            char line[96];
            // The reader has already bounded the id by NUM_TERRAINS. The temporary string lives
            // until the call is done, so the pointer from c_str() holds that long.
            std::snprintf(line, sizeof line, "  [%2d] %-15s %5zu", id,
                          std::string(TERRAIN_NAMES[static_cast<std::size_t>(id)]).c_str(), count);
            out << line << "\n";
        }
    }

    std::int64_t deltas = 0;
    std::int64_t intersections = 0;
    for (const TileRecord& t : tiles) {
        deltas += t.num_deltas;
        intersections += t.num_intersections;
    }
    out << "\nTotal deltas: " << deltas << ", intersections: " << intersections << "\n";

    out << "\n--- round-trip test ---\n";
    // The reader only moves forward, so `stop` is never below `chosen`. After a field error the
    // section includes the bytes of the failed tile read so far, which the encoded tiles lack, so
    // a mismatch is then reported.
    const std::string_view section = payload.substr(static_cast<std::size_t>(chosen),
                                                    static_cast<std::size_t>(stop - chosen));
    const std::string reencoded = encode_terrain_section(tiles, TOOL_SUB_VERSION);
    if (section == reencoded) {
        out << "OK byte-perfect round-trip: " << section.size() << " bytes, " << tiles.size()
            << " tiles\n";
    } else {
        out << "MISMATCH: original " << section.size() << "B vs reencoded " << reencoded.size() << "B\n";
        const std::size_t shorter = std::min(section.size(), reencoded.size());
        // Only the common length is compared; when one side is a mere beginning of the other, the
        // two sizes above are all that is printed.
        for (std::size_t i = 0; i < shorter; ++i) {
            if (section[i] == reencoded[i]) continue;
            // Signed, so that subtracting 8 near the start gives a negative number for hex_run to
            // clamp.
            const auto at_i = static_cast<std::int64_t>(i);
            out << "  first diff @ tile-relative byte " << i << ": orig="
                << byte_text(static_cast<unsigned char>(section[i]))
                << " new=" << byte_text(static_cast<unsigned char>(reencoded[i])) << "\n"
                << "  orig ctx: " << hex_run(section, at_i - 8, at_i + 12) << "\n"
                << "  new  ctx: " << hex_run(reencoded, at_i - 8, at_i + 12) << "\n";
            break;
        }
    }

    out << "\nTerrain bytes: " << stop - chosen << ", ends @ " << stop << "\n"
        << "Elevation bytes (trailing): " << length - stop << "\n";
}

void run_tool(const std::filesystem::path& path, ObjectCountSearch find_num_objects, std::ostream& out) {
    // The payload is the gzip stream behind the 15-byte file header, which is not checked.
    constexpr std::size_t HEADER_SIZE = 15;
    const std::string file = h4c_gzip::read_file_bytes(path);
    // substr throws when its start lies beyond the end, so a file shorter than the header is cut
    // to an empty view and left to gunzip.
    const std::string payload = h4c_gzip::gunzip(std::string_view(file).substr(std::min(file.size(), HEADER_SIZE)));
    out << "file: " << path.filename().string() << "\n"
        << "decompressed: " << payload.size() << " bytes\n";

    const ObjectCount found = find_num_objects(payload);
    // Printed before the test below, so the output still shows which of the two values was absent
    // when the exception follows.
    out << "num_objects = " << (found.count ? std::to_string(*found.count) : "None")
        << ", objects start @ " << (found.start ? std::to_string(*found.start) : "None") << "\n";
    if (!found.count || !found.start) throw core::FormatError("num_objects field not found");
    const auto [entries, objects_end] = object_scanner::scan_objects(payload, *found.start, *found.count);
    // Needed before back(), which must not be called on an empty list.
    if (entries.empty()) throw core::FormatError("object list is empty: no last object index");
    out << "objects end @ " << objects_end << ", last obj idx " << entries.back().idx << "\n";

    report_terrain_section(payload, static_cast<std::int64_t>(objects_end), out);
}

}  // namespace brimsolt::mapfile::terrain_unpacker
