/*
 * Checks that the artifact catalogue takes its default permission from a row's "placeable" value,
 * and that an object root yields no rows.
 */
#include "reference/artifacts.hpp"

#include <gtest/gtest.h>

#include "data/scratch_dir.hpp"

using brimsolt::reference::artifacts::ArtifactCatalog;
using brimsolt::testing::ScratchDir;

TEST(ArtifactCatalog, AllowsOnlyPlaceableArtifactsByDefault) {
    ScratchDir dir;
    // The first two rows set the two flags against each other, so the answers show which one is
    // read. A row without "placeable" is refused, and the number 1 counts as true.
    ArtifactCatalog cat(dir.write("artifacts.json", R"([
        {"keyword": "Placed", "placeable": true, "default_allowed": false},
        {"keyword": "Kept", "placeable": false, "default_allowed": true},
        {"keyword": "Unsaid", "default_allowed": true},
        {"keyword": "Numbered", "placeable": 1}
    ])"));
    EXPECT_TRUE(cat.default_allowed("placed"));
    EXPECT_FALSE(cat.default_allowed("kept"));
    EXPECT_FALSE(cat.default_allowed("unsaid"));
    EXPECT_TRUE(cat.default_allowed("NUMBERED"));
    EXPECT_FALSE(cat.default_allowed("absent"));
    // An object root gives no rows unless it has a member with the empty name.
    EXPECT_TRUE(ArtifactCatalog(dir.write("object.json", R"({"artifacts": [{"keyword": "a"}]})")).rows().empty());
}
