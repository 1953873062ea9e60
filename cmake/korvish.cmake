# Small helpers shared by the subsystem folders.

# korvish_library(NAME folder DEPS ...): a static library of every .cpp under the folder.
function(korvish_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    # A folder with headers only (or none yet) still gives a target others can link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Every test ends within a time limit, so a hung one fails instead of holding up the run. Cases
# take seconds at most on an idle machine; the limit leaves room for a loaded two-core one and the
# sanitizer build. Tests that need longer name their own TIMEOUT.
set(KORVISH_TEST_TIMEOUT 120)

# korvish_test(NAME LABEL label SOURCES ... DEPS ... [LOCK resource] [TIMEOUT seconds]): one
# GoogleTest binary registered with ctest, each case a test of its own.
# LABEL is "unit", "scene", "e2e" or "e2e-server" (the server alone, driven over loopback); the
# sanitizer run takes all but "e2e".
# LOCK names a resource the test's cases must not share with other tests running at once.
function(korvish_test name)
  cmake_parse_arguments(ARG "" "LABEL;LOCK;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # A test's own code is mostly assertion macros: lightly optimised it builds in half the time,
  # while the code under test keeps the build's optimisation.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  # The folders reach the tests as compile definitions: gtest_discover_tests splits a list of
  # several environment variables at its semicolons, so only one variable goes that way.
  target_compile_definitions(${name} PRIVATE
    KORVISH_BIN_DIR="${KORVISH_BIN_DIR}" KORVISH_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(lock)
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${KORVISH_TEST_TIMEOUT})
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL}
    ENVIRONMENT "SDL_AUDIODRIVER=dummy" ${lock} TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# korvish_command_test(NAME LABEL label [TIMEOUT seconds] [ENVIRONMENT ...] COMMAND ...): a test
# that is a command line rather than a GoogleTest binary, with the same time limit.
function(korvish_command_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "ENVIRONMENT;COMMAND" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${KORVISH_TEST_TIMEOUT})
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()

# korvish_add_subfolders(): adds every sub-folder that has a CMakeLists.txt, so a subsystem joins
# tests/, bench/, tools/ or fuzz/ just by having a folder there. Server folders wait for the server.
function(korvish_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      if(child STREQUAL "server" AND NOT KORVISH_SERVER)
        continue()
      endif()
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
