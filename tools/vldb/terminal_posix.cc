// The password prompt on posix terminals: echo off through termios for the
// one line read, restored afterwards whatever happens.

#include "terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace vldbtool {

bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::optional<std::string> readSecretLine(const char* prompt) {
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  termios saved{};
  bool restore = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool gotAny = false;
  char c;
  // Unbuffered reads: nothing of the secret stays behind in a stdio buffer.
  while (read(STDIN_FILENO, &c, 1) == 1) {
    gotAny = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  c = 0;
  if (restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!gotAny) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace vldbtool
