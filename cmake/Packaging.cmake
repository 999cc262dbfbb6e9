# Install rules and packages.
#   Linux:   cd build && cpack -G DEB      -> codepregen_<version>_amd64.deb
#   Windows: cd build-win && cpack -G ZIP  -> codepregen-<version>-win64.zip

set(CPACK_PACKAGE_NAME codepregen)
set(CPACK_PACKAGE_VENDOR "The codepregen maintainers")
set(codepregen_maintainer "The codepregen maintainers <codepregen@example.org>")
set(CODEPREGEN_PACKAGE_MAINTAINER "${codepregen_maintainer}" CACHE STRING
    "Maintainer field of the Debian package")
# Build folders configured before kept a local address that is no mail host.
if(CODEPREGEN_PACKAGE_MAINTAINER STREQUAL "The codepregen maintainers <root@localhost>")
  set(CODEPREGEN_PACKAGE_MAINTAINER "${codepregen_maintainer}" CACHE STRING
      "Maintainer field of the Debian package" FORCE)
endif()
set(CPACK_PACKAGE_CONTACT "${CODEPREGEN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pregenerates secret numeric PIN codes")
set(CPACK_PACKAGE_DESCRIPTION
"codepregen reads the PINs already issued and the key list from a PIN-issuing
system's Firebird database and appends random codes of a given length, each at
least two digits away from every issued PIN and every code made before, to a
code list file beside the program until the code space is saturated.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES TRUE)

if(WIN32)
  # The operator unpacks the folder and runs the program from it: the code
  # list files are written beside it.
  install(TARGETS codepregen RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "codepregen-${PROJECT_VERSION}-win64")
else()
  # The program keeps its code list files beside itself, so it lives in a
  # folder of its own that only the group codepregen may use. These paths do
  # not follow the install prefix: the folder and the settings key are where
  # the program and the operators look for them.
  set(program_folder /opt/codepregen)
  set(key_folder /etc/codepregen/registry/HKEY_LOCAL_MACHINE/Software/KALDOR)
  install(TARGETS codepregen RUNTIME DESTINATION ${program_folder})
  # The program finds its folder through /proc/self/exe, which resolves the
  # link.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
  file(CREATE_LINK ${program_folder}/codepregen ${CMAKE_BINARY_DIR}/package/codepregen SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/package/codepregen DESTINATION bin)
  # Only the administrator changes the key: it names the database that every
  # operator's run opens with that operator's rights.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/KaldorAdmin DESTINATION ${key_folder}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)

  configure_file(${PROJECT_SOURCE_DIR}/docs/codepregen.1.in ${CMAKE_BINARY_DIR}/docs/codepregen.1
                 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/docs/codepregen.1.gz
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/docs/codepregen.1 > ${CMAKE_BINARY_DIR}/docs/codepregen.1.gz
    DEPENDS ${CMAKE_BINARY_DIR}/docs/codepregen.1
    COMMENT "Compressing the manual page")
  add_custom_target(codepregen_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/docs/codepregen.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/docs/codepregen.1.gz DESTINATION share/man/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION share/doc/codepregen)
  # Debian's place for the license.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION share/doc/codepregen RENAME copyright)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/package/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    COMMENT "Compressing the package's changelog")
  add_custom_target(codepregen_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION share/doc/codepregen)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION share/lintian/overrides RENAME codepregen)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The Firebird client is loaded at run time, so the library scan cannot
  # see it; groupadd makes the group in postinst.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2, passwd")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/packaging/deb/conffiles
      ${PROJECT_SOURCE_DIR}/packaging/deb/postinst
      ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
endif()

include(CPack)
