# Helpers that keep each folder's CMakeLists short. Sources are globbed per
# folder so that new files need no edit of a shared list.

# morvo_library(NAME DIR [DEPS ...]): a static library of every *.cc in DIR
# except main.cc. The CMake link edges are the only include edges.
function(morvo_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cc")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cc$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    if(ARGN)
      target_link_libraries(${name} PUBLIC ${ARGN})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    if(ARGN)
      target_link_libraries(${name} INTERFACE ${ARGN})
    endif()
  endif()
endfunction()

# morvo_tests(NAME DIR [DEPS ...]): one GoogleTest executable of every *.cc in DIR.
function(morvo_tests name dir)
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cc")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} morvo_testing GTest::gtest GTest::gtest_main GTest::gmock)
  # The paths are compiled in as well, so a test binary run by hand finds them.
  target_compile_definitions(${name} PRIVATE
    MORVO_BIN_DIR_DEFAULT="${PROJECT_BINARY_DIR}/bin" MORVO_SOURCE_DIR_DEFAULT="${PROJECT_SOURCE_DIR}")
  # A list value: each element is one variable of the tests' environment.
  set(test_env "MORVO_BIN_DIR=${PROJECT_BINARY_DIR}/bin" "MORVO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${test_env}")
endfunction()
