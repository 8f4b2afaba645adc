/*
 * Checks how a relative asset name becomes a path. Most cases call detail::asset_in, which takes
 * the folder as an argument and so can be pointed at a ScratchDir. The answer is a path under that
 * folder, else the caller's fallback, else nullopt.
 */
#include "data/rmg_assets.hpp"

#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "data/scratch_dir.hpp"

namespace fs = std::filesystem;
namespace ra = brimsolt::data::rmg_assets;
using brimsolt::testing::ScratchDir;

TEST(RmgAssets, FindsPlainFilesAndTwinsUnderThePlainName) {
    EXPECT_EQ(ra::assets_dir(), brimsolt::core::program_dir() / "assets");
    ScratchDir dir;
    dir.write("road/road_sprite_table.json", "{}");
    // Only the .enc form is written, yet the answer must be the plain name: readers such as
    // rmg_data look for the twin from there.
    dir.write("scaffold.bin.enc", "x");
    EXPECT_EQ(ra::detail::asset_in(dir.path(), "road/road_sprite_table.json", std::nullopt),
              dir.path() / "road" / "road_sprite_table.json");
    EXPECT_EQ(ra::detail::asset_in(dir.path(), "scaffold.bin", std::nullopt), dir.path() / "scaffold.bin");
    EXPECT_EQ(ra::detail::asset_in(dir.path(), "road", std::nullopt), dir.path() / "road");
}

TEST(RmgAssets, MissingFilesGiveTheFallbackUnchecked) {
    ScratchDir dir;
    EXPECT_EQ(ra::detail::asset_in(dir.path(), "hero/hero_player1.bin", std::nullopt), std::nullopt);
    const fs::path fallback = dir.path() / "dev" / "nowhere.bin";
    // Nothing was created at the fallback path, so getting it back shows that its existence is not
    // a condition.
    EXPECT_EQ(ra::detail::asset_in(dir.path(), "hero/hero_player1.bin", fallback), fallback);
    EXPECT_EQ(ra::asset("no_such_asset_anywhere.bin"), std::nullopt);
}

TEST(RmgAssets, RefusesNamesThatCouldLeaveTheFolder) {
    ScratchDir dir;
    dir.write("assets/a.bin", "x");
    dir.write("outside.bin", "x");
    const fs::path assets = dir.path() / "assets";
    const fs::path fallback = "fallback.bin";
    // Both a.bin and outside.bin exist, so "./a.bin" and "../outside.bin" are turned down for
    // their form, not for want of a file.
    const std::string refused[] = {"",       "/",    "../outside.bin", "./a.bin", "sub/../a.bin", "a.bin/",
                                   "/a.bin", "//a.bin", "a//b",       "..",      ".",
                                   (dir.path() / "outside.bin").string()};
    for (const auto& rel : refused) {
        EXPECT_EQ(ra::detail::asset_in(assets, rel, std::nullopt), std::nullopt) << rel;
        EXPECT_EQ(ra::detail::asset_in(assets, rel, fallback), fallback) << rel;
    }
    EXPECT_EQ(ra::detail::asset_in(assets, "a.bin", std::nullopt), assets / "a.bin");
    EXPECT_EQ(ra::detail::asset_in(assets, "..a.bin", std::nullopt), std::nullopt);  // an ordinary name
}
