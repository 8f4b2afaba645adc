#include "mapfile/terrain_unpacker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.hpp"

namespace brimsolt::mapfile {
namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(TerrainTile, UniformGrassPerLevel) {
    const TileRecord grass = make_uniform_tile(TERRAIN_GRASS);
    EXPECT_EQ(encode_tile(grass, 4), bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encode_tile(grass, 3), bytes({1, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encode_tile(grass, 2), bytes({1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encode_tile(grass, 1), bytes({1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encode_tile(grass, 0), bytes({1, 0, 0, 0, 0}));
}

TEST(TerrainTile, ParseUniformGrass) {
    const std::string b = bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    TerrainStream s(b);
    const TileRecord t = parse_tile(s, 4);
    EXPECT_EQ(t.base_terrain, TERRAIN_GRASS);
    EXPECT_EQ(t.cave_data, 0);
    ASSERT_TRUE(t.position.has_value());
    EXPECT_EQ(t.position->size, 11u);
    EXPECT_EQ(s.p, 11u);
}

}  // namespace
}  // namespace brimsolt::mapfile
