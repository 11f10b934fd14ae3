// A test's part played by another process (POSIX only): a forked child
// that runs a body, reports a text through a pipe and ends with _exit,
// closing nothing, as a process killed after its last call would.
#pragma once

#include <functional>
#include <string>

namespace mvdb::test {

enum class ChildUser { kSame, kNobody };

// Runs `body` in a child process, as the user "nobody" when asked (which
// needs root); returns what the body reported, or why it could not run.
std::string InChildProcess(const std::function<std::string()>& body, ChildUser user = ChildUser::kSame);

// Whether a child may become "nobody": root may, except in a user namespace
// that maps root alone (where the 32-bit suites run emulated, say).
bool CanActAsNobody();

}  // namespace mvdb::test
