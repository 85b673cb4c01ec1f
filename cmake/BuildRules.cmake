find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

if(MORVELLE_SANITIZE)
    add_compile_options(-fsanitize=${MORVELLE_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${MORVELLE_SANITIZE})
endif()
if(MORVELLE_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The float rules. The sound depends on the order of single-precision operations, so no
# multiply-add is ever fused and no algebra is reordered: the plug-in, its tests, the
# benchmarks and the tools must all compute the same arithmetic. The libraries every
# other target builds on (the plug-in's shared code, the hosting library, the test
# support, the LV2 build step) carry them to whatever links them, and the float-rules
# test fails when a translation unit of ours compiles without them.
set(MORVELLE_FLOAT_RULES -ffp-contract=off -fno-fast-math)
add_library(morvelle_float_rules INTERFACE)
target_compile_options(morvelle_float_rules INTERFACE ${MORVELLE_FLOAT_RULES})

# Our own sources get strict warnings; JUCE's own sources warn under GCC 12, so
# these are added per source file rather than per target.
set(MORVELLE_WARNING_FLAGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor)

function(morvelle_own_sources_warnings)
    foreach(source_file IN LISTS ARGN)
        set_source_files_properties(${source_file} PROPERTIES COMPILE_OPTIONS "${MORVELLE_WARNING_FLAGS}")
    endforeach()
endfunction()

# Kernels for a wider instruction set than the whole build assumes: each in a file of
# its own, compiled with that set's flags and nothing else of ours, so no other code in
# the binary can take those instructions by accident; they run only after the CPU
# reports the set. No multiply-add is fused there either: the float rules keep the
# compiler from contracting, and the kernels call no FMA intrinsic. (-mno-fma cannot
# say it: clang counts FMA as part of AVX-512F and would turn that off with it.)
function(morvelle_instruction_set_sources target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;FLAGS")
    target_sources(${target} PRIVATE ${arg_SOURCES})
    foreach(source_file IN LISTS arg_SOURCES)
        set_property(SOURCE ${source_file} APPEND PROPERTY COMPILE_OPTIONS ${MORVELLE_WARNING_FLAGS} ${arg_FLAGS})
    endforeach()
endfunction()

# The test command's check of the float rules, over every translation unit under these folders.
function(morvelle_add_float_rules_test)
    add_test(NAME float-rules COMMAND ${CMAKE_COMMAND}
        -DCOMPILE_COMMANDS=${CMAKE_BINARY_DIR}/compile_commands.json
        -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
        "-DFOLDERS=source;host;packaging;tools;tests;bench"
        "-DRULES=${MORVELLE_FLOAT_RULES}"
        -P ${PROJECT_SOURCE_DIR}/cmake/CheckFloatRules.cmake)
endfunction()
