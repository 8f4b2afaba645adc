# The packaged (shipped) build of the program: it also looks for custom template folders
# beside the executable. Development builds leave it off.
option(BRIMSOLT_PACKAGED "Build the packaged (shipped) program" OFF)
if(BRIMSOLT_PACKAGED)
  target_compile_definitions(rmg_templates PRIVATE BRIMSOLT_PACKAGED)
endif()
