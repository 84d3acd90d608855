# SPDX-License-Identifier: MIT
# Cross toolchain for 64-bit Arm Linux with Debian's aarch64-linux-gnu GCC;
# programs built here run under qemu-user, so ctest runs them transparently.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(PELKAM_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${PELKAM_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(PELKAM_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
# The libraries come from the sysroot too: with the arm64 libc installed as well
# (multiarch), the host's loader cache would otherwise pair the sysroot's loader
# with that libc, and a fork in the emulated program then never returns.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PELKAM_QEMU_AARCH64} -L ${PELKAM_AARCH64_SYSROOT}
    -E LD_LIBRARY_PATH=${PELKAM_AARCH64_SYSROOT}/lib)
