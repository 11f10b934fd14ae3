/*
 * Forks a child that runs the body, after dropping to "nobody" when asked, and writes its text
 * into a pipe; the parent reads that pipe to end of file and only then reaps the child.
 * CanActAsNobody uses the same call as a probe of whether the drop works.
 */
#include "support/child_process.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mvdb::test {

namespace {

// Drops root for "nobody" in the child; false when that cannot be done.
bool BecomeNobody() {
    // The order matters: groups and group id are changed while still root, since after setuid
    // gives up root the process can no longer change them.
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
           ::setuid(nobody->pw_uid) == 0;
}

}  // namespace

std::string InChildProcess(const std::function<std::string()>& body, ChildUser user) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        // A failed drop is reported in place of the body, so the body never runs as root when
        // "nobody" was asked for.
        const std::string report =
            user == ChildUser::kNobody && !BecomeNobody() ? std::string("cannot become nobody") : body();
        (void)!::write(out[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string report;
    char block[512];
    // The loop ends at end of file, which comes only because the parent closed its own copy of the
    // write end before reading; the child's copy closes when it exits.
    for (ssize_t n; (n = ::read(out[0], block, sizeof block)) > 0;)
        report.append(block, static_cast<size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return report;
}

bool CanActAsNobody() {
    // A process that is not root cannot take the uid of "nobody", so no child is started.
    if (::geteuid() != 0) return false;
    return InChildProcess([] { return std::string("yes"); }, ChildUser::kNobody) == "yes";
}

}  // namespace mvdb::test
