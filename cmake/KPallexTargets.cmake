# Shared helpers for the test, benchmark and fuzz trees. Each folder under tests/, bench/ and
# fuzz/ with a CMakeLists.txt is picked up on its own, so areas never edit a common list.
# The shared "support" folder is added by its parent before the areas, which link to it.

function(kpallex_add_subdirectories parent)
    file(GLOB children CONFIGURE_DEPENDS "${parent}/*/CMakeLists.txt")
    list(SORT children)
    foreach(child IN LISTS children)
        get_filename_component(dir "${child}" DIRECTORY)
        get_filename_component(leaf "${dir}" NAME)
        if(NOT leaf STREQUAL "support")
            add_subdirectory("${dir}")
        endif()
    endforeach()
endfunction()

# kpallex_link_no_undefined(TARGET)
# A shared library is linked with --no-undefined, so that a missing symbol fails the build
# rather than the load. Under clang's sanitizers the runtime is linked into the executable alone
# and a shared library leaves its references to it open, so there the check is left out.
function(kpallex_link_no_undefined target)
    if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize="))
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

# kpallex_add_test(NAME SOURCES ... [LIBS ...] [ENVIRONMENT ...] [LABELS ...] [NO_DISCOVER])
# Links the module's internals statically, GoogleTest and the shared test main, and registers
# every test case as its own ctest entry (each in a fresh process with its own temp folders).
function(kpallex_add_test name)
    cmake_parse_arguments(T "NO_DISCOVER" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE kpallex_core kpallex_testsupport GTest::gtest ${T_LIBS})
    if("concurrency" IN_LIST T_LABELS)
        add_dependencies(kpallex_concurrency_tests ${name})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    if(T_NO_DISCOVER)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
            ENVIRONMENT "${T_ENVIRONMENT}" LABELS "${T_LABELS}")
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${T_TIMEOUT})
        # gtest_discover_tests drops empty property values and splits lists into separate
        # arguments, so labels and environment are set by a script of our own that ctest reads
        # after the discovered list (${name}_TESTS).
        set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
        file(WRITE "${properties_file}"
            "foreach(test IN LISTS ${name}_TESTS)\n"
            "  set_tests_properties(\"\${test}\" PROPERTIES\n"
            "    LABELS [==[${T_LABELS}]==] ENVIRONMENT [==[${T_ENVIRONMENT}]==])\n"
            "endforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
    endif()
endfunction()

# kpallex_add_benchmark(NAME SOURCES ... [LIBS ...])
# The shared main runs the benchmarks in a temporary root of their own, as the tests run.
function(kpallex_add_benchmark name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES} "${PROJECT_SOURCE_DIR}/bench/support/bench_main.cpp")
    target_link_libraries(${name} PRIVATE kpallex_core kpallex_isolation benchmark::benchmark
        ${B_LIBS})
endfunction()

# kpallex_add_fuzzer(NAME SOURCES ... [LIBS ...] [CORPUS dir] [ENVIRONMENT ...])
# With KPALLEX_FUZZ (clang) this is a libFuzzer binary. Otherwise the same target is linked to a
# small driver that replays the corpus and a fixed number of generated inputs, so the suite runs
# every fuzz target under the sanitizers of the ordinary build.
function(kpallex_add_fuzzer name)
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE kpallex_core ${F_LIBS})
    if(KPALLEX_FUZZ)
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        # scripts/fuzz.sh runs what this folder lists: the binary, its seed corpus, then the
        # environment it runs in, one line each.
        list(JOIN F_ENVIRONMENT "\n" environment)
        file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzz-targets/${name}"
            CONTENT "$<TARGET_FILE:${name}>\n${F_CORPUS}\n${environment}\n")
    else()
        target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/fuzz/support/replay_driver.cpp")
        target_link_libraries(${name} PRIVATE kpallex_isolation)
        set(corpus "")
        if(F_CORPUS)
            set(corpus "${F_CORPUS}")
        endif()
        add_test(NAME ${name}.replay COMMAND ${name} ${corpus})
        set_tests_properties(${name}.replay PROPERTIES TIMEOUT 300 LABELS fuzz
            ENVIRONMENT "${F_ENVIRONMENT}")
    endif()
endfunction()
