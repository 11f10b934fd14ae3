/*
 * Provides POSIX helpers for the standard streams: whether each is a terminal, whether stdout's
 * reader has gone, reading all of stdin, and reading a line with echo off. It also removes one
 * temporary file when SIGINT, SIGTERM or SIGHUP arrives. RemoveTemporaryFilesOnInterrupt installs
 * the handler, and RegisterTemporaryFile and ForgetTemporaryFile choose the path it removes.
 */
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/terminal.h"

namespace mvdb::cli {

bool IsTerminal(StandardStream stream) {
    switch (stream) {
        case StandardStream::kInput:
            return ::isatty(STDIN_FILENO) == 1;
        case StandardStream::kOutput:
            return ::isatty(STDOUT_FILENO) == 1;
        case StandardStream::kError:
            return ::isatty(STDERR_FILENO) == 1;
    }
    return false;
}

// With SIGPIPE ignored, a write to a pipe with no reader fails with EPIPE instead of ending the
// process.
void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

bool OutputReaderGone() {
    struct stat st;
    // Only pipes and sockets can lose their reader; a regular file or a terminal gives false.
    if (::fstat(STDOUT_FILENO, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return false;
    // The write end of a pipe without a reader polls as an error.
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

namespace {

// Read by the signal handler: a fixed buffer, set and cleared whole.
char temporaryFile[4096];
std::atomic<bool> temporaryFileSet{false};

// After removing the file, the default action is restored and the signal raised again, so the
// process ends as that signal would have ended it.
void RemoveAndEnd(int signal) {
    if (temporaryFileSet.load()) ::unlink(temporaryFile);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void RemoveTemporaryFilesOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = RemoveAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void RegisterTemporaryFile(const std::string& path) {
    // The flag is cleared before the buffer is overwritten, so a handler that runs mid-copy never
    // reads a half-written path. A path of 4096 bytes or more is not registered at all, and the
    // flag stays false.
    temporaryFileSet.store(false);
    if (path.size() >= sizeof temporaryFile) return;
    std::memcpy(temporaryFile, path.c_str(), path.size() + 1);
    temporaryFileSet.store(true);
}

void ForgetTemporaryFile() { temporaryFileSet.store(false); }

bool ReadAllInput(std::string* bytes) {
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
        // A read of 0 bytes is end of input and an interrupted read is retried; bytes are appended
        // to whatever `bytes` already holds.
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes->append(block, static_cast<size_t>(n));
    }
}

std::optional<std::string> ReadHiddenLine(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool canHide = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so the cursor moves on after the hidden entry;
        // TCSAFLUSH also discards anything typed ahead.
        hidden.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    std::optional<std::string> line = ReadInputLine();
    if (canHide) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return line;
}

}  // namespace mvdb::cli
