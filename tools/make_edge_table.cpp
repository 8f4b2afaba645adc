// Makes the edge sprite table "assets/terrain_deltas/edge_sprite_table.json" from its
// readable source (data-src/edge_sprite_table.json).
//
//   make_edge_table <source.json> <edge_sprite_table.json>
//
// The source names the soil classes [terrain, variant] from the bottom layer up ("layers"),
// the first sprite number ("first_frame") and the second sprite number of each piece family
// ("families"). The table follows from them by these rules:
// - Edge pieces: every neighbour mask (bit i for the neighbour at NB8[i]) that holds one of
//   the four edge-sharing bits and is the smallest of its four quarter turns, in ascending
//   order; piece p of them has as many orientations as distinct turns (1, 2 or 4).
//   Orientation k of piece p is the piece's mask turned k times, with sprite number
//   fa = first_frame + 4 p + k.
// - The family of a piece (its fb) is told by the edge-sharing sides its mask covers: one
//   "side", two sides meeting at a "corner", two opposite sides (a "strip"), three (a "bay"),
//   all four (a "ring").
// - "cross": for every two classes, the lower L and the upper U, and every piece:
//   "L terrain,L variant,U terrain,U variant,mask" -> [fa of orientation 0, fb]. Every
//   pattern of every pair meets an overlay in some orientation.
// - "shape": for every terrain of the layers and every piece: "terrain,mask" -> [fa of
//   orientation 0, fb], so the reader turns the piece through "farot" for the other
//   orientations.
// - "farot": the fa of each orientation to the fa of the next one, the last to the first.
// Exit code 0 on success, 1 when the source is refused, 2 for usage errors.
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"

