// The few things the tool asks of the terminal: whether a stream is one,
// and reading a line from it, with or without echo.
#pragma once

#include <optional>
#include <string>

namespace mvdb::cli {

enum class StandardStream { kInput, kOutput, kError };

bool IsTerminal(StandardStream stream);

// Makes writes to a pipe whose reader has gone fail with an error instead
// of ending the process (POSIX; Windows reports such writes as errors anyway).
void IgnoreBrokenPipe();

// True when standard output is a pipe or socket whose reader has gone.
bool OutputReaderGone();

// The exit status of a command whose reader went away: that of a process
// ended by SIGPIPE as a shell reports it (128 + 13), without a message.
inline constexpr int kExitReaderGone = 141;

// On SIGINT, SIGTERM or SIGHUP the file named by RegisterTemporaryFile is
// removed before the process ends as the signal would end it (POSIX).
void RemoveTemporaryFilesOnInterrupt();
// One file at a time; a path longer than 4095 bytes is not kept.
void RegisterTemporaryFile(const std::string& path);
void ForgetTemporaryFile();

// Shows the prompt on standard error and reads one line from the terminal
// on standard input without echoing it; nullopt at the end of input.
std::optional<std::string> ReadHiddenLine(const std::string& prompt);

// Reads standard input to its end, byte for byte; false when reading fails.
bool ReadAllInput(std::string* bytes);

// Reads one line from standard input, without its line end (\n or \r\n);
// nullopt at the end of input.
std::optional<std::string> ReadInputLine();

}  // namespace mvdb::cli
