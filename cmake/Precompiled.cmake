# Precompiled headers for the scripted builds (scripts/build.sh, scripts/test.sh and
# scripts/fuzz.sh turn BRIMSOLT_PCH on): the standard library headers that most sources
# include and the JSON library are parsed once for all of the program's folder libraries,
# and once more, with GoogleTest, for all of the test programs. Every target of a group takes
# the headers of its first target (REUSE_FROM), which works because they share their flags.
# A source still includes what it uses: scripts/clang_check.sh compiles each source on its
# own (its project headers; the standard ones above come precompiled there too).
if(BRIMSOLT_PCH)
  set(BRIMSOLT_PCH_STD
    <algorithm> <array> <cmath> <cstddef> <cstdint> <cstdlib> <filesystem> <fstream>
    <functional> <map> <memory> <optional> <ostream> <set> <sstream> <string> <string_view>
    <tuple> <unordered_map> <utility> <vector>)
  # The JSON value's common instantiations, made once in the precompiled header.
  set(json_uses ${CMAKE_SOURCE_DIR}/cmake/precompiled_json.hpp)

  set(first "")
  foreach(lib ${BRIMSOLT_FOLDER_LIBS})
    if(first STREQUAL "")
      set(first ${lib})
      target_precompile_headers(${lib} PRIVATE ${BRIMSOLT_PCH_STD} <nlohmann/json.hpp> ${json_uses})
    else()
      target_precompile_headers(${lib} REUSE_FROM ${first})
    endif()
  endforeach()

  # The test programs take theirs from a program of their own that builds nothing else, so a
  # build of one test program (the ThreadSanitizer build's) compiles no other.
  set(owner_src ${CMAKE_BINARY_DIR}/test_headers.cpp)
  file(CONFIGURE OUTPUT ${owner_src} CONTENT "int main() { return 0; }\n")
  add_executable(brimsolt_test_headers EXCLUDE_FROM_ALL ${owner_src})
  target_link_libraries(brimsolt_test_headers PRIVATE GTest::gtest nlohmann_json::nlohmann_json)
  set_source_files_properties(${owner_src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_precompile_headers(brimsolt_test_headers PRIVATE ${BRIMSOLT_PCH_STD} <nlohmann/json.hpp> ${json_uses}
    <gtest/gtest.h>)
  foreach(folder ${BRIMSOLT_FOLDER_LIST} native)
    if(TARGET test_${folder})
      target_precompile_headers(test_${folder} REUSE_FROM brimsolt_test_headers)
    endif()
  endforeach()
  target_precompile_headers(test_finished_maps REUSE_FROM brimsolt_test_headers)
  # The benchmarks, one program, take theirs with the benchmark library's header.
  if(TARGET brimsolt_bench)
    target_precompile_headers(brimsolt_bench PRIVATE ${BRIMSOLT_PCH_STD} <nlohmann/json.hpp> ${json_uses}
      <benchmark/benchmark.h>)
  endif()
endif()
