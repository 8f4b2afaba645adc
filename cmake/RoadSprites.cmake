# The road sprite tables, placed into the program's assets from their readable source at
# build time (the program checks every entry when it loads them at start-up).
set(BRIMSOLT_ROAD_SPRITES ${BRIMSOLT_BIN_DIR}/assets/road/road_sprite_table.json)
add_custom_command(OUTPUT ${BRIMSOLT_ROAD_SPRITES}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data-src/road_sprite_table.json ${BRIMSOLT_ROAD_SPRITES}
  DEPENDS ${CMAKE_SOURCE_DIR}/data-src/road_sprite_table.json
  COMMENT "Making assets/road/road_sprite_table.json")
add_custom_target(brimsolt_road_sprites ALL DEPENDS ${BRIMSOLT_ROAD_SPRITES})
add_dependencies(Brimsolt_RMG brimsolt_road_sprites)
foreach(target test_stages test_driver test_app brimsolt_bench)
  if(TARGET ${target})
    add_dependencies(${target} brimsolt_road_sprites)
  endif()
endforeach()
