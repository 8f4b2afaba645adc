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

// A compact guard as the guard placement writes it: the army header from the flag byte on,
// each stack as 01 00, creature and count (00 between two stacks), FF for each of the seven
// slots left empty, 00 00 00 and the fixed 136-byte tail: 164 + 8n bytes.
inline Bytes compact_guard(std::uint32_t row, std::uint32_t col, const std::vector<std::pair<int, std::uint32_t>>& stacks,
                           std::uint32_t lvl = 0) {
    Bytes out = le32(row) + le32(col) + le32(lvl) + bytes({0x01, 0x09, 0x00, 0x06, 0x00, 0x00, 0x00});
    for (std::size_t k = 0; k < stacks.size(); ++k) {
        if (k > 0) out += bytes({0x00});
        out += le16(1) + le16(static_cast<std::uint32_t>(stacks[k].first)) + le32(stacks[k].second);
    }
    out += Bytes(7 - stacks.size(), '\xFF') + Bytes(3, '\0');
    Bytes block = le16(2) + lp("seq") + Bytes(32, '\0') + bytes({0x7F, 0x03, 0x00, 0x00});
    return out + block + block + block + bytes({0, 0, 0, 0, 0xFF, 0, 0});
}

// A starting hero as the town placement writes it: flag 1, the record kind 1, the owner, five
// zero bytes, portrait FF FF, class, specialty FF, level, experience level 1, one stack of 10
// of creature 0 and 31 zero bytes: 64 bytes.
inline Bytes hero_record(std::uint32_t row, std::uint32_t col, int owner, int hero_class = 2) {
    return header(row, col, 0, 1) + le16(1) + bytes({owner, 0, 0, 0, 0, 0, 0xFF, 0xFF, hero_class, 0xFF, 0}) + le16(1) +
           bytes({1}) + le16(0) + le16(10) + Bytes(31, '\0');
}

// A quest's seer's hut: the head (an empty biome name), version 1, four texts, the trigger,
// requirement and completion trees behind their script words 02 00, the done and empty texts
// and a four-byte tail. The completion takes the artifact, pays gold and removes the event:
// the zero amounts of the other materials and the name "rem_event" behind them look like a
// record header (13 zero bytes, then a name of 9 bytes).
inline Bytes seer_hut(std::uint32_t row, std::uint32_t col, std::uint32_t lvl, const std::string& empty_text) {
    const Bytes give_gold = lp("give_material") + bytes({0x01}) + le32(7000) + Bytes(24, '\0');
    return header(row, col, lvl, 0) + lp("Seer's Hut") + le16(0) + le16(40) + lp("seers_hut") + le16(2) +
           lp("seers_hut_rough") + le16(2) + le16(0) + le16(1) + lp("Herb Witch") + lp("She waits.") +
           lp("Fetch the blade.") + lp("Blade for gold.") + le16(2) + lp("seq") + le16(0) + le16(2) +
           lp("has_artifact") + le32(69) + lp("You kept your word.") + le16(2) + lp("seq") + le16(3) +
           lp("rem_artifact") + bytes({1}) + le32(69) + give_gold + lp("rem_event") + lp(empty_text) + Bytes(4, '\0');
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
