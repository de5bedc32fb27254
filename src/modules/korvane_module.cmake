# A module made of every source file in the calling folder: the shared module
# "korvane-<NAME>.so", written to the build folder's lib/korvane and installed in lib/korvane.
# It exports its entry point only: the static libraries it is made with stay its own, and it
# needs only the shared libraries it calls.
#   korvane_module(NAME speech DEPS korvane_tts ${TORCH_LIBRARIES})
set(KORVANE_MODULE_BUILD_DIR ${PROJECT_BINARY_DIR}/lib/korvane CACHE INTERNAL "Where the build writes the modules")
# Static libraries go into modules too.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

function(korvane_module)
  cmake_parse_arguments(ARG "" "NAME" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target korvane_${ARG_NAME}_module)
  add_library(${target} MODULE ${sources})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME korvane-${ARG_NAME} PREFIX ""
                        LIBRARY_OUTPUT_DIRECTORY ${KORVANE_MODULE_BUILD_DIR}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE korvane_module_loader ${ARG_DEPS})
  target_link_options(${target} PRIVATE LINKER:--exclude-libs,ALL LINKER:--as-needed)
  korvane_warnings(${target})
  install(TARGETS ${target} LIBRARY DESTINATION lib/korvane)
  set_property(GLOBAL APPEND PROPERTY KORVANE_MODULES ${target})
endfunction()
