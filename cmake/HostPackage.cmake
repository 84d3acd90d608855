# SPDX-License-Identifier: MIT
# What host code builds against: the contract header, a pkg-config file and a
# CMake package, each naming the header's folder and the plug-in folder.
# All in the install component `development`.

install(FILES ${PROJECT_SOURCE_DIR}/include/pelkam/charset.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pelkam COMPONENT development)

# pkg-config: written when installing, so that its absolute paths name the
# prefix installed into (a package's /usr, or cmake --install --prefix DIR)
# rather than the one configured. Beside the plug-ins' folder in the
# multiarch library folder, as the plug-in folder differs between
# architectures.
set(PELKAM_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(includedir \"\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}\")
  set(plugindir \"\${prefix}/${PELKAM_INSTALL_PLUGINDIR}\")
  set(version \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/pelkam-charset.pc.in\"
    \"${PROJECT_BINARY_DIR}/pelkam-charset.pc\" @ONLY)
  " COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/pelkam-charset.pc
  DESTINATION ${PELKAM_PKGCONFIG_DIR} COMPONENT development)

# find_package(PelkamCharset): the target PelkamCharset::contract and the
# variable PelkamCharset_PLUGIN_DIR, both relative to where the package file
# is found.
include(CMakePackageConfigHelpers)
set(PELKAM_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PelkamCharset)
install(TARGETS pelkam_charset_contract EXPORT PelkamCharsetTargets)
install(EXPORT PelkamCharsetTargets NAMESPACE PelkamCharset::
  DESTINATION ${PELKAM_CMAKE_PACKAGE_DIR} COMPONENT development)
configure_package_config_file(cmake/PelkamCharsetConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PelkamCharsetConfig.cmake
  INSTALL_DESTINATION ${PELKAM_CMAKE_PACKAGE_DIR}
  PATH_VARS PELKAM_INSTALL_PLUGINDIR CMAKE_INSTALL_INCLUDEDIR)
# The header is the same for every architecture; the plug-in folder is not,
# which ARCH_INDEPENDENT would hide.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PelkamCharsetConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/PelkamCharsetConfig.cmake
  ${PROJECT_BINARY_DIR}/PelkamCharsetConfigVersion.cmake
  DESTINATION ${PELKAM_CMAKE_PACKAGE_DIR} COMPONENT development)
