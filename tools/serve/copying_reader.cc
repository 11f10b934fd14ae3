// The copying reader: the three catalogue files are copied into a private
// folder and the copy is opened through the library with a lock folder of
// its own, exactly as the tool's read commands read a database that another
// program holds. The registry and lock-folder variables are set once, for
// the life of the process, so no thread ever sees them change.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "cli/private_registry.h"
#include "commands/command_context.h"
#include "format/configuration.h"
#include "format/container.h"
#include "format/info_area.h"
#include "serve/catalogue_reader.h"

namespace mvdb::cli {

namespace {

namespace fs = std::filesystem;

// Works inside a private scratch folder: db holds the opened copy and its info folder, next
// receives fresh copies, and locks is the library's lock folder.
class CopyingReader final : public CatalogueReader {
public:
    // mkdtemp replaces the X's with a new unique folder name. The registry is pointed at
    // scratch/db, and setenv overwrites any lock-folder variable already set.
    explicit CopyingReader(CommandContext& context) : where_(context.locations()) {
        std::string pattern = (fs::temp_directory_path() / "mvdb-serve-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw ToolError("cannot make a folder for a copy of the files");
        scratch_ = pattern;
        fs::create_directories(scratch_ / "db" / format::kInfoFolderName);
        fs::create_directories(scratch_ / "next");
        fs::create_directories(scratch_ / "locks");
        try {
            registry_ = std::make_unique<PrivateRegistry>(
                DataFolderSettings((scratch_ / "db").string(), context.settings()));
        } catch (const std::runtime_error& failure) {
            throw ToolError(failure.what());
        }
        ::setenv(format::kLockFolderVariable, (scratch_ / "locks").string().c_str(), 1);
    }

    // The handle is closed and the registry dropped before the scratch folder is removed. Removal
    // errors are ignored.
    ~CopyingReader() override {
        if (handle_ != MVDB_INVALID_HANDLE) CloseMVDB(handle_);
        registry_.reset();
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    // Per file: size, modification time to the nanosecond, and inode. A file replaced by rename
    // changes its inode even when its size and time match, and a file that cannot be stat'ed adds
    // "-;".
    std::string Stamp() override {
        std::string stamp;
        for (const std::string* file : {&where_.categoryFile, &where_.mediaFile, &where_.clientFile}) {
            struct stat st {};
            if (::stat(file->c_str(), &st) != 0) {
                stamp += "-;";
                continue;
            }
            stamp += std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino) + ";";
        }
        return stamp;
    }

    MVDB_HANDLE Reopen() override {
        // Copied beside the open copy first, so the old handle serves until
        // the new files are complete.
        const fs::path next = scratch_ / "next";
        const std::pair<const std::string*, const char*> files[] = {
            {&where_.categoryFile, format::kCategoryFormat.fileName},
            {&where_.mediaFile, format::kMediaFormat.fileName},
            {&where_.clientFile, format::kClientFormat.fileName}};
        std::error_code error;
        for (const auto& [source, name] : files) {
            fs::copy_file(*source, next / name, fs::copy_options::overwrite_existing, error);
            // A failed copy throws before the old handle is closed, so handle_ and the open copy
            // stay as they were.
            if (error) throw ToolError("cannot copy " + *source + " to read it: " + error.message());
        }
        // The old handle must be closed before its files are replaced. If a rename below fails,
        // handle_ is left invalid.
        if (handle_ != MVDB_INVALID_HANDLE) CloseMVDB(handle_);
        handle_ = MVDB_INVALID_HANDLE;
        for (const auto& [source, name] : files) {
            fs::rename(next / name, scratch_ / "db" / name, error);
            if (error) throw ToolError("cannot put the copy of " + *source + " in place: " + error.message());
        }
        const MVDB_HANDLE handle = OpenMVDB();
        // The handle is refused when it is either the invalid value or null.
        if (handle == MVDB_INVALID_HANDLE || handle == nullptr)
            throw ToolError("the copy of the database's files cannot be opened");
        handle_ = handle;
        return handle_;
    }

    // Mirrors each piece file of the item into the copy's info folder: a piece present in the
    // source is copied over, and one absent there is removed from the copy, so a deleted piece
    // cannot linger. Errors go into error_code and are ignored. An empty info folder means the
    // current directory.
    void PreparePieces(int32_t item) override {
        const fs::path from = where_.infoFolder.empty() ? fs::path(".") : fs::path(where_.infoFolder);
        const fs::path to = scratch_ / "db" / format::kInfoFolderName;
        for (int32_t number = 0; number < format::kInfoPieces; ++number) {
            const std::string name = format::InfoFileName(item, number);
            std::error_code error;
            if (fs::exists(from / name, error)) {
                fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing, error);
            } else {
                fs::remove(to / name, error);
            }
        }
    }

    // The checker gets the original files, not the private copies.
    std::vector<std::string> CheckedFiles() override {
        return {where_.categoryFile, where_.mediaFile, where_.clientFile};
    }
    std::string InfoFolder() override { return where_.infoFolder; }

private:
    DatabaseLocations where_;
    fs::path scratch_;
    std::unique_ptr<PrivateRegistry> registry_;
    MVDB_HANDLE handle_ = MVDB_INVALID_HANDLE;
};

}  // namespace

std::unique_ptr<CatalogueReader> MakeCopyingReader(CommandContext& context) {
    return std::make_unique<CopyingReader>(context);
}

}  // namespace mvdb::cli
