# Included by CTest (see zelkai_desktop_tests): adds one test per GoogleTest
# suite of ZELKAI_EXECUTABLE, run on a desktop of its own by ZELKAI_DESKTOP.
# The list is written to ZELKAI_TESTS_FILE and made again only when the
# executable is newer.
if(NOT EXISTS "${ZELKAI_EXECUTABLE}")
  add_test("${ZELKAI_PREFIX}.NOT_BUILT" "${ZELKAI_PREFIX}.NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${ZELKAI_TESTS_FILE}" OR NOT "${ZELKAI_TESTS_FILE}" IS_NEWER_THAN "${ZELKAI_EXECUTABLE}"
    OR NOT "${ZELKAI_TESTS_FILE}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
    OR NOT "${ZELKAI_TESTS_FILE}" IS_NEWER_THAN "${CMAKE_PARENT_LIST_FILE}")
  execute_process(COMMAND "${ZELKAI_EXECUTABLE}" --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(WARNING "${ZELKAI_EXECUTABLE} could not list its tests (${result}): ${errors}")
    # A test that fails and shows why.
    add_test("${ZELKAI_PREFIX}.LIST_TESTS" "${ZELKAI_EXECUTABLE}" --gtest_list_tests)
    return()
  endif()
  # Suites start a line ("Suite.", maybe with a comment); their cases are indented.
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND script "add_test([==[${ZELKAI_PREFIX}.${suite}]==] bash [==[${ZELKAI_DESKTOP}]==]"
        " [==[${ZELKAI_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==] --gtest_color=no)\n")
      set(properties "")
      foreach(property IN LISTS ZELKAI_PROPERTIES)
        string(APPEND properties " [==[${property}]==]")
      endforeach()
      string(APPEND script "set_tests_properties([==[${ZELKAI_PREFIX}.${suite}]==] PROPERTIES${properties})\n")
    endif()
  endforeach()
  file(WRITE "${ZELKAI_TESTS_FILE}" "${script}")
endif()
include("${ZELKAI_TESTS_FILE}")
