# qlv_add_tests(<name> SOURCES <files...> LIBS <targets...>)
#
# One GoogleTest executable per module, registered test by test with CTest.
# Every test runs with its own application-data folder and registry file inside
# the build tree, so no test touches the user's real trace log or settings.
function(qlv_add_tests name)
  if(NOT QLV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES QLV_TEST ON)
  set(test_home ${CMAKE_BINARY_DIR}/test-home/${name})
  file(MAKE_DIRECTORY ${test_home})
  # The environment is set by running each test through env(1): a list given
  # to the ENVIRONMENT property does not survive test discovery whole.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "/usr/bin/env;APPDATA=${test_home}/appdata;QLV_REGISTRY=${test_home}/registry.reg;TMPDIR=${test_home};QLV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QLV_SHARED_DIR=${CMAKE_SOURCE_DIR}/../shared")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${test_home})
endfunction()

# qlv_module(<target> [ROOT <dir>] [SOURCES <files...>] [LIBS <targets...>] [TEST_LIBS <targets...>] [TESTS <name>])
#
# A module folder: public headers in <dir>/include, sources in <dir>/src
# (recursively), tests in <dir>/tests. Without sources the target is a
# header-only INTERFACE library. The test executable is named <TESTS>, or
# <target minus "qlv_">_tests.
function(qlv_module target)
  cmake_parse_arguments(ARG "" "ROOT;TESTS" "LIBS;TEST_LIBS;SOURCES" ${ARGN})
  if(NOT ARG_ROOT)
    set(ARG_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${ARG_ROOT}/src/*.cpp ${ARG_ROOT}/src/*.c)
  endif()
  qlv_library(${target} SOURCES ${ARG_SOURCES} INCLUDE ${ARG_ROOT}/include LIBS ${ARG_LIBS})
  file(GLOB tests CONFIGURE_DEPENDS ${ARG_ROOT}/tests/*.cpp)
  if(tests)
    if(NOT ARG_TESTS)
      string(REGEX REPLACE "^qlv_" "" ARG_TESTS ${target})
      set(ARG_TESTS ${ARG_TESTS}_tests)
    endif()
    qlv_add_tests(${ARG_TESTS} SOURCES ${tests} LIBS ${target} ${ARG_TEST_LIBS})
  endif()
endfunction()

# qlv_library(<target> SOURCES <files...> INCLUDE <dir> LIBS <targets...>)
# A static library, or a header-only INTERFACE library while it has no sources.
function(qlv_library target)
  cmake_parse_arguments(ARG "" "INCLUDE" "SOURCES;LIBS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${ARG_INCLUDE})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${ARG_INCLUDE})
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
  endif()
endfunction()
