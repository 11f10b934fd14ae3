/*
 * Creates a uniquely named temporary file holding registry text made from the settings, and points
 * MVDB_REGISTRY at it for the object's lifetime. The destructor restores the earlier value, or
 * unsets it, and deletes the file. The file is registered with the interrupt handler of
 * terminal_posix.cc so that a signal also removes it, and it is forgotten there whenever it is
 * deleted here.
 */
#include "cli/private_registry.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "cli/reg_text.h"
#include "cli/terminal.h"

namespace mvdb::cli {

PrivateRegistry::PrivateRegistry(const MachineSettings& settings) {
    std::string pattern = (std::filesystem::temp_directory_path() / "mvdb-registry-XXXXXX").string();
    // A Ctrl+C between making the file and registering it for removal would
    // leave it behind: the ending signals wait until it is registered.
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    ::sigprocmask(SIG_BLOCK, &ending, &before);
    const int fd = ::mkstemp(pattern.data());
    // errno is saved before sigprocmask can overwrite it, so the thrown message names mkstemp's
    // own failure.
    const int error = errno;
    if (fd >= 0) {
        path_ = pattern;
        RegisterTemporaryFile(path_);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0)
        throw std::runtime_error("cannot create a registry file: " + std::string(std::strerror(error)));
    const std::string text = WriteRegText(settings.folder.value_or(RegistryValues{}), settings.hostMan);
    // The text goes out in one write call; a short write counts as a failure the same as an error.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) {
        ::unlink(path_.c_str());
        ForgetTemporaryFile();
        throw std::runtime_error("cannot write the registry file " + path_);
    }
    // The earlier value is saved before setenv replaces it, so the destructor can put it back.
    if (const char* own = std::getenv("MVDB_REGISTRY")) saved_ = own;
    ::setenv("MVDB_REGISTRY", path_.c_str(), 1);
}

PrivateRegistry::~PrivateRegistry() {
    if (saved_) {
        ::setenv("MVDB_REGISTRY", saved_->c_str(), 1);
    } else {
        ::unsetenv("MVDB_REGISTRY");
    }
    ::unlink(path_.c_str());
    ForgetTemporaryFile();
}

}  // namespace mvdb::cli
