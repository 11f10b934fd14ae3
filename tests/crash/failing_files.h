// A file layer that fails one kind of operation: the Nth of that kind alone,
// or every one from the Nth on, as an I/O error or a full disk would. Flushes
// that pass are not made (as UnflushedFiles): what counts is what the
// library does when an operation fails, not what the disk keeps.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "support/substitute_files.h"

namespace mvdb::test {

enum class OpKind { kRead, kWrite, kSync, kRename, kRemove, kCreate };
inline constexpr OpKind kAllOpKinds[] = {OpKind::kRead,   OpKind::kWrite,  OpKind::kSync,
                                         OpKind::kRename, OpKind::kRemove, OpKind::kCreate};
const char* OpKindName(OpKind kind);

struct FailurePlan {
    OpKind kind = OpKind::kWrite;
    size_t at = 0;          // the first operation of `kind` that fails, counted from 0
    bool onwards = false;   // every later one of `kind` fails too
    bool diskFull = false;  // only writes that grow a file, and creations, fail
    std::string pathPart;   // when set, only operations on paths that contain it
};

class FailingFiles : public ForwardingFiles {
public:
    explicit FailingFiles(FailurePlan plan) : plan_(plan) {}

    std::unique_ptr<platform::File> OpenAlways(const std::string& path) override;
    std::unique_ptr<platform::File> OpenBuffered(const std::string& path) override;
    std::unique_ptr<platform::File> OpenExclusive(const std::string& path) override;
    std::unique_ptr<platform::File> CreateNewFile(const std::string& path) override;
    std::unique_ptr<platform::File> OpenExistingForRead(const std::string& path) override;
    bool RemoveFile(const std::string& path) override;
    bool RenameFile(const std::string& from, const std::string& to) override;
    bool SyncFolder(const std::string& folder) override;

    // Until armed (armed from the start unless told otherwise) every
    // operation passes uncounted.
    void Arm(bool armed);
    // True when at least one operation was failed.
    bool Failed();
    // How many operations of the plan's kind were asked for.
    size_t Seen();

    // Called by the files: false when this operation on `path` fails.
    bool Allow(OpKind kind, const std::string& path, bool grows = false);

private:
    std::unique_ptr<platform::File> Wrap(const std::string& path, std::unique_ptr<platform::File> file);
    std::unique_ptr<platform::File> Open(
        const std::string& path,
        std::unique_ptr<platform::File> (platform::FileSystem::*open)(const std::string&));

    std::mutex lock_;
    FailurePlan plan_;
    size_t seen_ = 0;
    bool failed_ = false;
    bool armed_ = true;
};

}  // namespace mvdb::test
