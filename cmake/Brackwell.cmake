# Build helpers: one static library per source folder, one test binary per test folder.
# Paths are taken from this project's own source folder, so the project also builds when
# another build adds it with add_subdirectory.

set(BW_SOURCE_DIR ${brackwell_SOURCE_DIR})

# bw_library(<folder> [DEPS targets...] [PRIVATE_DEPS targets...])
# The target is named after the folder with '/' replaced by '_' (engine/core ->
# engine_core). DEPS are part of the library's interface (its headers include theirs);
# PRIVATE_DEPS are used inside it only: outside libraries go there, so that their include
# folders never reach the layers above the platform.
function(bw_library dir)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    string(REPLACE "/" "_" name ${dir})
    file(GLOB srcs CONFIGURE_DEPENDS ${BW_SOURCE_DIR}/${dir}/*.cpp ${BW_SOURCE_DIR}/${dir}/*.c)
    # The program's entry and the game-link filling that it shares with the whole-program
    # tests are built apart: they know the layers above their folder.
    list(FILTER srcs EXCLUDE REGEX "/(main|game_layers)\\.cpp$")
    if(srcs)
        add_library(${name} STATIC ${srcs})
        target_include_directories(${name} PUBLIC ${BW_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    else()
        # A folder with no sources yet: an interface library, so dependents can name it.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${BW_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# bw_tests(<folder> [DEPS targets...])
# Every .cpp directly in tests/<folder>/ goes into one binary, test_<name>, linked with the
# folder's library, the shared test support and the tests' main (tests/support/test_main.cpp).
function(bw_tests dir)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    string(REPLACE "/" "_" name ${dir})
    file(GLOB srcs CONFIGURE_DEPENDS ${BW_SOURCE_DIR}/tests/${dir}/*.cpp)
    # Fixtures shared by several binaries come from the test_fixtures library.
    if(BW_TEST_FIXTURE_SRCS)
        list(REMOVE_ITEM srcs ${BW_TEST_FIXTURE_SRCS})
    endif()
    if(NOT srcs)
        return()
    endif()
    add_executable(test_${name} ${srcs})
    target_include_directories(test_${name} PRIVATE ${BW_SOURCE_DIR}/tests)
    target_link_libraries(test_${name} PRIVATE ${name} ${ARG_DEPS} GTest::gtest GTest::gmock test_main)
    if(BRACKWELL_TEST_OPT)
        target_compile_options(test_${name} PRIVATE ${BRACKWELL_TEST_OPT})
    endif()
    # GoogleTest's headers are most of a test file's compile time: test binaries share the
    # test-support library's precompiled copy (not those built with SDL's own defines).
    if(TARGET test_support AND NOT "${ARG_DEPS}" MATCHES "SDL2")
        target_precompile_headers(test_${name} REUSE_FROM test_support)
    endif()
    # Test files are compiled in batches: one compiler run reads the shared headers once for
    # several files, which halves the tests' compile time. GCC's warning about types with
    # internal linkage used by other types only makes sense for headers, and every batched
    # file looks like one.
    if(BRACKWELL_UNITY)
        set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${BRACKWELL_UNITY_BATCH})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(test_${name} PRIVATE -Wno-subobject-linkage)
        endif()
    endif()
    add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600
        ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;BRACKWELL_HEADLESS=1;ALSOFT_DRIVERS=null")
endfunction()

# Each bench/*.cpp is one Google Benchmark binary.
function(bw_benches)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${BW_SOURCE_DIR}/bench/*.cpp)
    foreach(src ${srcs})
        get_filename_component(base ${src} NAME_WE)
        add_executable(bench_${base} ${src})
        target_include_directories(bench_${base} PRIVATE ${BW_SOURCE_DIR} ${BW_SOURCE_DIR}/tests)
        target_link_libraries(bench_${base} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
    endforeach()
endfunction()

# Each tests/fuzz/*.cpp is one libFuzzer target.
function(bw_fuzzers)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${BW_SOURCE_DIR}/tests/fuzz/*.cpp)
    foreach(src ${srcs})
        get_filename_component(base ${src} NAME_WE)
        add_executable(fuzz_${base} ${src})
        target_include_directories(fuzz_${base} PRIVATE ${BW_SOURCE_DIR} ${BW_SOURCE_DIR}/tests)
        target_link_libraries(fuzz_${base} PRIVATE ${ARG_DEPS})
        target_link_options(fuzz_${base} PRIVATE -fsanitize=fuzzer)
    endforeach()
endfunction()
