// Substituting the library's file layer in tests: a layer that forwards to
// the system's, for tests to override the calls they watch or break, and a
// scope that puts a layer in place and restores the system's when it ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace mvdb::test {

class ForwardingFiles : public platform::FileSystem {
public:
    std::unique_ptr<platform::File> OpenAlways(const std::string& path) override {
        return platform::SystemFiles().OpenAlways(path);
    }
    std::unique_ptr<platform::File> OpenBuffered(const std::string& path) override {
        return platform::SystemFiles().OpenBuffered(path);
    }
    std::unique_ptr<platform::File> OpenExclusive(const std::string& path) override {
        return platform::SystemFiles().OpenExclusive(path);
    }
    std::unique_ptr<platform::File> CreateNewFile(const std::string& path) override {
        return platform::SystemFiles().CreateNewFile(path);
    }
    std::unique_ptr<platform::File> OpenExistingForRead(const std::string& path) override {
        return platform::SystemFiles().OpenExistingForRead(path);
    }
    bool RemoveFile(const std::string& path) override { return platform::SystemFiles().RemoveFile(path); }
    bool RenameFile(const std::string& from, const std::string& to) override {
        return platform::SystemFiles().RenameFile(from, to);
    }
    bool SyncFolder(const std::string& folder) override { return platform::SystemFiles().SyncFolder(folder); }
    bool PathExists(const std::string& path) override { return platform::SystemFiles().PathExists(path); }
    bool IsDirectory(const std::string& path) override { return platform::SystemFiles().IsDirectory(path); }
    bool MakeDirectory(const std::string& path) override {
        return platform::SystemFiles().MakeDirectory(path);
    }
    std::vector<std::string> ListFiles(const std::string& folder) override {
        return platform::SystemFiles().ListFiles(folder);
    }
};

// A file that forwards every call to another, for tests to override the
// calls they watch or break. An append is made durable as a file layer
// without direct writes makes it: this file's write, then this file's flush.
class ForwardingFile : public platform::File {
public:
    explicit ForwardingFile(std::unique_ptr<platform::File> inner) : inner_(std::move(inner)) {}
    int64_t ReadAt(uint64_t offset, void* buffer, size_t n) override {
        return inner_->ReadAt(offset, buffer, n);
    }
    int64_t WriteAt(uint64_t offset, const void* data, size_t n) override {
        return inner_->WriteAt(offset, data, n);
    }
    int64_t Size() override { return inner_->Size(); }
    bool Sync() override { return inner_->Sync(); }
    bool TryLockRange(uint64_t offset, uint64_t length) override {
        return inner_->TryLockRange(offset, length);
    }
    void LockRange(uint64_t offset, uint64_t length) override { inner_->LockRange(offset, length); }
    void UnlockRange(uint64_t offset, uint64_t length) override { inner_->UnlockRange(offset, length); }

private:
    std::unique_ptr<platform::File> inner_;
};

// The system's files without flushes: every write still lands in the file,
// but nothing waits for the disk. For tests that make thousands of changes
// to exercise what lies above the files (indexes, lookups), not durability.
class UnflushedFiles : public ForwardingFiles {
public:
    class File : public ForwardingFile {
    public:
        using ForwardingFile::ForwardingFile;
        bool Sync() override { return true; }
    };
    std::unique_ptr<platform::File> OpenAlways(const std::string& path) override {
        return Wrap(ForwardingFiles::OpenAlways(path));
    }
    std::unique_ptr<platform::File> OpenBuffered(const std::string& path) override {
        return Wrap(ForwardingFiles::OpenBuffered(path));
    }
    std::unique_ptr<platform::File> OpenExclusive(const std::string& path) override {
        return Wrap(ForwardingFiles::OpenExclusive(path));
    }
    std::unique_ptr<platform::File> CreateNewFile(const std::string& path) override {
        return Wrap(ForwardingFiles::CreateNewFile(path));
    }
    bool SyncFolder(const std::string&) override { return true; }

private:
    static std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> inner) {
        if (!inner) return nullptr;
        return std::make_unique<File>(std::move(inner));
    }
};

// Puts `files` in place for the scope's life.
class ScopedFiles {
public:
    explicit ScopedFiles(platform::FileSystem& files) { platform::SetFilesForTesting(&files); }
    ~ScopedFiles() { platform::SetFilesForTesting(nullptr); }
    ScopedFiles(const ScopedFiles&) = delete;
    ScopedFiles& operator=(const ScopedFiles&) = delete;
};

}  // namespace mvdb::test
