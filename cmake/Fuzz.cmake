# Fuzz targets: one source file each in fuzz/ (replay_main.cpp aside), each defining
# LLVMFuzzerTestOneInput over the program's libraries.
# - With BRIMSOLT_FUZZ (clang only) the whole build carries libFuzzer's coverage and the
#   address and undefined-behaviour sanitizers, and each target becomes the fuzzer
#   fuzz_<name>; scripts/fuzz.sh builds and runs them.
# - Otherwise each target becomes fuzz_replay_<name>, which runs it once over every file of
#   fuzz/corpus/<name> (the seeds) and fuzz/crashes/<name> (every input that once failed):
#   the test fuzz_corpus_<name>.
option(BRIMSOLT_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

file(GLOB BRIMSOLT_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
list(FILTER BRIMSOLT_FUZZ_SOURCES EXCLUDE REGEX "/replay_main\\.cpp$")

if(BRIMSOLT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BRIMSOLT_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # The flag variables are read when the build files are written, so they reach every
  # target of this directory, those made above included.
  set(fuzz_flags "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
  string(APPEND CMAKE_C_FLAGS " ${fuzz_flags}")
  string(APPEND CMAKE_CXX_FLAGS " ${fuzz_flags}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -fsanitize=address,undefined")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -fsanitize=address,undefined")
endif()

# The folder each target exercises: it links that folder's layer and the layers below, so a
# fuzz build compiles only what its targets run. A target not listed links the whole program.
set(BRIMSOLT_FUZZ_LAYER_data_store data)
set(BRIMSOLT_FUZZ_LAYER_map_reader mapfile)
set(BRIMSOLT_FUZZ_LAYER_template_folder templates)

foreach(src ${BRIMSOLT_FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  if(BRIMSOLT_FUZZ)
    set(exe fuzz_${name})
    add_executable(${exe} ${src})
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  else()
    set(exe fuzz_replay_${name})
    add_executable(${exe} ${src} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME fuzz_corpus_${name}
      COMMAND ${exe} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name} ${CMAKE_SOURCE_DIR}/fuzz/crashes/${name})
  endif()
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/fuzz)
  if(DEFINED BRIMSOLT_FUZZ_LAYER_${name})
    string(REPLACE ";" "," group "${BRIMSOLT_UPTO_${BRIMSOLT_FUZZ_LAYER_${name}}}")
    target_link_libraries(${exe} PRIVATE "$<LINK_GROUP:RESCAN,${group}>")
  else()
    target_link_libraries(${exe} PRIVATE brimsolt)
  endif()
  add_dependencies(${exe} brimsolt_core brimsolt_data brimsolt_scaffold)
endforeach()
