# The one rule that puts a source file into its layer's library: every .cpp
# file in the layer's folder and its subfolders (a family of files that
# belong together, such as generation/index/), less the other platform's
# files (*_posix.cpp are built only for POSIX systems, *_win32.cpp only for
# Windows; a file with neither ending is built for both) and less the
# executables' own files (main_*.cpp), which the programs link themselves.
function(codepregen_layer_sources out folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  list(FILTER sources EXCLUDE REGEX "/main_[^/]*\\.cpp$")
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
