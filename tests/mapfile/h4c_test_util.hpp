// Small builders shared by the map codec tests: byte vectors, object records, documents and
// temporary files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "mapfile/h4c_gzip.hpp"
#include "mapfile/h4c_map.hpp"
#include "mapfile/h4c_scenario.hpp"
#include "mapfile/h4c_stream.hpp"
#include "mapfile/terrain_unpacker.hpp"

namespace brimsolt::mapfile::testutil {

using h4c_stream::Bytes;

// The message of the core::Error that f throws, or "(no error)".
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const core::Error& e) {
        return e.what();
    }
    return "(no error)";
}

inline Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

inline Bytes le32(std::uint32_t v) {
    Bytes out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

inline Bytes le16(std::uint32_t v) { return bytes({static_cast<int>(v & 0xFF), static_cast<int>(v >> 8)}); }

inline Bytes lp(const std::string& ascii) { return le16(static_cast<std::uint32_t>(ascii.size())) + ascii; }

inline Bytes header(std::uint32_t row, std::uint32_t col, std::uint32_t lvl, int flag) {
    return le32(row) + le32(col) + le32(lvl) + bytes({flag});
}

// A record with a base: name, must-be-zero word, three ids with names, body version and body.
inline Bytes based_record(std::uint32_t row, std::uint32_t col, std::uint32_t lvl,
                          const std::string& name, const std::string& type_name,
                          std::uint32_t int_ver = 0, const Bytes& body = {}) {
    return header(row, col, lvl, 0) + lp(name) + le16(0) + le16(7) + lp(type_name) + le16(1) +
           lp("sub") + le16(2) + lp("biome") + le16(int_ver) + body;
}

// An army: its header, a name, and a body that holds no plausible header, `body_len` bytes
// in all behind the header (a name only when there is room for one).
inline Bytes army_record(std::uint32_t row, std::uint32_t col, std::uint32_t lvl,
                         std::size_t body_len = 40) {
    Bytes body = body_len >= 6 ? lp("Army") : Bytes();
    body += Bytes(body_len - body.size(), '\xEE');
    return header(row, col, lvl, 1) + body;
}

inline h4c_scenario::ScenarioMap small_scenario(int map_size, int levels, int version = 27) {
    h4c_scenario::ScenarioMap sm;
    sm.scenario_version = version;
    sm.map_size = map_size;
    sm.num_levels = levels;
    sm.unknown_after_levels = 0x01020304;
    sm.players = {{0, true, false, 3, 5}, {1, false, true, 0, 0}};
    sm.name = "Карта";
    sm.difficulty = 2;
    sm.description = "Two players\nand a river";
    sm.teams = {{0x01}, {0x02}};
    sm.victory_condition = h4c_scenario::TextBlock{"Win"};
    sm.prologue = {true, "Once", "pic.bmp", ""};
    return sm;
}

// A document as the scaffold builds one: header, scenario, events, a middle of opaque bytes
// ending in the count, varied tiles, patterned elevation and the given records.
inline h4c_map::H4CMap make_doc(int map_size, int levels, std::vector<Bytes> objects) {
    using namespace terrain_unpacker;
    h4c_map::H4CMap m;
    m.file_header = h4c_scenario::serialize_file_header({"H4CAMPAIGN", 5, false});
    m.scenario = small_scenario(map_size, levels);
    h4c_events::TimedEvent timed;
    timed.scripts = {{"seq", 0, {}, {}}};
    timed.name = "Day one";
    m.events = h4c_events::EventsBlock{};
    m.events->timed.push_back(timed);
    m.middle = Bytes(30, '\x11') + le32(0);
    m.geo.emplace(map_size, levels);
    m.sub_version = m.scenario->scenario_version;
    m.tiles.assign(static_cast<std::size_t>(m.geo->total_tiles), make_uniform_tile(TERRAIN_GRASS));
    std::mt19937 rng(static_cast<std::uint32_t>(map_size * 10 + levels));
    for (auto& t : m.tiles) {
        t.base_terrain = static_cast<int>(rng() % 9);
        t.variant = static_cast<int>(rng() % 2);
        if (rng() % 7 == 0) {
            t.deltas = {{TERRAIN_WATER, 1, static_cast<int>(rng() % 65536), 3}};
            t.num_deltas = 1;
        }
        if (rng() % 11 == 0) {
            t.road_kind = 2;
            t.intersections = {{2, 0x1234, 5}};
            t.num_intersections = 1;
        }
    }
    m.elevation.resize(static_cast<std::size_t>(m.geo->elevation_size));
    for (std::size_t i = 0; i < m.elevation.size(); ++i) m.elevation[i] = static_cast<char>(i * 7 % 251);
    m.objects = std::move(objects);
    m._objects_dirty = true;
    return m;
}

inline std::vector<terrain_unpacker::TileRecord> without_positions(std::vector<terrain_unpacker::TileRecord> tiles) {
    for (auto& t : tiles) t.position.reset();
    return tiles;
}

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("h4c_test_" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, const Bytes& data) {
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A map file: the 15-byte header and the payload in one gzip member.
inline Bytes map_file(const Bytes& payload, bool campaign = false) {
    return h4c_scenario::serialize_file_header({"H4CAMPAIGN", 5, campaign}) + h4c_gzip::gzip(payload);
}

}  // namespace brimsolt::mapfile::testutil
