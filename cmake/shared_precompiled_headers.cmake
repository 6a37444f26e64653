# GoogleTest's header, parsed again by every test, is compiled once per build tree and shared.
# The compiler uses a shared header only where the flags agree (the same options, and no macro
# defined when the header was compiled that the user leaves out), so it is owned by a small
# program that links just the libraries whose headers it holds; the targets that reuse it may add
# include directories and macros of their own.
#
# CLI11 and nlohmann-json are not precompiled: measured with GCC 12 at -O2, a source file that
# reuses a precompiled header holding them compiles slower than one that parses what it includes
# (2 s become 24 s for a file that includes neither, 12 s become 22 s for one that uses both),
# since the compiler then works through every inline function the header holds.

# A program that holds the precompiled `headers` for others; it does nothing else.
function(sentrim_precompiled_header_holder target)
    cmake_parse_arguments(PARSE_ARGV 1 holder "" "" "HEADERS;LIBRARIES")
    add_executable(${target} ${PROJECT_SOURCE_DIR}/cmake/precompiled_header_holder.cpp)
    target_link_libraries(${target} PRIVATE ${holder_LIBRARIES})
    target_precompile_headers(${target} PRIVATE ${holder_HEADERS})
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
endfunction()

# The programs' command line and JSON libraries, and the project's way of reading a command line
# with them (programs/program_arguments.h), which gives the project's version for --version.
function(sentrim_use_program_libraries target)
    target_link_libraries(${target} PRIVATE CLI11::CLI11 nlohmann_json::nlohmann_json)
    target_link_libraries(${target} PRIVATE sentrim_program_arguments)
    target_compile_definitions(${target} PRIVATE SENTRIM_VERSION="${PROJECT_VERSION}")
endfunction()

if(SENTRIM_BUILD_TESTS)
    sentrim_precompiled_header_holder(sentrim_test_headers
        HEADERS <gtest/gtest.h>
        LIBRARIES GTest::gtest Threads::Threads)
endif()
