#include "mapfile/terrain_unpacker.hpp"

#include "core/errors.hpp"

namespace brimsolt::mapfile::terrain_unpacker {

namespace {

std::string at(std::size_t pos) { return "@" + std::to_string(pos) + ": "; }

[[noreturn]] void out_of_range(std::size_t pos, const char* field, std::int64_t value,
                               const std::string& bound) {
    throw core::FormatError(at(pos) + field + "=" + std::to_string(value) + " >= " + bound);
}

[[noreturn]] void bad_variant(std::size_t pos, const char* field, std::int64_t value,
                              int terrain) {
    out_of_range(pos, field, value,
                 std::to_string(VARIANT_TABLE[terrain]) + " for terrain=" + std::to_string(terrain));
}

// Checks that `value` fits an unsigned field of `bytes` bytes before anything is written.
void check_width(const char* field, std::int64_t value, int bytes) {
    const std::int64_t top = (std::int64_t{1} << (8 * bytes)) - 1;
    if (value < 0 || value > top) {
        throw core::ValueError(std::string(field) + "=" + std::to_string(value) +
                               " does not fit in " + std::to_string(bytes) +
                               (bytes == 1 ? " byte" : " bytes") + " (0.." + std::to_string(top) + ")");
    }
}

void check_count(const char* field, int count, std::size_t entries, const char* what) {
    check_width(field, count, 1);
    if (static_cast<std::size_t>(count) != entries) {
        throw core::ValueError(std::string(field) + "=" + std::to_string(count) + " but the tile has " +
                               std::to_string(entries) + " " + what);
    }
}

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

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// Length of the record's bytes at level n.
std::size_t encoded_size(const TileRecord& t, int n) {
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
    const std::size_t left = p < b.size() ? b.size() - p : 0;
    if (n > left) {
        throw core::IoError("want " + std::to_string(n) + " bytes at pos " + std::to_string(p) +
                            ", only " + std::to_string(left) + " left");
    }
}

std::uint32_t TerrainStream::u8() {
    need(1);
    return static_cast<unsigned char>(b[p++]);
}

std::uint32_t TerrainStream::u16() {
    need(2);
    const auto* q = reinterpret_cast<const unsigned char*>(b.data() + p);
    p += 2;
    return std::uint32_t{q[0]} | (std::uint32_t{q[1]} << 8);
}

std::uint32_t TerrainStream::u32() {
    need(4);
    const auto* q = reinterpret_cast<const unsigned char*>(b.data() + p);
    p += 4;
    return std::uint32_t{q[0]} | (std::uint32_t{q[1]} << 8) | (std::uint32_t{q[2]} << 16) |
           (std::uint32_t{q[3]} << 24);
}

int cad60_normalize(std::int64_t sub_version) {
    if (sub_version > 25) return 4;
    if (sub_version > 18) return 3;
    if (sub_version > 7) return 2;
    if (sub_version > 5) return 1;
    return 0;
}

TileRecord parse_tile(TerrainStream& s, int n) {
    TileRecord t;
    const std::size_t start = s.p;

    t.base_terrain = static_cast<int>(s.u8());
    if (t.base_terrain >= NUM_TERRAINS) out_of_range(s.p - 1, "base_terrain", t.base_terrain, "19");
    t.variant = static_cast<int>(s.u8());
    if (t.variant >= VARIANT_TABLE[t.base_terrain]) {
        bad_variant(s.p - 1, "variant", t.variant, t.base_terrain);
    }
    t.road_kind = static_cast<int>(s.u8());
    if (t.road_kind >= 4) out_of_range(s.p - 1, "road_kind", t.road_kind, "4");

    if (n >= 1) {
        t.mountain_kind = static_cast<int>(s.u8());
        if (t.mountain_kind >= 3) out_of_range(s.p - 1, "mountain_kind", t.mountain_kind, "3");
        t.has_road = static_cast<int>(s.u8());
    }
    if (n >= 4) {
        t.cave_data = s.u32();
    } else if (n == 3) {
        t.cave_data = s.u16();
    } else {
        t.cave_data = CAVE_DATA_ABSENT;
    }

    t.num_deltas = static_cast<int>(s.u8());
    t.deltas.reserve(static_cast<std::size_t>(t.num_deltas));
    for (int i = 0; i < t.num_deltas; ++i) {
        DeltaEntry d;
        d.delta_terrain = static_cast<int>(s.u8());
        if (d.delta_terrain >= NUM_TERRAINS) {
            out_of_range(s.p - 1, "delta_terrain", d.delta_terrain, "19");
        }
        d.delta_variant = static_cast<int>(s.u8());
        if (d.delta_variant >= VARIANT_TABLE[d.delta_terrain]) {
            bad_variant(s.p - 1, "delta_variant", d.delta_variant, d.delta_terrain);
        }
        d.df_a = static_cast<int>(s.u16());
        d.df_b = static_cast<int>(s.u8());
        t.deltas.push_back(d);
    }

    t.num_intersections = static_cast<int>(s.u8());
    t.intersections.reserve(static_cast<std::size_t>(t.num_intersections));
    for (int i = 0; i < t.num_intersections; ++i) {
        IntersectionEntry e;
        e.inter_kind = static_cast<int>(s.u8());
        if (e.inter_kind >= 4) out_of_range(s.p - 1, "inter_kind", e.inter_kind, "4");
        e.ia = static_cast<int>(s.u16());
        e.ib = static_cast<int>(s.u8());
        t.intersections.push_back(e);
    }

    t.position = TilePosition{start, s.p, s.p - start};
    return t;
}

void append_tile(std::string& out, const TileRecord& t, int n) {
    check_tile(t, n);
    out.reserve(out.size() + encoded_size(t, n));
    put(out, static_cast<std::uint64_t>(t.base_terrain), 1);
    put(out, static_cast<std::uint64_t>(t.variant), 1);
    put(out, static_cast<std::uint64_t>(t.road_kind), 1);
    if (n >= 1) {
        put(out, static_cast<std::uint64_t>(t.mountain_kind), 1);
        put(out, static_cast<std::uint64_t>(t.has_road), 1);
    }
    if (n >= 4) {
        put(out, static_cast<std::uint64_t>(t.cave_data), 4);
    } else if (n == 3) {
        put(out, static_cast<std::uint64_t>(t.cave_data), 2);
    }
    put(out, static_cast<std::uint64_t>(t.num_deltas), 1);
    for (const DeltaEntry& d : t.deltas) {
        put(out, static_cast<std::uint64_t>(d.delta_terrain), 1);
        put(out, static_cast<std::uint64_t>(d.delta_variant), 1);
        put(out, static_cast<std::uint64_t>(d.df_a), 2);
        put(out, static_cast<std::uint64_t>(d.df_b), 1);
    }
    put(out, static_cast<std::uint64_t>(t.num_intersections), 1);
    for (const IntersectionEntry& e : t.intersections) {
        put(out, static_cast<std::uint64_t>(e.inter_kind), 1);
        put(out, static_cast<std::uint64_t>(e.ia), 2);
        put(out, static_cast<std::uint64_t>(e.ib), 1);
    }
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

TerrainSection parse_terrain_section(std::string_view d, std::size_t start, std::size_t end,
                                     std::int64_t sub_version) {
    const int n = cad60_normalize(sub_version);
    TerrainStream s(d, start);
    TerrainSection result;
    while (s.p < end) {
        try {
            result.tiles.push_back(parse_tile(s, n));
        } catch (const core::FormatError& e) {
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
    for (const TileRecord& t : tiles) total += encoded_size(t, n);
    std::string out;
    out.reserve(total);
    for (const TileRecord& t : tiles) append_tile(out, t, n);
    return out;
}

}  // namespace brimsolt::mapfile::terrain_unpacker
