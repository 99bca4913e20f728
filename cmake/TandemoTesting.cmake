find_package(GTest REQUIRED)
include(GoogleTest)

# tandemo_add_test(<name> SOURCES <files…> [LIBS <targets…>] [LABELS <labels…>] [TIMEOUT <s>]
#                  [ENVIRONMENT <NAME=value…>] [GUI | WIDGETS])
# Builds one GoogleTest executable into build/bin and registers each of its test
# cases with CTest. Every test runs with our own test main (a Qt event loop,
# nothing written to the user's log). GUI tests get a QGuiApplication, WIDGETS
# tests a QApplication. ENVIRONMENT is set while the tests run (not while
# they are listed). Each test is labelled with its area (the folder under
# tests/: core, linux, ui, …) besides LABELS, so `ctest -L core` runs them all.
function(tandemo_add_test name)
  cmake_parse_arguments(ARG "GUI;WIDGETS" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(main tandemo_test_main_core)
  if(ARG_GUI)
    set(main tandemo_test_main_gui)
  elseif(ARG_WIDGETS)
    set(main tandemo_test_main_widgets)
  endif()
  file(RELATIVE_PATH area ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" area "${area}")
  list(PREPEND ARG_LABELS ${area})
  list(REMOVE_DUPLICATES ARG_LABELS)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${main} tandemo_fakes ${ARG_LIBS} tandemo_warnings)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}" ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt:
# each test area brings its own folder.
function(tandemo_add_subfolders)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry IN LISTS entries)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt)
      add_subdirectory(${entry})
    endif()
  endforeach()
endfunction()

# The LD_PRELOAD that puts a test under umockdev (made-up devices in a test
# bed), into <var>. Under AddressSanitizer its runtime has to come first.
function(tandemo_umockdev_preload var)
  set(preload libumockdev-preload.so.0)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=address")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(preload "${asan}:${preload}")
  endif()
  set(${var} "LD_PRELOAD=${preload}" PARENT_SCOPE)
endfunction()
