// The catalogue of the spot-rule tests: a town of footprint radius 3, a mine with two guard
// places below its door, a hut with two doors and one guard place, a hut whose guard places
// lie away from its door, a hut without guard places and a sword.
#pragma once

#include "placement/catalog_fixture.hpp"

namespace brimsolt::placement::testing {

inline const fs::path SPOT_CATALOG = fs::path(BRIMSOLT_FIXTURES) / "placement" / "spot_rules_catalog.json";

struct WithSpotCatalogue : WithCatalogue {
    static void SetUpTestSuite() {
        footprint_data::detail::use_catalog_file(SPOT_CATALOG);
        catalog::detail::install(catalog::Store::load(SPOT_CATALOG));
    }
};

}  // namespace brimsolt::placement::testing
