// The console on Windows. Before main runs, standard output and standard
// error are put in binary mode, so that "\n" stays one byte as on Linux
// (text mode would write "\r\n" into a pipe or file), and a console's output
// code page is set to UTF-8 for the tool's lifetime, so that the UTF-8 bytes
// the tool writes show as the characters they are; the page the console had
// comes back at exit.

#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace zoma {
namespace {

UINT pageBefore = 0;

void restorePage() {
  if (pageBefore != 0) SetConsoleOutputCP(pageBefore);
}

bool isConsole(DWORD which) {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

struct ConsoleSetup {
  ConsoleSetup() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE)) {
      UINT page = GetConsoleOutputCP();
      if (page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        pageBefore = page;
        std::atexit(restorePage);
      }
    }
  }
};
const ConsoleSetup setup;

}  // namespace

bool outputIsTerminal() { return isConsole(STD_OUTPUT_HANDLE); }

}  // namespace zoma
