# The window is Tk 8.6 driven through the Tcl and Tk C libraries. Its code calls them through
# their stub tables and loads the shared libraries only when a window opens
# (src/app/window_libraries.cpp), so the program links the static stub libraries and neither
# Tcl, Tk nor the X libraries: a command-line run does not pay for loading them.
find_package(TCL REQUIRED)
find_package(TclStub REQUIRED)
target_include_directories(rmg_app PUBLIC ${TCL_INCLUDE_PATH} ${TK_INCLUDE_PATH})
target_compile_definitions(rmg_app PUBLIC USE_TCL_STUBS USE_TK_STUBS)
target_link_libraries(rmg_app PUBLIC ${TK_STUB_LIBRARY} ${TCL_STUB_LIBRARY} ${CMAKE_DL_LIBS})
# The window's own tests are among the application's tests; scripts/test.sh runs them under a
# virtual display when there is no display. Their screenshot reads the window's pixels by Xlib.
target_link_libraries(test_app PRIVATE X11)