namespace {

namespace fs = std::filesystem;
using brimsolt::core::Json;
using brimsolt::core::ValueError;

constexpr int CARDINALS = 90;  // north, west, east, south
constexpr std::array<int, 8> ROT{2, 4, 7, 1, 6, 0, 3, 5};
constexpr int NUM_TERRAINS = 19;
constexpr std::array<int, NUM_TERRAINS> VARIANTS{2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr int NORTH = 2, WEST = 8, EAST = 16, SOUTH = 64;

int rot90(int mask) {
    int out = 0;
    for (int b = 0; b < 8; ++b)
        if (mask & (1 << b)) out |= 1 << ROT[static_cast<std::size_t>(b)];
    return out;
}

struct Piece {
    int mask;
    int period;  // number of distinct orientations
    const char* family;
};

std::vector<Piece> pieces() {
    std::vector<Piece> out;
    for (int mask = 0; mask < 256; ++mask) {
        if (!(mask & CARDINALS)) continue;
        int m = mask, smallest = mask, period = 0;
        do {
            m = rot90(m);
            smallest = std::min(smallest, m);
            ++period;
        } while (m != mask);
        if (smallest != mask) continue;
        const int sides = __builtin_popcount(static_cast<unsigned>(mask & CARDINALS));
        const bool opposite = (mask & CARDINALS) == (NORTH | SOUTH) || (mask & CARDINALS) == (WEST | EAST);
        const char* family = sides == 1   ? "side"
                             : sides == 2 ? (opposite ? "strip" : "corner")
                             : sides == 3 ? "bay"
                                          : "ring";
        out.push_back({mask, period, family});
    }
    return out;
}

struct Soil {
    int terrain;
    int variant;
};

int integer(const Json& v, const std::string& what, int lo, int hi) {
    if (!v.is_number_integer() || v.get<long long>() < lo || v.get<long long>() > hi)
        throw ValueError(what + ": " + v.dump() + " is not an integer from " + std::to_string(lo) + " to " +
                         std::to_string(hi));
    return v.get<int>();
}

std::string compile(const Json& src) {
    if (!src.is_object() || !src.contains("layers") || !src["layers"].is_array())
        throw ValueError("\"layers\" must be a list of [terrain, variant] pairs");
    std::vector<Soil> layers;
    for (const Json& entry : src["layers"]) {
        if (!entry.is_array() || entry.size() != 2) throw ValueError("layer " + entry.dump() + " is not [terrain, variant]");
        const int t = integer(entry[0], "layer terrain", 0, NUM_TERRAINS - 1);
        const int v = integer(entry[1], "layer variant of terrain " + std::to_string(t), 0,
                              VARIANTS[static_cast<std::size_t>(t)] - 1);
        for (const Soil& s : layers)
            if (s.terrain == t && s.variant == v) throw ValueError("layer " + entry.dump() + " is listed twice");
        layers.push_back({t, v});
    }
    const int first = integer(src.value("first_frame", Json()), "first_frame", 0, 0xFFFF);
    const std::vector<Piece> all = pieces();
    if (first + 4 * static_cast<int>(all.size()) - 1 > 0xFFFF) throw ValueError("first_frame: sprite numbers pass 65535");
    if (!src.contains("families") || !src["families"].is_object()) throw ValueError("\"families\" must be an object");
    const auto fb_of = [&](const char* family) {
        if (!src["families"].contains(family)) throw ValueError(std::string("families: no \"") + family + "\"");
        return integer(src["families"][family], std::string("families: ") + family, 0, 0xFF);
    };
    const auto fa = [&](std::size_t p, int k) { return first + 4 * static_cast<int>(p) + k; };
    const auto value = [&](std::size_t p) {
        return "[" + std::to_string(fa(p, 0)) + ", " + std::to_string(fb_of(all[p].family)) + "]";
    };

    std::vector<std::string> cross, shape, farot;
    for (std::size_t lo = 0; lo < layers.size(); ++lo)
        for (std::size_t hi = lo + 1; hi < layers.size(); ++hi)
            for (std::size_t p = 0; p < all.size(); ++p)
                cross.push_back("\"" + std::to_string(layers[lo].terrain) + "," + std::to_string(layers[lo].variant) +
                                "," + std::to_string(layers[hi].terrain) + "," + std::to_string(layers[hi].variant) +
                                "," + std::to_string(all[p].mask) + "\": " + value(p));
    std::array<bool, NUM_TERRAINS> listed{};
    for (int t = 0; t < NUM_TERRAINS; ++t)
        for (const Soil& s : layers)
            if (s.terrain == t && !listed[static_cast<std::size_t>(t)]) {
                listed[static_cast<std::size_t>(t)] = true;
                for (std::size_t p = 0; p < all.size(); ++p)
                    shape.push_back("\"" + std::to_string(t) + "," + std::to_string(all[p].mask) + "\": " + value(p));
            }
    for (std::size_t p = 0; p < all.size(); ++p)
        for (int k = 0; k < all[p].period; ++k)
            farot.push_back("\"" + std::to_string(fa(p, k)) + "\": " + std::to_string(fa(p, (k + 1) % all[p].period)));

    std::ostringstream out;
    const auto object = [&](const char* name, const std::vector<std::string>& entries, bool last) {
        out << "  \"" << name << "\": {\n";
        for (std::size_t i = 0; i < entries.size(); ++i)
            out << "    " << entries[i] << (i + 1 < entries.size() ? ",\n" : "\n");
        out << "  }" << (last ? "\n" : ",\n");
    };
    out << "{\n  \"about\": \"Made by tools/make_edge_table from data-src/edge_sprite_table.json; change that file, "
           "not this one.\",\n";
    object("cross", cross, false);
    object("shape", shape, false);
    object("farot", farot, true);
    out << "}\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_edge_table <source.json> <edge_sprite_table.json>\n";
        return 2;
    }
    const fs::path input = argv[1];
    const fs::path output = argv[2];
    try {
        std::ifstream in(input, std::ios::binary);
        if (!in) throw brimsolt::core::IoError("cannot read the file");
        const std::string table = compile(Json::parse(in));
        if (output.has_parent_path()) fs::create_directories(output.parent_path());
        brimsolt::core::write_file_atomic(output, table);
        std::cout << "make_edge_table: " << output.string() << ", " << table.size() << " bytes\n";
    } catch (const std::exception& e) {
        std::cerr << "make_edge_table: " << input.string() << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
