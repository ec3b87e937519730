// The password prompt on posix terminals: echo off through termios for the
// one line read, and the terminal put back as it was on every way out: the
// line read, the end of input, an exception, and the signals that end the
// program (Ctrl-C, Ctrl-\, a hang-up, a kill). A handler restores the
// terminal and then lets the signal do what it did before, so the exit
// status still tells that the program was interrupted.

#include "terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace vldbtool {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// What the handler needs; written before the handlers are installed and
// read only by them.
termios gSaved{};
struct sigaction gPrevious[kSignalCount];
volatile sig_atomic_t gQuiet = 0;

void restoreTerminal() {
  if (!gQuiet) return;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved);
  gQuiet = 0;
}

extern "C" void restoreAndResignal(int signal) {
  restoreTerminal();
  // The line the prompt left open ends here (only async-signal-safe calls).
  (void)!write(STDERR_FILENO, "\n", 1);
  for (int i = 0; i < kSignalCount; ++i)
    if (kEndingSignals[i] == signal) sigaction(signal, &gPrevious[i], nullptr);
  // Delivered when this handler returns, with the previous disposition.
  raise(signal);
}

// Echo off for its lifetime, with the handlers in place.
class QuietTerminal {
 public:
  QuietTerminal() {
    if (tcgetattr(STDIN_FILENO, &gSaved) != 0) return;
    struct sigaction handler {};
    handler.sa_handler = restoreAndResignal;
    sigemptyset(&handler.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
      sigaction(kEndingSignals[i], nullptr, &gPrevious[i]);
      // A signal the program was told to ignore stays ignored.
      if (gPrevious[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &handler, nullptr);
    }
    termios quiet = gSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    gQuiet = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    installed_ = true;
  }
  ~QuietTerminal() {
    if (!installed_) return;
    restoreTerminal();
    for (int i = 0; i < kSignalCount; ++i) sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
  }
  QuietTerminal(const QuietTerminal&) = delete;
  QuietTerminal& operator=(const QuietTerminal&) = delete;

 private:
  bool installed_ = false;
};

}  // namespace

bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::optional<std::string> readSecretLine(const char* prompt) {
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  std::string line;
  bool gotLine = false;
  {
    QuietTerminal quiet;
    char c;
    // Unbuffered reads: nothing of the secret stays behind in a stdio buffer.
    while (read(STDIN_FILENO, &c, 1) == 1) {
      if (c == '\n') {
        gotLine = true;
        break;
      }
      line.push_back(c);
    }
    c = 0;
  }
  if (!gotLine) {
    // The end of input is not echoed as a line end: end the prompt's line,
    // so that what comes next starts on a line of its own.
    std::fputs("\n", stderr);
    if (line.empty()) return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace vldbtool
