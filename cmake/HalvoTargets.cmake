# One static library per source folder; one test executable per test folder.
# Sources are globbed so that adding a class pair needs no CMake edit.

set(HALVO_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")

# halvo_library(<name> DIR <folder> [DEPS <targets>...])
function(halvo_library name)
    cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${ARG_DIR}/*.cpp")
    file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${ARG_DIR}/*.h")
    if(sources)
        add_library(${name} STATIC ${sources} ${headers})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    else()
        # A folder of headers only (or not yet filled).
        add_library(${name} INTERFACE ${headers})
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# Test executables use the main() of tests/support, which points HOME, the XDG folders and
# HALVO_FOLDER_ROOT into the build tree before any test runs.
# Each test executable runs as a few CTest shards rather than one process per test: starting a
# process (and the sanitizer runtimes) cost more than most tests, and the shards still spread
# over the cores. Run an executable directly to see or filter its single tests.
set(HALVO_TEST_SHARDS 3 CACHE STRING "CTest shards per test executable")
function(halvo_discover_tests target)
    cmake_parse_arguments(ARG "" "" "LABELS;PROPERTIES" ${ARGN})
    math(EXPR last "${HALVO_TEST_SHARDS} - 1")
    foreach(index RANGE ${last})
        set(name "${target}/${index}")
        add_test(NAME "${name}" COMMAND ${target} --gtest_brief=1)
        set_tests_properties("${name}" PROPERTIES
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${HALVO_TEST_SHARDS};GTEST_SHARD_INDEX=${index}"
            LABELS "${ARG_LABELS}" TIMEOUT 900 ${ARG_PROPERTIES})
    endforeach()
endfunction()

# Test code only drives the libraries, which keep the tree's optimisation: compiled lighter it
# builds in about half the time (under AddressSanitizer most of all).
#
# The presets compile library sources eight to a translation unit (CMAKE_UNITY_BUILD) and test files
# sixteen to one (a fifth less compile time than six, measured): each file pulls in the library
# headers (and GoogleTest), which otherwise dominate the
# build. Helpers private to a file must therefore not share a name with another file's, and
# everything a test file declares lives in a namespace named after the file.
set(HALVO_TEST_UNITY_BATCH 0 CACHE STRING "Test files per translation unit (0 or 1: one each)")
function(halvo_lighten_test_build target)
    if(HALVO_TEST_UNITY_BATCH GREATER 1)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${HALVO_TEST_UNITY_BATCH})
    endif()
    if(HALVO_SANITIZE STREQUAL "address")
        # The product's code keeps UBSan; on the tests' own code its checks cost a third of the
        # compile and guard only the harness.
        target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
    elseif(CMAKE_BUILD_TYPE STREQUAL "Release")
        target_compile_options(${target} PRIVATE -O1)
    endif()
endfunction()

# halvo_hot_sources(<files>...)
# The DSP kernels the ASan tests spend most of their time in (resampling, convolution, FFT glue,
# decoding, filters) compile at -O2 there, so their loops vectorise and unroll; they keep every
# sanitizer check. A file with its own options leaves the unity batches and compiles alone.
function(halvo_hot_sources)
    if(HALVO_SANITIZE STREQUAL "address")
        set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-O2")
    endif()
endfunction()

# halvo_link_depends_on_file(<target> <generated file>)
# A test that only reads a generated file at run time: its link waits for the file, its objects do
# not (a target dependency would hold them back until the generator is built and has run, which
# leaves the end of a build to them alone).
function(halvo_link_depends_on_file target file)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${file}")
endfunction()

# halvo_test_folder(<name> DIR <tests/folder> LIBS <targets>...)
# <name>_tests gets every *Test.cpp except *StressTest.cpp; the stress tests go
# into <name>_stress_tests, labelled "concurrency" and also built under TSan.
function(halvo_test_folder name)
    cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
    file(GLOB all_tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${ARG_DIR}/*Test.cpp")
    set(stress_tests ${all_tests})
    list(FILTER stress_tests INCLUDE REGEX "StressTest\\.cpp$")
    set(plain_tests ${all_tests})
    list(FILTER plain_tests EXCLUDE REGEX "StressTest\\.cpp$")

    if(NOT HALVO_UNIT_TESTS)
        return()
    endif()
    if(plain_tests AND NOT HALVO_STRESS_TESTS_ONLY)
        add_executable(${name}_tests ${plain_tests})
        target_link_libraries(${name}_tests PRIVATE ${ARG_LIBS} halvo_test_support GTest::gmock)
        halvo_lighten_test_build(${name}_tests)
        halvo_discover_tests(${name}_tests LABELS unit)
    endif()
    if(stress_tests)
        add_executable(${name}_stress_tests ${stress_tests})
        target_link_libraries(${name}_stress_tests PRIVATE ${ARG_LIBS} halvo_test_support GTest::gmock)
        halvo_lighten_test_build(${name}_stress_tests)
        halvo_discover_tests(${name}_stress_tests LABELS concurrency)
        add_dependencies(stress_tests ${name}_stress_tests)
    endif()
endfunction()

# halvo_benchmark(<name> SOURCES <files>... LIBS <targets>...)
function(halvo_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
