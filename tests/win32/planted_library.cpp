// A library planted where the program must never look for its database
// client (its own folder, the current folder, the PATH), under the client's
// names. Loaded, it leaves the file "planted-library-ran" beside itself;
// client_loader_test.sh looks for it.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH + 32];
  const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  wchar_t* slash = wcsrchr(path, L'\\');
  if (slash == nullptr) return TRUE;
  wcscpy(slash + 1, L"planted-library-ran");
  HANDLE marker =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  return TRUE;
}
