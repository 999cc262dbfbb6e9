# Debian's hardening flags, as dpkg-buildflags gives them with every
# hardening feature on: stack protector, fortified library calls, format
# checks, read-only relocations bound at start (relro, bind-now). The program
# holds the database password and secret PINs; the package is built with
# what Debian builds its own packages with.
#
# Not for the sanitizer build (the sanitizers replace the fortified calls)
# nor for Windows. The build type's own optimisation comes after these flags
# and wins; a Debug build leaves fortification out, which needs optimisation.
option(CODEPREGEN_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)

function(codepregen_dpkg_buildflags flag result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${CODEPREGEN_DPKG_BUILDFLAGS} --get ${flag}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${flag} failed (${status})")
  endif()
  set(${result} "${flags}" PARENT_SCOPE)
endfunction()

if(CODEPREGEN_HARDENING AND NOT WIN32 AND NOT CODEPREGEN_SANITIZE)
  find_program(CODEPREGEN_DPKG_BUILDFLAGS dpkg-buildflags)
  if(CODEPREGEN_DPKG_BUILDFLAGS)
    codepregen_dpkg_buildflags(CPPFLAGS cppflags)
    codepregen_dpkg_buildflags(CXXFLAGS cxxflags)
    codepregen_dpkg_buildflags(LDFLAGS ldflags)
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
      string(REGEX REPLACE "-D_FORTIFY_SOURCE=[0-9]+" "" cppflags "${cppflags}")
    endif()
    string(APPEND CMAKE_CXX_FLAGS " ${cppflags} ${cxxflags}")
    string(APPEND CMAKE_EXE_LINKER_FLAGS " ${ldflags}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${ldflags}")
    message(STATUS "Hardening flags: ${cppflags} ${cxxflags} ${ldflags}")
  else()
    message(STATUS "Hardening flags: none (no dpkg-buildflags)")
  endif()
endif()
