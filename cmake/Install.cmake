# cmake --install puts the bundles where every host of every user looks, morvelle-render
# with its manual page, and the documentation; CPack packs that same tree as a Debian
# package and a .tar.gz. Installing copies the bundles byte for byte (a Release build
# strips them where they are built: morvelle_strip_release in InstallLayout.cmake), so
# the package holds exactly the bundles that the tests ran.

# Installing and packaging never build: they take what the build made.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# ---- The bundles
get_target_property(morvelle_vst3_bundle MorvelleAnalogConsole_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(morvelle_lv2_bundle MorvelleAnalogConsole_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
install(DIRECTORY "${morvelle_vst3_bundle}" DESTINATION "${MORVELLE_INSTALL_VST3DIR}")
install(DIRECTORY "${morvelle_lv2_bundle}" DESTINATION "${MORVELLE_INSTALL_LV2DIR}")

# ---- morvelle-render and its manual page, made from its --help and --version
if(TARGET morvelle-render)
    install(TARGETS morvelle-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

    find_program(MORVELLE_HELP2MAN help2man)
    if(MORVELLE_HELP2MAN)
        set(manual "${CMAKE_BINARY_DIR}/man/morvelle-render.1")
        # help2man runs the program it is given; a cross-built one runs through the emulator,
        # from a script of the same name so that the page comes out the same.
        set(morvelle_help2man_program "$<TARGET_FILE:morvelle-render>")
        if(CMAKE_CROSSCOMPILING_EMULATOR)
            list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
            set(morvelle_help2man_program "${CMAKE_BINARY_DIR}/man/emulated/morvelle-render")
            file(GENERATE OUTPUT "${morvelle_help2man_program}"
                CONTENT "#!/bin/sh\nexec ${emulator} \"$<TARGET_FILE:morvelle-render>\" \"$@\"\n"
                FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
        add_custom_command(OUTPUT "${manual}.gz"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/man"
            COMMAND "${MORVELLE_HELP2MAN}" --no-info --section 1
                --name "colour audio files with the Morvelle Analog Console plug-in"
                --include "${PROJECT_SOURCE_DIR}/packaging/man/morvelle-render.h2m"
                --output "${manual}" "${morvelle_help2man_program}"
            COMMAND gzip -9nf "${manual}"
            DEPENDS morvelle-render "${PROJECT_SOURCE_DIR}/packaging/man/morvelle-render.h2m"
            VERBATIM)
        add_custom_target(morvelle-render-manual ALL DEPENDS "${manual}.gz")
        install(FILES "${manual}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    else()
        message(WARNING "help2man not found: morvelle-render's manual page is not made or installed "
                        "(scripts/setup.sh installs it)")
    endif()
endif()

# ---- Documentation: the licence and README, and the Debian copyright file and changelog
# The changelog's one entry is dated like the commit it is built from.
execute_process(COMMAND git log -1 --format=%cD WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE MORVELLE_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT MORVELLE_CHANGELOG_DATE)
    string(TIMESTAMP MORVELLE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(packaging/deb/changelog.in "${CMAKE_BINARY_DIR}/deb/changelog" @ONLY)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/deb/changelog.gz"
    COMMAND gzip -9nkf "${CMAKE_BINARY_DIR}/deb/changelog"
    DEPENDS "${CMAKE_BINARY_DIR}/deb/changelog"
    VERBATIM)
add_custom_target(morvelle-changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/deb/changelog.gz")
install(FILES LICENSE README.md packaging/deb/copyright "${CMAKE_BINARY_DIR}/deb/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# What Debian's package checker is told about expat, linked in on purpose.
# It names the VST3 binary by its architecture's folder.
configure_file(packaging/deb/lintian-overrides.in "${CMAKE_BINARY_DIR}/deb/lintian-overrides" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/deb/lintian-overrides"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" RENAME "${MORVELLE_PACKAGE_NAME}")

# Everything that installing takes from the build (scripts/package.sh builds it).
add_custom_target(morvelle-installed-files)
add_dependencies(morvelle-installed-files MorvelleAnalogConsole_VST3 MorvelleAnalogConsole_LV2 morvelle-changelog)
if(TARGET morvelle-render-manual)
    add_dependencies(morvelle-installed-files morvelle-render morvelle-render-manual)
endif()

# ---- The package: cpack -G DEB (and TGZ) in the build folder, or scripts/package.sh
set(CPACK_PACKAGE_NAME "${MORVELLE_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "Morvelle Audio")
set(CPACK_PACKAGE_CONTACT "Morvelle Audio <support@morvelle.audio>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://morvelle.audio")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "analog mixing console colour as VST3 and LV2 plug-ins")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Morvelle Analog Console colours sound like one channel pair of an analog\n"
    "mixing console: drive into per-channel EQ curves, a saturation that can run\n"
    "oversampled, a noise floor, dry/wet mix and output gain. This package holds\n"
    "the VST3 and LV2 plug-ins, found by every host of every user, and\n"
    "morvelle-render, which colours audio files with the plug-in from the command\n"
    "line.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The editor's X11 libraries, which JUCE opens at run time (no binary names them).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The package's architecture is the one built for, which a cross build's toolchain names
# (its multi-arch triplet), never the one of the machine building it.
execute_process(COMMAND dpkg-architecture -t "${CMAKE_LIBRARY_ARCHITECTURE}" -q DEB_HOST_ARCH
    OUTPUT_VARIABLE morvelle_architecture OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT morvelle_architecture)
    set(morvelle_architecture "${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(MORVELLE_PACKAGE_ARCHITECTURE "${morvelle_architecture}" CACHE INTERNAL "the Debian architecture packaged for")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${morvelle_architecture}")
# The archive holds the same tree, below a folder named like the package.
set(CPACK_PACKAGE_FILE_NAME "${MORVELLE_PACKAGE_NAME}_${PROJECT_VERSION}_${morvelle_architecture}")

include(CPack)
