# The record pack (assets/object_lib.pack) and the hero template (assets/hero/hero_player1.bin),
# made at build time by tools/make_object_lib from their readable source data-src/object_lib.json.

# The pack tool runs during the build: it links only the map file layer and below.
string(REPLACE ";" "," record_pack_group "${BRIMSOLT_UPTO_mapfile}")
set_property(TARGET make_object_lib PROPERTY LINK_LIBRARIES "$<LINK_GROUP:RESCAN,${record_pack_group}>")

set(BRIMSOLT_RECORD_PACK ${BRIMSOLT_BIN_DIR}/assets/object_lib.pack)
set(BRIMSOLT_HERO_TEMPLATE ${BRIMSOLT_BIN_DIR}/assets/hero/hero_player1.bin)
add_custom_command(OUTPUT ${BRIMSOLT_RECORD_PACK} ${BRIMSOLT_HERO_TEMPLATE}
  COMMAND make_object_lib ${CMAKE_SOURCE_DIR}/data-src/object_lib.json ${BRIMSOLT_RECORD_PACK} ${BRIMSOLT_HERO_TEMPLATE}
  DEPENDS make_object_lib ${CMAKE_SOURCE_DIR}/data-src/object_lib.json
  COMMENT "Making assets/object_lib.pack and assets/hero/hero_player1.bin")
add_custom_target(brimsolt_record_pack ALL DEPENDS ${BRIMSOLT_RECORD_PACK} ${BRIMSOLT_HERO_TEMPLATE})
add_dependencies(Brimsolt_RMG brimsolt_record_pack)
if(TARGET brimsolt_bench)
  add_dependencies(brimsolt_bench brimsolt_record_pack)
endif()

# Tests from the map file layer up may build the record library: they need the pack.
set(record_pack_needed OFF)
foreach(folder ${BRIMSOLT_FOLDER_LIST})
  if(folder STREQUAL "mapfile")
    set(record_pack_needed ON)
  endif()
  if(record_pack_needed AND TARGET test_${folder})
    add_dependencies(test_${folder} brimsolt_record_pack)
  endif()
endforeach()
