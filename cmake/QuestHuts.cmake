# The seer's hut records of every soil, made from their readable source at build time. The
# tool checks that the source and the list below name exactly the soils of its hut table.
set(BRIMSOLT_QUEST_HUT_SOILS grass rough swamp volcanic snow sand dirt subterranean)
set(BRIMSOLT_QUEST_HUTS_DIR ${BRIMSOLT_BIN_DIR}/assets/quest_huts)
set(BRIMSOLT_QUEST_HUTS_SRC ${CMAKE_SOURCE_DIR}/data-src/quest_huts.json)
set(quest_hut_files "")
foreach(soil ${BRIMSOLT_QUEST_HUT_SOILS})
  list(APPEND quest_hut_files ${BRIMSOLT_QUEST_HUTS_DIR}/${soil}.bin)
endforeach()
add_custom_command(OUTPUT ${quest_hut_files}
  COMMAND make_quest_huts ${BRIMSOLT_QUEST_HUTS_SRC} ${BRIMSOLT_QUEST_HUTS_DIR} ${BRIMSOLT_QUEST_HUT_SOILS}
  DEPENDS make_quest_huts ${BRIMSOLT_QUEST_HUTS_SRC}
  COMMENT "Making assets/quest_huts/*.bin")
add_custom_target(brimsolt_quest_huts ALL DEPENDS ${quest_hut_files})
add_dependencies(Brimsolt_RMG brimsolt_quest_huts)
# The tests of the placement (the quest and bank managers), the stages and the driver read
# the shipped hut records.
foreach(target test_placement test_stages test_driver)
  if(TARGET ${target})
    add_dependencies(${target} brimsolt_quest_huts)
  endif()
endforeach()
if(TARGET brimsolt_bench)
  add_dependencies(brimsolt_bench brimsolt_quest_huts)
endif()
