# The window is Tk 8.6 driven through the Tcl and Tk C libraries.
find_package(TCL REQUIRED)
target_include_directories(rmg_app PUBLIC ${TCL_INCLUDE_PATH} ${TK_INCLUDE_PATH})
target_link_libraries(rmg_app PUBLIC ${TK_LIBRARY} ${TCL_LIBRARY} X11)
# The window's own tests run under a virtual display.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN AND TARGET test_app)
  add_test(NAME app_window COMMAND ${XVFB_RUN} -a $<TARGET_FILE:test_app> --gtest_filter=Window*)
  # The font library keeps caches for the life of the process.
  set_tests_properties(app_window PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/app/lsan.supp")
endif()
