// The password prompt on a Windows console: echo switched off through the
// console mode for the one line read (and put back when Ctrl-C or the
// console's closing ends the program meanwhile), and the line read as UTF-16
// so that any character the user types reaches the driver.

#include "terminal.h"

#include <windows.h>

#include <cstdio>

#include "support/secrets.h"
#include "support/wide_string.h"

namespace vldbtool {
namespace {

// The console mode to put back, for the handler of Ctrl-C, Ctrl-Break and
// the console's closing, which run on a thread of their own.
HANDLE gInput = nullptr;
DWORD gSaved = 0;

BOOL WINAPI restoreOnInterrupt(DWORD) {
  SetConsoleMode(gInput, gSaved);
  return FALSE;  // the default handling (ending the program) follows
}

}  // namespace

bool stdinIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool stderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::optional<std::string> readSecretLine(const char* prompt) {
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!GetConsoleMode(input, &saved)) return std::nullopt;
  gInput = input;
  gSaved = saved;
  SetConsoleCtrlHandler(restoreOnInterrupt, TRUE);
  SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
  std::u16string line;
  bool gotAny = false;
  wchar_t unit = 0;
  DWORD read = 0;
  while (ReadConsoleW(input, &unit, 1, &read, nullptr) && read == 1) {
    gotAny = true;
    if (unit == L'\n') break;
    if (unit != L'\r') line.push_back(static_cast<char16_t>(unit));
  }
  unit = 0;
  SetConsoleMode(input, saved);
  SetConsoleCtrlHandler(restoreOnInterrupt, FALSE);
  std::fputs("\n", stderr);
  if (!gotAny) return std::nullopt;
  std::string text = vldb::utf8FromWide(line);
  vldb::wipe(line);
  return text;
}

}  // namespace vldbtool
