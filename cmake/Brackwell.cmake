# Build helpers: one static library per source folder, one test binary per test folder.

# bw_library(<folder> [DEPS targets...])
# Target name is the folder with '/' replaced by '_' (engine/core -> engine_core).
function(bw_library dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  string(REPLACE "/" "_" name ${dir})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# bw_tests(<folder> [DEPS targets...] [SUPPORT test sources...])
# Every .cpp under tests/<folder>/ (not in sub-folders that hold their own tests) goes
# into one binary linked with the folder's library and GoogleTest's main. SUPPORT names
# helper sources of another test folder (relative to tests/) that this binary shares.
function(bw_tests dir)
  cmake_parse_arguments(ARG "" "" "DEPS;SUPPORT" ${ARGN})
  string(REPLACE "/" "_" name ${dir})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  foreach(support ${ARG_SUPPORT})
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/tests/${support})
  endforeach()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${name} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;BRACKWELL_HEADLESS=1;ALSOFT_DRIVERS=null")
endfunction()

# Each bench/*.cpp is one Google Benchmark binary.
function(bw_benches)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${srcs})
    get_filename_component(base ${src} NAME_WE)
    add_executable(bench_${base} ${src})
    target_include_directories(bench_${base} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(bench_${base} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
  endforeach()
endfunction()

# Each tests/fuzz/*.cpp is one libFuzzer target.
function(bw_fuzzers)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
  foreach(src ${srcs})
    get_filename_component(base ${src} NAME_WE)
    add_executable(fuzz_${base} ${src})
    target_include_directories(fuzz_${base} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(fuzz_${base} PRIVATE ${ARG_DEPS})
    target_link_options(fuzz_${base} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
