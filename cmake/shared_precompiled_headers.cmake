# Headers that many source files parse again and again — GoogleTest in every test, CLI11 and
# nlohmann-json in every source file of the programs — are compiled once per build tree and
# shared. The compiler uses a shared header only where the flags agree (the same options, and no
# macro defined when the header was compiled that the user leaves out), so each one is owned by a
# small program that links just the libraries whose headers it holds; the targets that reuse it
# may add include directories and macros of their own.

# A program that holds the precompiled `headers` for others; it does nothing else.
function(sentrim_precompiled_header_holder target)
    cmake_parse_arguments(PARSE_ARGV 1 holder "" "" "HEADERS;LIBRARIES")
    add_executable(${target} ${PROJECT_SOURCE_DIR}/cmake/precompiled_header_holder.cpp)
    target_link_libraries(${target} PRIVATE ${holder_LIBRARIES})
    target_precompile_headers(${target} PRIVATE ${holder_HEADERS})
endfunction()

# The programs' command line and JSON libraries, with their shared precompiled headers.
sentrim_precompiled_header_holder(sentrim_program_headers
    HEADERS <CLI/CLI.hpp> <nlohmann/json.hpp>
    LIBRARIES CLI11::CLI11 nlohmann_json::nlohmann_json)

function(sentrim_use_program_libraries target)
    target_link_libraries(${target} PRIVATE CLI11::CLI11 nlohmann_json::nlohmann_json)
    target_precompile_headers(${target} REUSE_FROM sentrim_program_headers)
endfunction()

if(SENTRIM_BUILD_TESTS)
    sentrim_precompiled_header_holder(sentrim_test_headers
        HEADERS <gtest/gtest.h>
        LIBRARIES GTest::gtest Threads::Threads)
endif()
