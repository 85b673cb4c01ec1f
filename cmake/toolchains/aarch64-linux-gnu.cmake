# Cross-builds for arm64 (aarch64) Linux on an amd64 Debian machine, with Debian's cross
# compilers and the :arm64 -dev packages that scripts/setup-arm64.sh installs beside the
# amd64 ones. The preset arm64-release uses it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Steps of the build (JUCE's LV2 Turtle writer, ours, help2man's run of morvelle-render)
# and the tests run arm64 programs. There is no binfmt_misc here, so they are started
# through qemu explicitly. Their root is this machine's: the loader must come from the
# same glibc build as the multi-arch libc.so.6 that the arm64 libraries sit beside. The
# cross toolchain's loader (-L /usr/aarch64-linux-gnu) is an older build, and with the
# newer libc.so.6 found through ld.so.cache the second pthread_create never returns.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L /)

# Libraries and headers: the arm64 multi-arch folders of this machine, never the amd64 ones.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH /)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# JUCE's modules are sources, the same for every architecture; its CMake package comes with
# the amd64 juce-modules-source, and with it the juceaide that runs on this (amd64) machine.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "JUCE's CMake package (amd64, for its juceaide)")
