# kd_add_test(<name> SOURCES ... [LIBS ...] [THREADS])
#
# One GoogleTest executable per call, registered with CTest. THREADS marks a
# test that also runs in the ThreadSanitizer configuration; that
# configuration builds only the target `tsan_tests`.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

set_property(GLOBAL PROPERTY KD_THREAD_TESTS "")

function(kd_add_test name)
  cmake_parse_arguments(ARG "THREADS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  # One translation unit per executable: parsing the test framework's headers
  # once instead of once per file nearly halves the build. Test files keep
  # their file-local names distinct for that reason.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  # One label only: gtest_discover_tests flattens a label list.
  set(label unit)
  if(ARG_THREADS)
    set(label threads)
    set_property(GLOBAL APPEND PROPERTY KD_THREAD_TESTS ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${label})
endfunction()

function(kd_finish_test_targets)
  get_property(thread_tests GLOBAL PROPERTY KD_THREAD_TESTS)
  add_custom_target(tsan_tests)
  if(thread_tests)
    add_dependencies(tsan_tests ${thread_tests})
  endif()
endfunction()
