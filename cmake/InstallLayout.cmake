# Where `cmake --install` and the Debian package put things, below the prefix. The
# plug-in folders are the ones hosts search (/usr/lib/vst3 and /usr/lib/lv2, not the
# multiarch library folder); the rest follows GNUInstallDirs.
set(MORVELLE_PACKAGE_NAME morvelle-analog-console)
set(CMAKE_INSTALL_DOCDIR "share/doc/${MORVELLE_PACKAGE_NAME}" CACHE PATH "Documentation (DATAROOTDIR/doc/PACKAGE)")
include(GNUInstallDirs)

set(MORVELLE_INSTALL_VST3DIR "lib/vst3" CACHE PATH "VST3 bundles, below the prefix")
set(MORVELLE_INSTALL_LV2DIR "lib/lv2" CACHE PATH "LV2 bundles, below the prefix")

# An installed morvelle-render finds the VST3 from its own folder, so the prefix can
# still change at install time (--prefix, DESTDIR, an unpacked archive).
function(morvelle_relative_to_bindir out_var folder)
    cmake_path(ABSOLUTE_PATH folder BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" OUTPUT_VARIABLE to)
    file(RELATIVE_PATH relative "${CMAKE_INSTALL_FULL_BINDIR}" "${to}")
    set(${out_var} "${relative}" PARENT_SCOPE)
endfunction()
morvelle_relative_to_bindir(MORVELLE_VST3_FROM_BINDIR "${MORVELLE_INSTALL_VST3DIR}")

# A Release build strips a binary where it is built, as Debian's packaging would strip it,
# so that installing copies it unchanged. (Called where the target is made.)
function(morvelle_strip_release target)
    if(CMAKE_BUILD_TYPE STREQUAL "Release")
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.note
                "$<TARGET_FILE:${target}>"
            VERBATIM)
    endif()
endfunction()
