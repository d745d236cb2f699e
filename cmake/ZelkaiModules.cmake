# One static library per subsystem folder of src/, each named zelkai_<folder>.
# zelkai_module(<folder> [SOURCES_FROM dir...] DEPS <targets...>)
function(zelkai_module name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS ${name})
  endif()
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  add_library(zelkai_${name} STATIC ${sources})
  target_include_directories(zelkai_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zelkai_${name} PUBLIC ${ARG_DEPS})
endfunction()

include(GoogleTest)

# One GoogleTest executable per folder of tests/; every *Test.cpp in it. Each
# case is a CTest test of its own (core.LineSplitterTest.SplitsLines), found
# when CTest starts, so `ctest -j` spreads the cases over the cores. The
# integration folder runs real GTK and WebKitGTK: each of its test suites is
# one CTest test on a desktop of its own (scripts/with-desktop.sh), beside the
# others. TIMEOUT is per CTest test.
# zelkai_tests(<folder> LABEL unit|peers|integration [TIMEOUT s] [ENVIRONMENT var=value...] DEPS <targets...>)
function(zelkai_tests name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "DEPS;ENVIRONMENT" ${ARGN})
  string(REPLACE "/" "_" target ${name})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*Test.cpp)
  file(GLOB fixtures CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*Fixture.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(tests_${target} ${sources} ${fixtures})
  target_include_directories(tests_${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tests_${target} PRIVATE ${ARG_DEPS} zelkai_test_support GTest::gtest GTest::gmock)
  # Line tables only for the test files' own code: a stack printed by a test
  # keeps their functions and lines, the libraries under test keep their full
  # debug info, and a test file builds in about a third less time.
  target_compile_options(tests_${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(properties LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  if(ARG_ENVIRONMENT)
    list(JOIN ARG_ENVIRONMENT "\\;" environment)
    list(APPEND properties ENVIRONMENT ${environment})
  endif()
  # A test still running half a minute before its limit prints its threads'
  # stacks (a property of its own: a second ENVIRONMENT entry is lost on the
  # way through the test discovery).
  math(EXPR stacks_after "${ARG_TIMEOUT} - 30")
  list(APPEND properties ENVIRONMENT_MODIFICATION "ZELKAI_STACKS_AFTER=set:${stacks_after}")
  if(ARG_LABEL STREQUAL "integration")
    zelkai_desktop_tests(tests_${target} ${name} with-desktop.sh ${properties})
  elseif(ARG_LABEL STREQUAL "wayland")
    zelkai_desktop_tests(tests_${target} ${name} with-wayland-desktop.sh ${properties})
  else()
    gtest_discover_tests(tests_${target} TEST_PREFIX "${name}." EXTRA_ARGS --gtest_color=no
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${properties})
  endif()
endfunction()

# Registers one CTest test per GoogleTest suite of <target>, named
# <prefix>.<suite>, each run by <script> in scripts/ on a desktop of its own:
# with-desktop.sh (an X server, a D-Bus session and a window manager) or
# with-wayland-desktop.sh (a headless Wayland compositor with XWayland,
# PipeWire and the desktop portal). The suites are listed when CTest starts,
# again only after the executable changed (cmake/DesktopTests.cmake).
function(zelkai_desktop_tests target prefix script)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_desktop")
  string(REPLACE ";" "]==] [==[" properties "${ARGN}")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"set(ZELKAI_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(ZELKAI_PREFIX [==[${prefix}]==])
set(ZELKAI_DESKTOP [==[${PROJECT_SOURCE_DIR}/scripts/${script}]==])
set(ZELKAI_PROPERTIES [==[${properties}]==])
set(ZELKAI_TESTS_FILE [==[${base}_tests.cmake]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/DesktopTests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# zelkai_loadable(<name> DIR <folder under src/ or tests/> OWNER <target> DEPS <targets...>)
# A module loaded on first use (core/LoadableModule): every *.cpp of the
# folder, built into modules/libzelkai-<name>.so. It links none of the
# program's own libraries, only what it wraps. Building the owner builds it.
set(ZELKAI_MODULE_OUTPUT ${PROJECT_BINARY_DIR}/src/modules)
function(zelkai_loadable name)
  cmake_parse_arguments(ARG "" "DIR;OWNER" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  add_library(zelkai-${name} MODULE ${sources})
  target_include_directories(zelkai-${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zelkai-${name} PRIVATE ${ARG_DEPS})
  target_link_options(zelkai-${name} PRIVATE -Wl,--no-undefined)
  set_target_properties(zelkai-${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZELKAI_MODULE_OUTPUT} PREFIX lib)
  add_dependencies(${ARG_OWNER} zelkai-${name})
endfunction()

# A program loads modules only from the folder named modules beside it: the
# programs of this build folder other than the program itself (tests,
# benches) find the build's modules through a link of that name.
function(zelkai_modules_beside_programs)
  file(MAKE_DIRECTORY ${ZELKAI_MODULE_OUTPUT})
  file(CREATE_LINK ${ZELKAI_MODULE_OUTPUT} ${CMAKE_CURRENT_BINARY_DIR}/modules SYMBOLIC)
endfunction()
