# The sanitizer builds compile their sources in batches (CMAKE_UNITY_BUILD, set by
# scripts/build.sh test and scripts/test.sh): one compiler run for several files reads the shared headers once,
# which makes that build several times faster. A source whose file-local names or namespace
# shortcuts clash with those of another source of its batch compiles on its own. A test file
# whose helpers clash keeps them in a namespace of its own (named after its folder and file)
# instead, so that it still joins a batch.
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
)
list(TRANSFORM BRIMSOLT_COMPILED_ALONE PREPEND ${CMAKE_SOURCE_DIR}/)
set_source_files_properties(${BRIMSOLT_COMPILED_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
