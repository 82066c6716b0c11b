# SPDX-License-Identifier: MIT
# One library per folder of src/, each seeing only its own headers and those of the libraries
# it links, so that an include against the layers fails to compile.
#
# A library's include root is a folder of the build tree holding one link, named like the
# folder, to the folder itself: "console/console.h" resolves only where console is linked.
set(STRATTO_LAYER_GRAPH "")

function(stratto_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(sources)
    add_library(stratto_${name} STATIC ${sources})
    target_include_directories(stratto_${name} PUBLIC ${root})
    target_compile_options(stratto_${name} PRIVATE ${STRATTO_WARNINGS})
    set(scope PUBLIC)
  else()
    add_library(stratto_${name} INTERFACE)
    target_include_directories(stratto_${name} INTERFACE ${root})
    set(scope INTERFACE)
  endif()
  foreach(used ${arg_USES})
    target_link_libraries(stratto_${name} ${scope} stratto_${used})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY STRATTO_LAYERS ${name})
  # The graph as written, for the test that holds ARCHITECTURE.md to it.
  list(JOIN arg_USES " " uses)
  string(STRIP "${name}: ${uses}" line)
  set_property(GLOBAL APPEND_STRING PROPERTY STRATTO_LAYER_GRAPH "${line}\n")
endfunction()
