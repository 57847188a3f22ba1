# What the toolchain files for Debian's cross compilers share.  A toolchain
# file sets HARBOR_TARGET_TRIPLET (the multiarch triplet), CMAKE_SYSTEM_PROCESSOR
# and HARBOR_TARGET_QEMU (qemu-user's program for the target), then includes
# this file.
#
# The compiler is crossbuild-essential-<arch>'s; the libraries and their
# headers are the target's multiarch packages (libncurses-dev:arm64 ...),
# installed beside the build machine's own in /usr/lib/<triplet> and
# /usr/include/<triplet>: there is no separate sysroot.  Programs the build
# runs (gzip, emcc, pkg-config) are the build machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${HARBOR_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${HARBOR_TARGET_TRIPLET})

# Libraries, headers and CMake packages only of the target's architecture;
# programs only of the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH /)

# The build machine's pkg-config, reading the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${HARBOR_TARGET_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# The target's programs run under qemu-user: the build's stamping of the
# intro, the tests' discovery and the tests themselves.  qemu finds the
# target's loader and libraries where the multiarch packages put them.  The
# static build (qemu-user-static) first: a preload meant for the target's
# program (faketime's, in the tests) cannot reach the emulator itself.
find_program(HARBOR_QEMU_PROGRAM NAMES ${HARBOR_TARGET_QEMU}-static ${HARBOR_TARGET_QEMU})
if(HARBOR_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HARBOR_QEMU_PROGRAM})
endif()
