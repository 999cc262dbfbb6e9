// Prints the access list of each file or folder named on the command line,
// one line each, in the security descriptor language (for setup_test.sh).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetNamedSecurityInfoW(argv[i], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, nullptr, nullptr, &descriptor);
    wchar_t* text = nullptr;
    if (error != ERROR_SUCCESS ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
      std::fprintf(stderr, "cannot read the access list of %ls (%lu)\n", argv[i],
                   static_cast<unsigned long>(error != ERROR_SUCCESS ? error : GetLastError()));
      status = 1;
    } else {
      std::printf("%ls\n", text);
      LocalFree(text);
    }
    if (descriptor != nullptr) LocalFree(descriptor);
  }
  return status;
}
