# The edge sprite table of the transition overlays, made from its readable source at build
# time by tools/make_edge_table (which needs only the core layer, so it builds early).
set(BRIMSOLT_EDGE_TABLE ${BRIMSOLT_BIN_DIR}/assets/terrain_deltas/edge_sprite_table.json)
set_property(TARGET make_edge_table PROPERTY LINK_LIBRARIES rmg_core)
add_custom_command(OUTPUT ${BRIMSOLT_EDGE_TABLE}
  COMMAND make_edge_table ${CMAKE_SOURCE_DIR}/data-src/edge_sprite_table.json ${BRIMSOLT_EDGE_TABLE}
  DEPENDS make_edge_table ${CMAKE_SOURCE_DIR}/data-src/edge_sprite_table.json
  COMMENT "Making assets/terrain_deltas/edge_sprite_table.json")
add_custom_target(brimsolt_edge_table ALL DEPENDS ${BRIMSOLT_EDGE_TABLE})
add_dependencies(Brimsolt_RMG brimsolt_edge_table)
# Everything that may run the blend step reads it.
foreach(target test_generator test_layout test_placement test_stages test_driver test_app brimsolt_bench)
  if(TARGET ${target})
    add_dependencies(${target} brimsolt_edge_table)
  endif()
endforeach()
