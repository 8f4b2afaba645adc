# The sanitizer builds compile their sources in batches (CMAKE_UNITY_BUILD, set by
# scripts/build.sh test and scripts/test.sh): one compiler run for several files reads the shared headers once,
# which makes that build several times faster. A source whose file-local names or namespace
# shortcuts clash with those of another source of its batch compiles on its own.
set(BRIMSOLT_COMPILED_ALONE
  bench/passages_bench.cpp
  bench/placement_bench.cpp
  bench/roads_bench.cpp
  bench/seals_bench.cpp
  bench/water_bench.cpp
  src/layout/geometry_regions.cpp
  src/native/router.cpp
  src/placement/visit_rules.cpp
  src/stages/roads/passes.cpp
  src/stages/roads/route.cpp
  tests/app/end_to_end_test.cpp
  tests/data/catalog_test.cpp
  tests/data/footprint_data_test.cpp
  tests/data/visit_cells_test.cpp
  tests/grid/render_occupancy_test.cpp
  tests/grid/tile_map_test.cpp
  tests/mapfile/scan_all_maps_test.cpp
  tests/mapfile/template_lib_test.cpp
  tests/native/grid_test.cpp
  tests/native/router_test.cpp
  tests/native/zone_field_test.cpp
  tests/placement/free_space_test.cpp
  tests/placement/guard_pick_test.cpp
  tests/placement/monster_army_test.cpp
  tests/placement/placement_test.cpp
  tests/placement/scroll_spells_test.cpp
  tests/stages/guards_test.cpp
  tests/stages/loot_test.cpp
  tests/stages/mines_test.cpp
  tests/stages/portals_test.cpp
  tests/placement/quest_manager_test.cpp
  tests/placement/quest_names_test.cpp
  tests/placement/quest_test.cpp
  tests/stages/repair_stage_test.cpp
  tests/stages/roads_builders_test.cpp
  tests/stages/roads_network_test.cpp
  tests/stages/seal_visits_test.cpp
  tests/stages/seals_test.cpp
  tests/stages/towns_stage_test.cpp
  tests/stages/water_content_test.cpp
)
list(TRANSFORM BRIMSOLT_COMPILED_ALONE PREPEND ${CMAKE_SOURCE_DIR}/)
set_source_files_properties(${BRIMSOLT_COMPILED_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
