find_package(GTest REQUIRED)
include(GoogleTest)

# The fixtures in tests/fixtures that start real components, by name.
set(TANDEMO_TEST_FIXTURES service pulse desktop eds sway bus kwin keyboards logind gnome)

# tandemo_add_test(<name> SOURCES <files…> [LIBS <targets…>] [FIXTURES <fixtures…>] [TIMEOUT <s>]
#                  [ENVIRONMENT <NAME=value>] [ONE_PROCESS <filter>] [GUI | WIDGETS])
# Builds one GoogleTest executable into build/bin and registers each of its test
# cases with CTest. Every test runs with our own test main (a Qt event loop,
# nothing written to the user's log). GUI tests get a QGuiApplication, WIDGETS
# tests a QApplication. Each test is labelled with its area (the folder under
# tests/: core, linux, ui, …) and its feature folder (core/dictation,
# linux/pulse, …), so `ctest -L core` or `ctest -L core/dictation` runs them.
# FIXTURES names the real components the suite starts (one of
# TANDEMO_TEST_FIXTURES); a suite whose fixture is not built (the service, when
# TANDEMO_BUILD_SERVICE is off) is left out with a note. ENVIRONMENT is set
# while the tests run (not while they are listed). ONE_PROCESS names the
# cases (a GoogleTest filter, "*" for all) that run together as one CTest
# test, <name>.together, so that a fixture slow to start that their suite
# starts once (SetUpTestSuite) serves them all; the TIMEOUT is then theirs
# together.
function(tandemo_add_test name)
  cmake_parse_arguments(ARG "GUI;WIDGETS" "TIMEOUT;ENVIRONMENT;ONE_PROCESS" "SOURCES;LIBS;FIXTURES" ${ARGN})
  foreach(fixture IN LISTS ARG_FIXTURES)
    if(NOT fixture IN_LIST TANDEMO_TEST_FIXTURES)
      message(FATAL_ERROR "${name}: there is no fixture \"${fixture}\" (there are: ${TANDEMO_TEST_FIXTURES})")
    endif()
    if(NOT TARGET tandemo_fixture_${fixture})
      message(STATUS "Leaving out ${name}: the ${fixture} fixture is not built")
      return()
    endif()
    list(APPEND ARG_LIBS tandemo_fixture_${fixture})
  endforeach()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(main tandemo_test_main_core)
  if(ARG_GUI)
    set(main tandemo_test_main_gui)
  elseif(ARG_WIDGETS)
    set(main tandemo_test_main_widgets)
  endif()
  # The labels go on the folder (ctest applies a folder's labels to every test
  # found in it): a list of labels does not survive gtest_discover_tests.
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX MATCH "^[^/]+" area "${folder}")
  string(REGEX MATCH "^[^/]+/[^/]+" feature "${folder}")
  get_property(labels DIRECTORY PROPERTY LABELS)
  list(APPEND labels ${area} ${feature})
  list(REMOVE_DUPLICATES labels)
  set_property(DIRECTORY PROPERTY LABELS ${labels})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${main} tandemo_fakes ${ARG_LIBS} tandemo_warnings)
  if(ARG_ONE_PROCESS)
    add_test(NAME ${name}.together COMMAND ${name} --gtest_filter=${ARG_ONE_PROCESS})
    set_tests_properties(${name}.together PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENVIRONMENT}")
    if(ARG_ONE_PROCESS STREQUAL "*")
      return()
    endif()
  endif()
  set(filter)
  if(ARG_ONE_PROCESS)
    set(filter TEST_FILTER "-${ARG_ONE_PROCESS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    ${filter}
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

# The LD_PRELOAD that puts a test under umockdev (made-up devices in a test
# bed), as NAME=value into <var>. Under AddressSanitizer its runtime has to
# come first.
function(tandemo_umockdev_preload var)
  set(preload libumockdev-preload.so.0)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=address")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(preload "${asan}:${preload}")
  endif()
  set(${var} "LD_PRELOAD=${preload}" PARENT_SCOPE)
endfunction()
