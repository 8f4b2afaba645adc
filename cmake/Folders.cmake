# Each folder of src/ becomes a static library rmg_<folder> of its *.cpp files
# (subfolders included). Folders come in layers separated by "|", bottom up: a folder
# includes headers of its own layer and of the layers below only (every build checks this,
# target brimsolt_layers), and its tests (tests/<folder>/*.cpp) link every folder of its own
# layer and of the layers below only, so work in a higher layer never stops a lower layer's
# tests from building. The interface library `brimsolt` is the whole program.

set(BRIMSOLT_FOLDER_LIBS "")

function(brimsolt_folders)
  set(libs "")
  set(layer "")
  set(folders "")
  foreach(folder ${ARGN} |)
    if(folder STREQUAL "|")
      foreach(member ${layer})
        set(BRIMSOLT_UPTO_${member} ${libs} PARENT_SCOPE)
      endforeach()
      set(layer "")
      continue()
    endif()
    list(APPEND layer ${folder})
    list(APPEND folders ${folder})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    if(sources)
      set(lib rmg_${folder})
      add_library(${lib} STATIC ${sources})
      target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
      target_compile_definitions(${lib} PUBLIC BRIMSOLT_VERSION="${PROJECT_VERSION}"
        BRIMSOLT_DATA_KEY="${BRIMSOLT_DATA_KEY}")
      target_link_libraries(${lib} PUBLIC nlohmann_json::nlohmann_json ZLIB::ZLIB OpenSSL::Crypto
        Threads::Threads ${CMAKE_DL_LIBS})
      list(APPEND libs ${lib})
    endif()
  endforeach()
  set(BRIMSOLT_FOLDER_LIST ${folders} PARENT_SCOPE)
  set(BRIMSOLT_FOLDER_LIBS ${libs} PARENT_SCOPE)
  string(REPLACE ";" " " layers "${ARGN}")
  add_custom_target(brimsolt_layers ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} "-DLAYERS=${layers}"
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that includes run down the folder layers" VERBATIM)
  foreach(lib ${libs})
    add_dependencies(${lib} brimsolt_layers)
  endforeach()
  # The check itself is tested: each kind of fault planted in a copy of src/ fails it.
  add_test(NAME layer_check_refuses_each_fault
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} "-DLAYERS=${layers}"
            -DWORK=${CMAKE_BINARY_DIR}/layer_check_test -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayersTest.cmake)
  add_library(brimsolt INTERFACE)
  target_include_directories(brimsolt INTERFACE ${CMAKE_SOURCE_DIR}/src)
  if(libs)
    string(REPLACE ";" "," group "${libs}")
    target_link_libraries(brimsolt INTERFACE "$<LINK_GROUP:RESCAN,${group}>")
  endif()
endfunction()

# 1 in the sanitizer builds, where a test that generates many whole maps generates a few
# (the finished-map check of the release step generates the rest), else 0.
if(BRIMSOLT_SANITIZE OR BRIMSOLT_TSAN)
  set(BRIMSOLT_SANITIZED 1)
else()
  set(BRIMSOLT_SANITIZED 0)
endif()

function(brimsolt_folder_tests)
  foreach(folder ${BRIMSOLT_FOLDER_LIST} native)
    # A folder's tests, with those of its subfolders (tests/stages/<subsystem>), in the order
    # of their file names, so that a test keeps its batch of the unity build wherever it lies.
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
    set(keyed "")
    foreach(file ${found})
      get_filename_component(name ${file} NAME)
      list(APPEND keyed "${name}|${file}")
    endforeach()
    list(SORT keyed)
    set(tests "")
    foreach(entry ${keyed})
      string(REGEX REPLACE "^[^|]*\\|" "" file "${entry}")
      list(APPEND tests ${file})
    endforeach()
    if(NOT tests)
      continue()
    endif()
    set(exe test_${folder})
    add_executable(${exe} ${tests})
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${exe} PRIVATE
      BRIMSOLT_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
      BRIMSOLT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      BRIMSOLT_SANITIZED=${BRIMSOLT_SANITIZED})
    if(folder STREQUAL "native")
      target_link_libraries(${exe} PRIVATE brimsolt_core)
      if(BRIMSOLT_UPTO_core)
        target_link_libraries(${exe} PRIVATE ${BRIMSOLT_UPTO_core})
      endif()
    else()
      set(libs ${BRIMSOLT_UPTO_${folder}})
      if(libs)
        string(REPLACE ";" "," group "${libs}")
        target_link_libraries(${exe} PRIVATE "$<LINK_GROUP:RESCAN,${group}>")
      endif()
    endif()
    target_link_libraries(${exe} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main nlohmann_json::nlohmann_json)
    add_dependencies(${exe} brimsolt_core brimsolt_data)
    # A test process of the sanitizer build takes most of a second to start, so each folder's
    # tests run in one process; the application's long generations run one by one, side by side.
    if(folder STREQUAL "app")
      # The font library of the window's tests keeps caches for the life of the process.
      # They start before the other folders' (see the COST in CMakeLists.txt): several of
      # them are whole generations.
      # The window's tests (suites named Window...) share the one display of the run: two
      # windows open at once cover each other and a screenshot reads the other's pixels, so
      # they hold the display one at a time, while the rest run side by side.
      set(app_env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/app/lsan.supp")
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 TEST_FILTER "Window*"
        PROPERTIES TIMEOUT 900 COST 200 RESOURCE_LOCK x_display ENVIRONMENT "${app_env}")
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 TEST_FILTER "-Window*"
        PROPERTIES TIMEOUT 900 COST 200 ENVIRONMENT "${app_env}")
    else()
      add_test(NAME ${exe} COMMAND ${exe})
      set_tests_properties(${exe} PROPERTIES TIMEOUT 900)
    endif()
  endforeach()
endfunction()
