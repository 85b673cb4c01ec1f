find_package(GTest REQUIRED)

# Adds one test executable of ours and, for a suite, its test.
#
# morvelle_add_test_executable(<target>
#     SOURCES <file>...          the suite's own files (compiled with our warnings)
#     [TEST <name>]              a GoogleTest suite, run by ctest as <name>; without it, a program
#     [JUCE_FROM <library>]      uses the JUCE compiled into MorvelleAnalogConsole (in-process) or
#                                morvelle_plugin_host (hosting the built bundles), and with a TEST
#                                the one test main, on which JUCE's message thread runs
#     [NEEDS_BUNDLES]            the built VST3 and LV2 bundles, whose paths it gets as
#                                MORVELLE_VST3_BUNDLE, MORVELLE_VST3_MODULE, MORVELLE_LV2_BUNDLE_FOLDER
#     [NEEDS_RENDER_TOOL]        the built morvelle-render, as MORVELLE_RENDER_TOOL, and the
#                                command that runs it in a cross build as MORVELLE_RENDER_TOOL_EMULATOR
#     [NEEDS_XVFB]               opens windows: runs under xvfb-run, tolerant of a bare X server
#     [LIBRARIES <library>...]   more libraries to link
#     [TIMEOUT <seconds>])
function(morvelle_add_test_executable target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "NEEDS_BUNDLES;NEEDS_RENDER_TOOL;NEEDS_XVFB" "TEST;JUCE_FROM;TIMEOUT"
        "SOURCES;LIBRARIES")

    add_executable(${target} ${ARG_SOURCES})
    morvelle_own_sources_warnings(${ARG_SOURCES})
    target_compile_definitions(${target} PRIVATE MORVELLE_LV2_URI="${MORVELLE_LV2_URI}")
    target_link_libraries(${target} PRIVATE morvelle_float_rules ${ARG_LIBRARIES})

    if(ARG_JUCE_FROM)
        morvelle_use_juce_from(${target} ${ARG_JUCE_FROM})
        if(ARG_TEST)
            target_link_libraries(${target} PRIVATE morvelle_test_main)
        endif()
    elseif(ARG_TEST)
        target_link_libraries(${target} PRIVATE GTest::gtest_main)
    endif()

    if(ARG_NEEDS_BUNDLES)
        target_compile_definitions(${target} PRIVATE
            MORVELLE_VST3_BUNDLE="$<TARGET_FILE_DIR:MorvelleAnalogConsole_VST3>/../.."
            MORVELLE_VST3_MODULE="$<TARGET_FILE:MorvelleAnalogConsole_VST3>"
            MORVELLE_LV2_BUNDLE_FOLDER="$<TARGET_FILE_DIR:MorvelleAnalogConsole_LV2>/..")
        add_dependencies(${target} MorvelleAnalogConsole_VST3 MorvelleAnalogConsole_LV2)
    endif()

    if(ARG_NEEDS_RENDER_TOOL)
        # A cross build's suite runs under the emulator, and the arm64 tool it starts must too:
        # there is no binfmt_misc to start it. Its words are joined by blanks.
        list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
        target_compile_definitions(${target} PRIVATE MORVELLE_RENDER_TOOL="$<TARGET_FILE:morvelle-render>"
            MORVELLE_RENDER_TOOL_EMULATOR="${emulator}")
        add_dependencies(${target} morvelle-render)
    endif()

    if(ARG_NEEDS_XVFB)
        target_link_libraries(${target} PRIVATE morvelle_tolerant_x_errors)
    endif()

    if(ARG_TEST)
        if(ARG_NEEDS_XVFB)
            # CMake puts the cross build's emulator only before a command that names a target.
            add_test(NAME ${ARG_TEST} COMMAND xvfb-run -a ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>)
        else()
            add_test(NAME ${ARG_TEST} COMMAND ${target})
        endif()
        if(ARG_TIMEOUT)
            set_tests_properties(${ARG_TEST} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
        endif()
    endif()
endfunction()

# Adds a test that runs a suite's executable on a GoogleTest filter, and fails when one of
# the filter's positive patterns selects no test (cmake/RunTestFilter.cmake).
function(morvelle_add_filtered_test name target filter)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DEXECUTABLE=$<TARGET_FILE:${target}> "-DFILTER=${filter}"
        "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -P ${PROJECT_SOURCE_DIR}/cmake/RunTestFilter.cmake)
endfunction()
