# SPDX-License-Identifier: MIT
# Where an install puts things, decided once for the install rules, the
# program's compiled-in plug-in lookup, the pkg-config file and the CMake
# package.
#
# Debian's multiarch library folder, lib/<triplet>, in every tree whose
# compiler names its triplet: GNUInstallDirs picks it only for a native build
# with the prefix /usr, which would leave the aarch64 tree (cross-compiled)
# and any /usr/local install in plain lib. The dynamic loader's default
# configuration on Debian searches lib/<triplet> under /usr/local too.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
    "Object code libraries (lib/<multiarch triplet> on Debian)")
endif()
include(GNUInstallDirs)
# Folders made by an install are 0755 whatever the umask, as packages want.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The plug-in folder, relative to the prefix (the install rule's), and as
# the absolute path that charset-convert falls back on when it cannot read
# its own place and that its manual page names (roff's "\-" for "-").
set(PELKAM_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/pelkam-charset)
cmake_path(ABSOLUTE_PATH PELKAM_INSTALL_PLUGINDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
  NORMALIZE OUTPUT_VARIABLE PELKAM_INSTALL_FULL_PLUGINDIR)
string(REPLACE "-" "\\-" PELKAM_INSTALL_FULL_PLUGINDIR_ROFF ${PELKAM_INSTALL_FULL_PLUGINDIR})
# What charset-convert adds to its own folder to find the installed plug-ins,
# so that an installed tree keeps working wherever its prefix is moved.
file(RELATIVE_PATH PELKAM_PLUGIN_RELATIVE_DIR
  ${CMAKE_INSTALL_FULL_BINDIR} ${PELKAM_INSTALL_FULL_PLUGINDIR})
