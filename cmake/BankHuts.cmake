# The base records of the creature banks, made from their readable source at build time into
# the program's object catalogue folder. The tool checks that the source and the list below
# name exactly the records of its bank table.
set(BRIMSOLT_BANK_HUT_NAMES Hive Conservatory)
set(BRIMSOLT_BANK_HUTS_DIR ${BRIMSOLT_BIN_DIR}/object_catalog/special/quests/banks)
set(BRIMSOLT_BANK_HUTS_SRC ${CMAKE_SOURCE_DIR}/data-src/bank_huts.json)
set(bank_hut_files "")
foreach(name ${BRIMSOLT_BANK_HUT_NAMES})
  list(APPEND bank_hut_files ${BRIMSOLT_BANK_HUTS_DIR}/${name}.bin)
endforeach()
add_custom_command(OUTPUT ${bank_hut_files}
  COMMAND make_quest_huts --banks ${BRIMSOLT_BANK_HUTS_SRC} ${BRIMSOLT_BANK_HUTS_DIR} ${BRIMSOLT_BANK_HUT_NAMES}
  DEPENDS make_quest_huts ${BRIMSOLT_BANK_HUTS_SRC}
  COMMENT "Making object_catalog/special/quests/banks/*.bin")
add_custom_target(brimsolt_bank_huts ALL DEPENDS ${bank_hut_files})
add_dependencies(Brimsolt_RMG brimsolt_bank_huts)
# The tests of the placement (the quest and bank managers), the stages and the driver read
# the shipped bank records.
foreach(target test_placement test_stages test_driver)
  if(TARGET ${target})
    add_dependencies(${target} brimsolt_bank_huts)
  endif()
endforeach()
if(TARGET brimsolt_bench)
  add_dependencies(brimsolt_bench brimsolt_bank_huts)
endif()
