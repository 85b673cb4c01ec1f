# Module settings shared by every target that compiles JUCE.
set(MORVELLE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1)

# Our own sources get strict warnings; JUCE's own sources warn under GCC 12, so
# these are added per source file rather than per target. The sound depends on the
# order of single-precision operations, so no multiply-add is ever fused.
set(MORVELLE_WARNING_FLAGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor -ffp-contract=off)

function(morvelle_own_sources_warnings)
    foreach(source_file IN LISTS ARGN)
        set_source_files_properties(${source_file} PROPERTIES COMPILE_OPTIONS "${MORVELLE_WARNING_FLAGS}")
    endforeach()
endfunction()

# Lets an executable use JUCE as compiled into `library` without compiling the modules again.
function(morvelle_use_juce_from target library)
    target_link_libraries(${target} PRIVATE ${library})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
endfunction()

# Debian builds JUCE against the system codecs and image libraries, which every
# target that compiles JUCE must then link.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MORVELLE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg)
