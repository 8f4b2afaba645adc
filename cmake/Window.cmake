# The window is Tk 8.6 driven through the Tcl and Tk C libraries.
find_package(TCL REQUIRED)
target_include_directories(rmg_app PUBLIC ${TCL_INCLUDE_PATH} ${TK_INCLUDE_PATH})
target_link_libraries(rmg_app PUBLIC ${TK_LIBRARY} ${TCL_LIBRARY} X11)
# The window's own tests are among the application's tests; scripts/test.sh runs them under a
# virtual display when there is no display.
