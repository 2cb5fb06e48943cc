# What `cmake --install` puts beside the library and its header: a CMake
# package (find_package(wmfilter) gives wmfilter::wmfilter) and
# wmfilter.pc for pkg-config. wmwrite installs itself from tools/wmwrite.
include(CMakePackageConfigHelpers)

# wmview installs itself from cli/; tests/install checks that it is there.

set(WMF_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/wmfilter)
install(EXPORT wmfilterTargets
  NAMESPACE wmfilter::
  FILE wmfilterTargets.cmake
  DESTINATION ${WMF_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/wmfilterConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/wmfilterConfig.cmake
  INSTALL_DESTINATION ${WMF_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/wmfilterConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/wmfilterConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/wmfilterConfigVersion.cmake
  DESTINATION ${WMF_CMAKE_PACKAGE_DIR})

# wmfilter.pc finds the prefix from its own place (${pcfiledir}), so an
# install moved with --prefix or DESTDIR still points at its own files.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(WMF_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(WMF_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(WMF_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH wmf_pc_up "/wmf/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/wmf")
  string(REGEX REPLACE "/$" "" wmf_pc_up "${wmf_pc_up}")
  set(WMF_PC_PREFIX "\${pcfiledir}/${wmf_pc_up}")
  set(WMF_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(WMF_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/wmfilter.pc.in ${CMAKE_CURRENT_BINARY_DIR}/wmfilter.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/wmfilter.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The guides (docs/*.md) and the pictures they show; wmwrite --help and the
# manual pages name this folder.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.pdf")
