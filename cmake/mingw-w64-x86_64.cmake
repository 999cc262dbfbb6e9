# Cross build of codepregen.exe for 64-bit Windows with Debian's mingw-w64
# compilers. The -posix variants are named explicitly: the plain names may
# point at the win32 threading variant, whose libstdc++ lacks std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A fully static link: the .exe needs nothing but the system's own DLLs, so
# it runs on an operator's machine without a MinGW runtime beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Tests run the Windows programs under Wine, unless the caller names another
# runner (or none, when building on Windows itself).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(CODEPREGEN_WINE NAMES wine wine64)
  if(CODEPREGEN_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CODEPREGEN_WINE})
  endif()
endif()
