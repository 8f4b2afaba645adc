// The catalogue of the spot-rule tests: a town of footprint radius 3, a mine with two guard
// places below its door, huts (door below the anchor) with two doors and one guard place
// ("twin"), guard places away from the door ("far"), one near and one away ("mixed"), two
// doors and no guard place ("pair"), two doors and two guard places of which one covers both
// ("wide"), one door and no guard place ("bare"), and a sword.
#pragma once

#include "core/paths.hpp"
#include "placement/catalog_fixture.hpp"

namespace brimsolt::placement::testing {

inline const fs::path SPOT_CATALOG = fs::path(BRIMSOLT_FIXTURES) / "placement" / "spot_rules_catalog.json";

struct WithSpotCatalogue : WithCatalogue {
    static void SetUpTestSuite() {
        data::footprint_data::detail::use_catalog_file(SPOT_CATALOG);
        data::catalog::detail::install(data::catalog::Store::load(SPOT_CATALOG));
    }
    // The suites after this one see the program's own catalogue again.
    static void TearDownTestSuite() {
        const fs::path shipped = core::program_dir() / "catalog_db.json";
        data::footprint_data::detail::use_catalog_file(shipped);
        data::catalog::detail::install(data::catalog::Store::load(shipped));
    }
};

}  // namespace brimsolt::placement::testing
