# One library per module: Public/ is the include root others see, Private/ holds the sources (and the
# headers only the module itself includes), Tests/ becomes one test executable <Module>Tests.
#
#   bw_module(NAME Core DEPS ... LIBS ... [DIR path])
#
# Sources are globbed with CONFIGURE_DEPENDS so a new file only needs a rebuild, not a manual re-configure.

set(BW_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers -Werror)

function(bw_module)
  cmake_parse_arguments(M "" "NAME;DIR" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${M_DIR}/Private/*.cpp ${M_DIR}/Private/*.c)
  file(GLOB_RECURSE _hdrs CONFIGURE_DEPENDS ${M_DIR}/Public/*.h ${M_DIR}/Private/*.h)
  if(NOT _srcs)
    message(STATUS "${M_NAME}: no sources yet, skipped")
    return()
  endif()
  # Shared, so every class and module that registers itself from a static initialiser is loaded with its
  # library, whoever links it.
  add_library(${M_NAME} SHARED ${_srcs} ${_hdrs})
  target_link_options(${M_NAME} PUBLIC -Wl,--no-as-needed)
  target_include_directories(${M_NAME} PUBLIC ${M_DIR}/Public PRIVATE ${M_DIR}/Private)
  # Nothing replaces our functions at load time, so calls inside a library may be direct and inlined rather than
  # going through the PLT as interposable symbols would require.
  target_compile_options(${M_NAME} PRIVATE ${BW_WARNINGS} -fno-semantic-interposition)
  target_link_libraries(${M_NAME} PUBLIC ${M_DEPS} ${M_LIBS})

  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS ${M_DIR}/Tests/*.cpp)
  if(BW_BUILD_TESTS AND _tests)
    add_executable(${M_NAME}Tests ${_tests})
    target_include_directories(${M_NAME}Tests PRIVATE ${M_DIR}/Private ${M_DIR}/Tests)
    target_compile_options(${M_NAME}Tests PRIVATE ${BW_WARNINGS})
    target_link_libraries(${M_NAME}Tests PRIVATE ${M_NAME} ${M_TEST_LIBS}
      GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME ${M_NAME}Tests COMMAND ${M_NAME}Tests --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(${M_NAME}Tests PROPERTIES ENVIRONMENT "BW_ROOT=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()
