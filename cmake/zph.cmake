# Build helpers shared by every directory.
#
# zph_library(NAME [SOURCES f...] [EXCLUDE f...] [DEPS t...])
#   A static library. Without SOURCES it takes every *.cpp of the directory
#   except *_main.cpp and the files named in EXCLUDE.
# zph_program(NAME SOURCES f... [DEPS t...])
# zph_tests(NAME [SOURCES f...] [DEPS t...])
#   One GoogleTest binary from tests/*_test.cpp (or SOURCES), run under CTest.
#   Tests see ZPH_SOURCE_DIR (top of the tree) and TEST_DATA_DIR (tests/data);
#   test_environment.cpp sets what the binary needs from its environment.
# zph_bench(NAME SOURCES f... [DEPS t...])

function(zph_library name)
  cmake_parse_arguments(Z "" "" "SOURCES;EXCLUDE;DEPS" ${ARGN})
  if(Z_SOURCES)
    set(srcs ${Z_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER srcs EXCLUDE REGEX "_main\\.cpp$")
    foreach(ex IN LISTS Z_EXCLUDE)
      list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
    endforeach()
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${Z_DEPS})
endfunction()

function(zph_program name)
  cmake_parse_arguments(Z "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${Z_SOURCES})
  target_link_libraries(${name} PRIVATE ${Z_DEPS})
endfunction()

# Every test binary sets its own environment (a display for the toolkit),
# so it runs the same started by hand as under CTest.
set(ZPH_TEST_ENVIRONMENT_SOURCE ${CMAKE_CURRENT_LIST_DIR}/test_environment.cpp)

function(zph_tests name)
  if(NOT ZPH_TESTS)
    return()
  endif()
  cmake_parse_arguments(Z "" "PROCESSORS" "SOURCES;DEPS" ${ARGN})
  if(NOT Z_PROCESSORS)
    set(Z_PROCESSORS 1)
  endif()
  if(Z_SOURCES)
    set(srcs ${Z_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${ZPH_TEST_ENVIRONMENT_SOURCE})
  target_link_libraries(${name} PRIVATE ${Z_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZPH_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZPH_BINARY_DIR="${CMAKE_BINARY_DIR}"
    TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" PROCESSORS ${Z_PROCESSORS})
endfunction()

function(zph_bench name)
  if(NOT ZPH_BENCH)
    return()
  endif()
  cmake_parse_arguments(Z "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${Z_SOURCES})
  target_link_libraries(${name} PRIVATE ${Z_DEPS} benchmark::benchmark_main)
endfunction()
