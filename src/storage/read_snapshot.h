// The database's files as the journal makes them, read without changing
// anything: the three catalogue files and the journal are opened for
// reading only, nothing is created, replayed, removed or locked, so a
// writer that holds the database goes on undisturbed.
//
// Between two checkpoints a writer changes the main files only by applying
// frames that are already complete in the journal. So the main files' bytes
// with the journal's frames laid over them, in order, are the catalogue as
// the journal makes it. A writer may append or checkpoint while a reader
// works: Unchanged() tells a reader that needs one consistent state (check)
// whether to read again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "format/journal_frame.h"
#include "platform/platform.h"

namespace mvdb {

class ReadSnapshot {
public:
    struct Paths {
        std::string files[3];  // categories, media, clients
        std::string infoFolder;
    };

    // Reads the journal beside the media file, when there is one. Never
    // fails: a missing or foreign journal simply lays nothing over the files.
    static std::unique_ptr<ReadSnapshot> Open(const Paths& paths);

    // As Open, but the three files are read whole first and the journal
    // after them. A writer applies a change to the files only once its
    // frame is complete in the journal, so while it does not start the
    // journal afresh (the same salt before and after the files were read),
    // every change it applied meanwhile is among the frames laid over them:
    // the snapshot is one state the database had, however busy the writer.
    // Tries `attempts` times; nullptr when the journal was started afresh
    // during every one.
    static std::unique_ptr<ReadSnapshot> OpenWhole(const Paths& paths, int attempts);

    // A catalogue file, opened for reading only, with the journal's writes
    // laid over its bytes (its WriteAt and Sync refuse). nullptr when the
    // file does not exist or cannot be read and no journal write makes it.
    std::unique_ptr<platform::File> OpenFile(format::JournalFile which) const;

    const std::string& journalPath() const { return journalPath_; }
    bool journalPresent() const { return journalPresent_; }
    uint64_t journalBytes() const { return journalBytes_; }
    // The complete frames the journal holds: changes the main files may not
    // show yet, which this snapshot shows.
    size_t pendingChanges() const { return frames_->size(); }

    // True while the journal holds what it held when the snapshot was taken;
    // false once a writer appended a change or started the journal afresh.
    bool Unchanged() const;

    // The info names that changes made after the snapshot put or removed,
    // while the journal still continues the one the snapshot read; nullopt
    // when the writer started it afresh or it came or went meanwhile, so
    // that nothing can be told. A copier that read info files after the
    // snapshot took them in the snapshot's state unless one is named here.
    std::optional<std::set<std::string>> InfoNamesChangedSince() const;

    // The info files of the folder as the journal makes them: for each name
    // the journal last put, the file it lies in now (its temporary name
    // until the writer renames it); names it last removed are left out, and
    // so are temporary files. `name` -> path to read.
    struct InfoFile {
        std::string name;
        std::string path;
    };
    std::vector<InfoFile> InfoFiles() const;
    // The path to read one piece from, when the piece exists.
    std::optional<std::string> InfoFilePath(const std::string& name) const;

    const Paths& paths() const { return paths_; }

private:
    ReadSnapshot() = default;

    Paths paths_;
    std::string journalPath_;
    bool journalPresent_ = false;
    uint64_t journalBytes_ = 0;
    // The journal's sound bytes (header and complete frames) as read.
    std::vector<uint8_t> soundBytes_;
    std::shared_ptr<const std::vector<format::JournalChange>> frames_;
    // The files' bytes as OpenWhole read them (absent: no such file).
    bool whole_ = false;
    std::shared_ptr<const std::optional<std::vector<uint8_t>>> wholeFiles_[3];
};

}  // namespace mvdb
