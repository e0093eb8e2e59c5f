# `make install [PREFIX=...] [DESTDIR=...]`: the shared library, its header,
# the command-line host, a pkg-config file and a CMake package. The prefix
# is the one given to `cmake --install --prefix` (default /usr/local).
include(CMakePackageConfigHelpers)

install(TARGETS brisko_crf EXPORT brisko_crf_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/brisko_crf.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET brisko-crf)
  # The installed host finds the installed library beside it, wherever the
  # prefix is, without LD_LIBRARY_PATH.
  file(RELATIVE_PATH BRISKO_BIN_TO_LIB ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(brisko-crf PROPERTIES INSTALL_RPATH "$ORIGIN/${BRISKO_BIN_TO_LIB}")
  install(TARGETS brisko-crf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The CMake package: find_package(brisko_crf) gives brisko_crf::brisko_crf.
set(BRISKO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/brisko_crf)
install(EXPORT brisko_crf_targets NAMESPACE brisko_crf:: FILE brisko_crfTargets.cmake
  DESTINATION ${BRISKO_CMAKE_DIR})
configure_file(${CMAKE_SOURCE_DIR}/cmake/brisko_crfConfig.cmake.in
  ${CMAKE_BINARY_DIR}/brisko_crfConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/brisko_crfConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/brisko_crfConfig.cmake ${CMAKE_BINARY_DIR}/brisko_crfConfigVersion.cmake
  DESTINATION ${BRISKO_CMAKE_DIR})

# The pkg-config file, written at install time so that it names the prefix
# actually installed to (DESTDIR, a staging root, is not part of it).
if(CMAKE_DL_LIBS)
  set(BRISKO_DL_FLAG -l${CMAKE_DL_LIBS})
endif()
install(CODE "
  set(BRISKO_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(CMAKE_DL_LIBS_FLAG \"${BRISKO_DL_FLAG}\")
  set(pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/brisko_crf.pc\")
  message(STATUS \"Installing: \${pc}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/cmake/brisko_crf.pc.in\" \"\${pc}\" @ONLY)
")
