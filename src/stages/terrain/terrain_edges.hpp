// The edge sprite table and the transition overlays of one tile.
//
// Where two soil classes meet, a tile carries overlays (deltas) that draw the neighbouring
// terrain's edge onto it. The edge sprite table says, for the receiving class, the
// neighbouring class and the pattern of neighbour positions that class holds, whether an
// overlay exists and which sprite pair it uses; patterns are tried in their four quarter
// turns. Neighbour positions are the bits of a mask in NB8 order.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/cell.hpp"
#include "mapfile/terrain_unpacker.hpp"

namespace brimsolt::stages::terrain::terrain_edges {

// The eight neighbour offsets (row, col): the 3 x 3 block in row-major order without its
// centre. Bit i of a neighbour mask stands for NB8[i].
inline constexpr std::array<core::Cell, 8> NB8{
    {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

// The bits of the four edge-sharing neighbours: north, west, east, south.
inline constexpr int CARDINALS_ = 90;

// One quarter turn as a permutation of the bits: the neighbour of bit b moves to ROT_[b]
// (north to east to south to west).
inline constexpr std::array<int, 8> ROT_{2, 4, 7, 1, 6, 0, 3, 5};

// `mask` turned by one quarter turn; bits above 7 are dropped.
int _rot90(int mask);

// The widths of a tile overlay's sprite fields in the map file.
inline constexpr int DF_A_MAX = 0xFFFF;
inline constexpr int DF_B_MAX = 0xFF;

// Two sprite numbers of an overlay: fa (the df_a field, changed by a turn) and fb (df_b).
struct SpritePair {
    int fa = 0;
    int fb = 0;
    friend bool operator==(const SpritePair&, const SpritePair&) = default;
};

// A soil class: base terrain and variant.
struct SoilClass {
    int terrain = 0;
    int variant = 0;
    friend bool operator==(const SoilClass&, const SoilClass&) = default;
};

// Where the program's table lies: the asset "terrain_deltas/edge_sprite_table.json", or
// nothing when neither it nor its scrambled twin exists. Looked up anew at each call.
std::optional<std::filesystem::path> _TABLE_PATH();
inline constexpr const char* TABLE_ASSET = "terrain_deltas/edge_sprite_table.json";

class EdgeTable {
public:
    // The program's table, located now (core::FileNotFoundError naming the asset when it is
    // missing).
    EdgeTable();
    // Reads the table file at `path`, plain or scrambled. The data store's errors pass out;
    // a malformed table is a core::ValueError (core::LookupError without "cross") naming
    // the file and the entry. Every sprite number must fit its tile field (fa 0..65535,
    // fb 0..255), and so must every number of "farot". The form the build writes is read
    // straight from the text (detail::reads_built_form); any other through JSON values.
    explicit EdgeTable(const std::filesystem::path& path);
    // The same through JSON values whatever the form (the reference for the direct reader).
    static EdgeTable _read_general(const std::filesystem::path& path);

    // The sprite pair of an overlay of class (dt, dv) with neighbour mask `mask` onto a
    // tile of class (base, ov), or nothing when the table has no overlay for it.
    std::optional<SpritePair> sprite(int base, int ov, int dt, int dv, int mask) const;

    // The inner steps of sprite(): the pattern's pair for the receiving terrain alone, and
    // whether "cross" holds the classes with the mask in some orientation.
    std::optional<SpritePair> _shape(int base, int mask) const;
    bool _blends(int base, int ov, int dt, int dv, int mask) const;

    // Sizes of the three maps as loaded.
    std::size_t cross_size() const { return cross_.size(); }
    std::size_t shape_size() const { return shape_.size(); }
    std::size_t farot_size() const { return farot_.size(); }
    // The turned fa of `fa` and its inverse, or nothing.
    std::optional<int> farot(int fa) const;
    std::optional<int> farot_inv(int fa) const;

    friend bool operator==(const EdgeTable&, const EdgeTable&) = default;

private:
    EdgeTable(const std::filesystem::path& path, bool general_only);

    struct Key {
        std::int64_t a, b, c, d, e;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept;
    };
    std::optional<SpritePair> cross_at(int base, int ov, int dt, int dv, int mask) const;
    std::optional<SpritePair> shape_at(int base, int mask) const;

    // Lookups only: never walked, so their order cannot reach any output.
    std::unordered_map<Key, SpritePair, KeyHash> cross_;
    std::unordered_map<Key, SpritePair, KeyHash> shape_;
    std::unordered_map<int, int> farot_;
    std::unordered_map<int, int> farot_inv_;
};

namespace detail {
// The integers of a key written as base-10 numbers joined by commas ("1,0,7,0,16"), or
// nothing when a part is not a whole base-10 number.
std::optional<std::vector<std::int64_t>> key_numbers(std::string_view key);
// Whether the table text is in the form that the build writes and the table reads straight
// from the text: one object of distinct members, "cross" among them; "cross", "shape" and
// "farot" objects of valid entries written with plain integers; any other member a text;
// texts of printable ASCII without escapes.
bool reads_built_form(std::string_view text);
}  // namespace detail

// Eight neighbour entries in NB8 order: a neighbour's class, or nothing outside the diamond.
using Neighbours = std::array<std::optional<SoilClass>, 8>;

// The overlays of a tile of class (base, ov) with neighbours `nb`: one for each neighbour
// class other than the tile's own that shares an edge with the tile and has a table entry,
// sorted by (terrain, variant).
std::vector<mapfile::terrain_unpacker::DeltaEntry> resolve_deltas(const EdgeTable& table, int base,
                                                                  int ov, const Neighbours& nb);

namespace detail {

// resolve_deltas with the table's lookup given as `sprite(base, ov, dt, dv, mask)`, so that
// a caller may put a memo in front of it.
template <class Sprite>
std::vector<mapfile::terrain_unpacker::DeltaEntry> resolve_with(Sprite&& sprite, int base, int ov,
                                                                const Neighbours& nb) {
    const SoilClass own{base, ov};
    std::vector<mapfile::terrain_unpacker::DeltaEntry> out;
    for (std::size_t at = 0; at < nb.size(); ++at) {
        const std::optional<SoilClass>& cl = nb[at];
        if (!cl || *cl == own) continue;
        bool seen = false;  // a class met at an earlier position has been handled there
        for (std::size_t i = 0; i < at && !seen; ++i) seen = nb[i] == cl;
        if (seen) continue;
        int mask = 0;
        for (std::size_t i = 0; i < nb.size(); ++i)
            if (nb[i] == cl) mask |= 1 << i;
        if (!(mask & CARDINALS_)) continue;  // touches the tile at corners only
        if (const std::optional<SpritePair> sp = sprite(base, ov, cl->terrain, cl->variant, mask))
            out.push_back({cl->terrain, cl->variant, sp->fa, sp->fb});
    }
    // Each class occurs once: sorted by (terrain, variant), whatever the positions.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.delta_terrain != b.delta_terrain ? a.delta_terrain < b.delta_terrain
                                                  : a.delta_variant < b.delta_variant;
    });
    return out;
}

}  // namespace detail

}  // namespace brimsolt::stages::terrain::terrain_edges
