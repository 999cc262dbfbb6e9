// Reads a message box that another program shows on this desktop, for the
// desktop test that drives codepregen.exe through the X server (see
// desktop_test.sh). The X server sees only the box's window and caption; its
// text and buttons are controls inside it that only the system's own calls
// can read.
//
//   message_box_reader CAPTION [SECONDS]
//
// Waits, at most SECONDS (default 60), until a visible dialog window with
// exactly that caption is the foreground window, the one that receives the
// keyboard. Then prints the box's text and the text of each of its buttons,
// one per line, in UTF-8, and exits with 0. On time-out it names the boxes it
// saw on the error stream and exits with 1.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/wide_text_win32.h"

namespace {

// The control that holds a message box's text.
constexpr int kTextControl = 0xFFFF;

std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

BOOL CALLBACK CollectButton(HWND child, LPARAM list) {
  if (ClassName(child) == L"Button") {
    reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(WindowText(child));
  }
  return TRUE;
}

BOOL CALLBACK CollectBox(HWND window, LPARAM list) {
  if (IsWindowVisible(window) && ClassName(window) == L"#32770") {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  }
  return TRUE;
}

std::vector<HWND> VisibleBoxes() {
  std::vector<HWND> boxes;
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&boxes));
  return boxes;
}

}  // namespace

int main() {
  // The caption is Russian: the wide command line keeps it whatever the
  // ANSI code page.
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) {
    std::fprintf(stderr, "usage: message_box_reader CAPTION [SECONDS]\n");
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);  // lines end in LF, for the shell
  const std::wstring caption = argv[1];
  const int seconds = argc >= 3 ? _wtoi(argv[2]) : 60;
  const DWORD limit_ms = static_cast<DWORD>(seconds) * 1000u;
  const DWORD start = GetTickCount();
  for (;;) {
    const HWND foreground = GetForegroundWindow();
    for (HWND box : VisibleBoxes()) {
      if (box != foreground || WindowText(box) != caption) continue;
      wchar_t text[4096] = {};
      GetDlgItemTextW(box, kTextControl, text, 4096);
      std::vector<std::wstring> buttons;
      EnumChildWindows(box, CollectButton, reinterpret_cast<LPARAM>(&buttons));
      std::string report = codepregen::WideToUtf8(text) + "\n";
      for (const std::wstring& button : buttons) report += codepregen::WideToUtf8(button) + "\n";
      std::fwrite(report.data(), 1, report.size(), stdout);
      return 0;
    }
    if (GetTickCount() - start >= limit_ms) break;
    Sleep(50);
  }
  std::fprintf(stderr, "no box \"%s\" in the foreground within %d s; boxes seen:",
               codepregen::WideToUtf8(caption).c_str(), seconds);
  const HWND foreground = GetForegroundWindow();
  for (HWND box : VisibleBoxes()) {
    std::fprintf(stderr, " \"%s\"%s", codepregen::WideToUtf8(WindowText(box)).c_str(),
                 box == foreground ? " (foreground)" : "");
  }
  std::fprintf(stderr, "\n");
  return 1;
}
