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

# JUCE 7.0.5 snaps its filters' tiny states to zero on Intel only (JUCE_SNAP_TO_ZERO in
# juce_FloatVectorOperations.h is empty elsewhere). Elsewhere every target is given the Intel
# snap, so JUCE's own filters compute the same bits on every architecture: our oversampler
# is held bit for bit against JUCE's, and ours snaps everywhere. The plug-in's sound uses
# none of JUCE's filters. It is an option, not a definition: CMake drops function-like ones.
if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
    add_compile_options("-DJUCE_SNAP_TO_ZERO(n)=if (! (n < -1.0e-8f || n > 1.0e-8f)) n = 0")
endif()

# Lets a target use JUCE as compiled into `library` without compiling the modules again.
function(morvelle_use_juce_from target library)
    target_link_libraries(${target} PRIVATE ${library})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
endfunction()

# Lets a library that both the plug-in and the programs on the hosting library link
# compile against the headers of JUCE `modules` (each one it includes and each that those
# depend on) with only the module settings that every target compiling JUCE shares, none
# of the plug-in's or the host's own: its objects then agree with whichever JUCE they are
# linked beside. It compiles none of JUCE's sources; whoever links it brings JUCE's code.
function(morvelle_use_juce_headers target)
    foreach(module IN LISTS ARGN)
        target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
    target_compile_definitions(${target} PRIVATE ${MORVELLE_JUCE_DEFINITIONS})
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags)
endfunction()

# Debian builds JUCE against the system codecs and image libraries, which every
# target that compiles JUCE must then link.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MORVELLE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg)
