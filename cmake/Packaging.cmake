# Install rules and packages.
#   Linux:   cd build && cpack -G DEB      -> codepregen_<version>_amd64.deb
#   Windows: cd build-win && cpack -G ZIP  -> codepregen-<version>-win64.zip
#            cd build-win && cpack -G NSIS -> codepregen-<version>-win64-setup.exe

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
  # The setup program's name differs from the zip's by "-setup".
  configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackWindowsOptions.cmake.in
                 ${CMAKE_BINARY_DIR}/CPackWindowsOptions.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackWindowsOptions.cmake)

  # The setup program (Debian's nsis): a 64-bit installer, so that the
  # default folder is the 64-bit Program Files and the uninstaller is
  # registered where Programs and Features looks for 64-bit programs.
  # The folder's access (packaging/windows/folder_access.nsh): the
  # operators named with /OPERATORS= may create files and read and write
  # the lists, nothing more.
  set(CPACK_NSIS_DEFINES
      "Target amd64-unicode\n!include '${PROJECT_SOURCE_DIR}/packaging/windows/folder_access.nsh'")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY codepregen)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY codepregen)
  set(CPACK_NSIS_DISPLAY_NAME codepregen)
  set(CPACK_NSIS_PACKAGE_NAME codepregen)
  set(CPACK_NSIS_INSTALLED_ICON_NAME codepregen.exe)
  # The settings key lives in the 32-bit registry view, where the
  # administration side and the program look for it. Setup creates it, with
  # an empty GDB for the administrator to fill in, only when there is none,
  # and records the install folder as CodeGen in the form the program writes
  # (the program's folder with its trailing backslash). The key keeps the
  # access HKLM\Software passes on: the administrators alone may change it.
  # Each backslash is written four times: CPack parses the value once more
  # from CPackConfig.cmake.
  string(CONCAT CPACK_NSIS_EXTRA_INSTALL_COMMANDS
    "SetRegView 32\n"
    "  ClearErrors\n"
    "  EnumRegValue $0 HKLM 'Software\\\\KALDOR\\\\KaldorAdmin' 0\n"
    "  IfErrors 0 +2\n"
    "  WriteRegStr HKLM 'Software\\\\KALDOR\\\\KaldorAdmin' 'GDB' ''\n"
    "  WriteRegStr HKLM 'Software\\\\KALDOR\\\\KaldorAdmin' 'CodeGen' '$INSTDIR\\\\'\n"
    "  SetRegView default\n"
    "  Call CodepregenSetFolderAccess")
  # The uninstaller deletes only the files setup installed and then the
  # folder if it is empty: code list files are the operators' data, and
  # the settings key's values stay for the next install.
else()
  # The program keeps its code list files beside itself, so it lives in a
  # folder of its own that only the group codepregen may use. These paths do
  # not follow the install prefix: the folder and the settings key are where
  # the program and the operators look for them.
  set(program_folder /opt/codepregen)
  set(key_folder /etc/codepregen/registry/HKEY_LOCAL_MACHINE/Software/KALDOR)
  install(TARGETS codepregen RUNTIME DESTINATION ${program_folder})
  # The compilers' version notes are of no use in the package (strip keeps
  # them).
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                \"\$ENV{DESTDIR}${program_folder}/codepregen\"
                                RESULT_VARIABLE status)
                if(NOT status EQUAL 0)
                  message(FATAL_ERROR \"objcopy failed on ${program_folder}/codepregen\")
                endif()")
  # A launcher, not a link: an operator outside the group cannot enter the
  # program's folder, and is told why instead of "command not found". The
  # program finds its folder through /proc/self/exe, wherever it was started
  # from.
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/codepregen-launcher DESTINATION bin
          RENAME codepregen)
  # Only the administrator changes the key: it names the database that every
  # operator's run opens with that operator's rights.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/KaldorAdmin DESTINATION ${key_folder}
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)

  # Unattended runs: codepregen@LENGTH.service, in Debian 12's place for the
  # units of packages, and its environment, the administrator's to fill in.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/codepregen@.service
          DESTINATION /lib/systemd/system)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/service.conf DESTINATION /etc/codepregen)

  configure_file(${PROJECT_SOURCE_DIR}/docs/codepregen.1.in ${CMAKE_BINARY_DIR}/docs/codepregen.1
                 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/docs/codepregen.1.gz
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/docs/codepregen.1 > ${CMAKE_BINARY_DIR}/docs/codepregen.1.gz
    DEPENDS ${CMAKE_BINARY_DIR}/docs/codepregen.1
    COMMENT "Compressing the manual page")
  add_custom_target(codepregen_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/docs/codepregen.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/docs/codepregen.1.gz DESTINATION share/man/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/codepregen)
  # Debian's place for the license (a second copy under its own name would
  # be one too many).
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION share/doc/codepregen RENAME copyright)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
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
