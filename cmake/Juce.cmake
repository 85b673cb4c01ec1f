# The JUCE source, and what every target that compiles JUCE needs with it.
if(MORVELLE_JUCE_DIR)
    add_subdirectory("${MORVELLE_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
else()
    # Debian's package config accepts only its exact version, so none is asked for.
    find_package(JUCE CONFIG REQUIRED)
endif()

# Module settings shared by every target that compiles JUCE.
set(MORVELLE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1)

# Lets a target use JUCE as compiled into `library` without compiling the modules again.
function(morvelle_use_juce_from target library)
    target_link_libraries(${target} PRIVATE ${library})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
endfunction()

# Debian builds JUCE against the system codecs and image libraries, which every
# target that compiles JUCE must then link.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MORVELLE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg)
