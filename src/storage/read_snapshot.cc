/*
 * Builds a read-only view of the three catalogue files and the info folder with the complete
 * frames of the journal beside the media file laid over them. Open reads that journal once, keeps
 * its sound prefix in soundBytes_ and its parsed frames in the shared frames_. OpenFile wraps each
 * catalogue file, taken from disk or from the bytes OpenWhole read, in an OverlaidFile that copies
 * those frames' writes over what the file yields. Unchanged and InfoNamesChangedSince compare the
 * journal as it is now against soundBytes_, while InfoFiles and InfoFilePath resolve each info
 * name by the last info step the frames hold for it.
 */
#include "storage/read_snapshot.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "storage/journal.h"

namespace mvdb {

namespace {

using Frames = std::vector<format::JournalChange>;

// The whole of a file opened for reading only; nullopt when it cannot be
// opened.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    std::unique_ptr<platform::File> file = platform::OpenExistingForRead(path);
    if (!file) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    // Reads 64 KiB at a time until ReadAt answers 0; a negative read discards everything, so a
    // partly read file never passes for the whole file.
    for (uint64_t at = 0;;) {
        const int64_t got = file->ReadAt(at, block, sizeof block);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        bytes.insert(bytes.end(), block, block + got);
        at += static_cast<uint64_t>(got);
    }
    return bytes;
}

// A file's bytes held in memory, for reading.
class MemoryFile final : public platform::File {
public:
    // Shares the bytes through the shared_ptr, so every file opened from them and the snapshot
    // hold one copy; the optional must hold a value, which OpenFile checks before it makes one.
    explicit MemoryFile(std::shared_ptr<const std::optional<std::vector<uint8_t>>> bytes)
        : bytes_(std::move(bytes)) {}
    int64_t ReadAt(uint64_t offset, void* buffer, size_t n) override {
        const std::vector<uint8_t>& bytes = **bytes_;
        if (offset >= bytes.size()) return 0;
        // Clamps to what remains: with 100 bytes, offset 90 and n 32, it copies 10.
        n = static_cast<size_t>(std::min<uint64_t>(n, bytes.size() - offset));
        std::memcpy(buffer, bytes.data() + offset, n);
        return static_cast<int64_t>(n);
    }
    int64_t WriteAt(uint64_t, const void*, size_t) override { return -1; }
    int64_t Size() override { return static_cast<int64_t>((*bytes_)->size()); }
    bool Sync() override { return false; }
    int64_t AppendDurably(uint64_t, const void*, size_t) override { return -1; }

private:
    std::shared_ptr<const std::optional<std::vector<uint8_t>>> bytes_;
};

// The journal's salt as a reader finds it: absent, unsound, or a salt.
std::optional<std::optional<uint32_t>> JournalSalt(const std::string& path) {
    const std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path);
    if (!bytes) return std::nullopt;
    const format::JournalContent content = format::ReadJournal(bytes->data(), bytes->size());
    return content.soundHeader ? std::optional<uint32_t>(content.salt) : std::nullopt;
}

// A catalogue file's bytes with the writes of the journal's frames laid
// over them, in the frames' order. Reads only.
class OverlaidFile final : public platform::File {
public:
    OverlaidFile(std::unique_ptr<platform::File> file, std::shared_ptr<const Frames> frames,
                 format::JournalFile id)
        : file_(std::move(file)), frames_(std::move(frames)) {
        // Keeps this file's writes in frame order, so in ReadAt a later write overwrites an
        // earlier one; writesEnd_ is the furthest byte any write reaches, which lets journal
        // writes extend the file past its own end.
        for (const format::JournalChange& frame : *frames_) {
            for (const format::FileWrite& w : frame.writes) {
                if (w.file != id) continue;
                writes_.push_back(&w);
                writesEnd_ = std::max<uint64_t>(writesEnd_, w.offset + w.bytes.size());
            }
        }
    }

    int64_t ReadAt(uint64_t offset, void* buffer, size_t n) override {
        const int64_t size = Size();
        if (size < 0) return -1;
        if (offset >= static_cast<uint64_t>(size)) return 0;
        n = static_cast<size_t>(std::min<uint64_t>(n, static_cast<uint64_t>(size) - offset));
        auto* out = static_cast<uint8_t*>(buffer);
        size_t got = 0;
        if (file_) {
            // A short read past the file's end leaves room for journal bytes.
            while (got < n) {
                const int64_t r = file_->ReadAt(offset + got, out + got, n - got);
                if (r < 0) return -1;
                if (r == 0) break;
                got += static_cast<size_t>(r);
            }
        }
        // Bytes that neither the file nor a write covers read as zeros, such as a gap between the
        // file's end and a journal write beyond it.
        std::memset(out + got, 0, n - got);
        for (const format::FileWrite* w : writes_) {
            // Overlap of the read and the write: reading 100..150 against a write covering
            // 120..220 gives from 120 and to 150, so 30 bytes are copied from the write's start to
            // out + 20.
            const uint64_t from = std::max(offset, w->offset);
            const uint64_t to = std::min<uint64_t>(offset + n, w->offset + w->bytes.size());
            if (from >= to) continue;
            std::memcpy(out + (from - offset), w->bytes.data() + (from - w->offset),
                        static_cast<size_t>(to - from));
        }
        return static_cast<int64_t>(n);
    }
    int64_t WriteAt(uint64_t, const void*, size_t) override { return -1; }
    int64_t Size() override {
        const int64_t own = file_ ? file_->Size() : 0;
        if (own < 0) return -1;
        // The larger of the file's own size and writesEnd_; a failed Size of the file makes the
        // whole answer -1.
        return static_cast<int64_t>(std::max<uint64_t>(static_cast<uint64_t>(own), writesEnd_));
    }
    bool Sync() override { return false; }
    int64_t AppendDurably(uint64_t, const void*, size_t) override { return -1; }

private:
    std::unique_ptr<platform::File> file_;
    std::shared_ptr<const Frames> frames_;  // owns what writes_ points at
    std::vector<const format::FileWrite*> writes_;
    uint64_t writesEnd_ = 0;
};

}  // namespace

std::unique_ptr<ReadSnapshot> ReadSnapshot::Open(const Paths& paths) {
    std::unique_ptr<ReadSnapshot> snapshot(new ReadSnapshot());
    snapshot->paths_ = paths;
    snapshot->journalPath_ =
        Journal::PathBeside(paths.files[static_cast<size_t>(format::JournalFile::kMedia)]);
    auto frames = std::make_shared<Frames>();
    if (std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(snapshot->journalPath_)) {
        snapshot->journalPresent_ = true;
        snapshot->journalBytes_ = bytes->size();
        format::JournalContent content = format::ReadJournal(bytes->data(), bytes->size());
        // Only a sound header keeps bytes, cut to content.end so that soundBytes_ holds the header
        // and complete frames without any trailing partial frame.
        if (content.soundHeader) {
            bytes->resize(std::min(bytes->size(), content.end));
            snapshot->soundBytes_ = std::move(*bytes);
        }
        *frames = std::move(content.frames);
    }
    snapshot->frames_ = std::move(frames);
    return snapshot;
}

std::unique_ptr<ReadSnapshot> ReadSnapshot::OpenWhole(const Paths& paths, int attempts) {
    const std::string journal =
        Journal::PathBeside(paths.files[static_cast<size_t>(format::JournalFile::kMedia)]);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // The salt is read before the files and again after Open has read the journal, so a
        // journal that was started afresh in between shows as a different salt.
        const auto before = JournalSalt(journal);
        std::shared_ptr<const std::optional<std::vector<uint8_t>>> files[3];
        for (size_t i = 0; i < 3; ++i) {
            files[i] =
                std::make_shared<const std::optional<std::vector<uint8_t>>>(ReadWholeFile(paths.files[i]));
        }
        std::unique_ptr<ReadSnapshot> snapshot = Open(paths);
        const auto after = JournalSalt(journal);
        if (before != after) continue;  // started afresh while the files were read
        snapshot->whole_ = true;
        for (size_t i = 0; i < 3; ++i) snapshot->wholeFiles_[i] = files[i];
        return snapshot;
    }
    // Every attempt saw the salt change; when attempts is zero or less, no attempt is made at all.
    return nullptr;
}

std::unique_ptr<platform::File> ReadSnapshot::OpenFile(format::JournalFile which) const {
    if (whole_) {
        const auto& bytes = wholeFiles_[static_cast<size_t>(which)];
        std::unique_ptr<platform::File> file;
        if (bytes->has_value()) file = std::make_unique<MemoryFile>(bytes);
        auto overlaid = std::make_unique<OverlaidFile>(std::move(file), frames_, which);
        // A file absent when OpenWhole read it still opens when journal writes give it bytes.
        if (overlaid->Size() <= 0 && !bytes->has_value()) return nullptr;
        return overlaid;
    }
    std::unique_ptr<platform::File> file =
        platform::OpenExistingForRead(paths_.files[static_cast<size_t>(which)]);
    auto overlaid = std::make_unique<OverlaidFile>(std::move(file), frames_, which);
    // A Size of -1 also falls here, but it gives nullptr only when the path is gone as well.
    if (overlaid->Size() <= 0 && !platform::PathExists(paths_.files[static_cast<size_t>(which)]))
        return nullptr;
    return overlaid;
}

bool ReadSnapshot::Unchanged() const {
    const std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(journalPath_);
    // The journal appeared or vanished since the snapshot.
    if (bytes.has_value() != journalPresent_) return false;
    if (!bytes) return true;
    const format::JournalContent content = format::ReadJournal(bytes->data(), bytes->size());
    // A journal that is unsound now counts as unchanged only if the snapshot kept no sound bytes
    // either.
    if (!content.soundHeader) return soundBytes_.empty();
    // An appended frame raises content.end, and a fresh start changes the header, so either makes
    // this false.
    return content.end == soundBytes_.size() &&
           std::equal(soundBytes_.begin(), soundBytes_.end(), bytes->begin());
}

std::optional<std::set<std::string>> ReadSnapshot::InfoNamesChangedSince() const {
    const std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(journalPath_);
    if (!bytes) {
        // A journal that was present and is now gone cannot tell what changed; one absent both
        // times means nothing changed.
        if (journalPresent_) return std::nullopt;
        return std::set<std::string>();
    }
    if (!journalPresent_ || soundBytes_.empty()) return std::nullopt;
    const format::JournalContent content = format::ReadJournal(bytes->data(), bytes->size());
    // The same header (salt) and every frame the snapshot took, unchanged.
    if (!content.soundHeader || content.end < soundBytes_.size() ||
        !std::equal(soundBytes_.begin(), soundBytes_.end(), bytes->begin()) ||
        content.frames.size() < frames_->size())
        return std::nullopt;
    std::set<std::string> names;
    // Frames past the count the snapshot took are exactly those appended since, because the prefix
    // check above guarantees the earlier frames are the same.
    for (size_t i = frames_->size(); i < content.frames.size(); ++i) {
        for (const format::InfoStep& step : content.frames[i].infoSteps) names.insert(step.name);
    }
    return names;
}

std::vector<ReadSnapshot::InfoFile> ReadSnapshot::InfoFiles() const {
    std::map<std::string, std::string> files;
    for (const std::string& name : platform::ListFiles(paths_.infoFolder)) {
        // Starts from the folder's final names; temporary files are dropped here and come back
        // only through a step that names them.
        if (!format::IsTempInfoName(name)) files[name] = InFolder(paths_.infoFolder, name);
    }
    // The last step of each name decides, as a replay would.
    std::map<std::string, const format::InfoStep*> last;
    for (const format::JournalChange& frame : *frames_) {
        // A later step overwrites an earlier one; the pointers into frames_ stay valid as long as
        // the snapshot does.
        for (const format::InfoStep& step : frame.infoSteps) last[step.name] = &step;
    }
    for (const auto& [name, step] : last) {
        if (step->kind == format::InfoStep::Kind::kRemove) {
            files.erase(name);
            continue;
        }
        const std::string temp = InFolder(paths_.infoFolder, step->tempName);
        // A temporary file that is gone was renamed already.
        if (platform::PathExists(temp)) files[name] = temp;
    }
    std::vector<InfoFile> out;
    out.reserve(files.size());
    // The std::map yields the names in sorted order.
    for (auto& [name, path] : files) out.push_back({name, std::move(path)});
    return out;
}

std::optional<std::string> ReadSnapshot::InfoFilePath(const std::string& name) const {
    const format::InfoStep* lastStep = nullptr;
    for (const format::JournalChange& frame : *frames_) {
        for (const format::InfoStep& step : frame.infoSteps) {
            if (step.name == name) lastStep = &step;
        }
    }
    const std::string path = InFolder(paths_.infoFolder, name);
    // The same rule as InfoFiles for one name; with no step, or with its temporary file already
    // renamed, the final name is used if it exists.
    if (lastStep != nullptr) {
        if (lastStep->kind == format::InfoStep::Kind::kRemove) return std::nullopt;
        const std::string temp = InFolder(paths_.infoFolder, lastStep->tempName);
        if (platform::PathExists(temp)) return temp;
    }
    if (platform::PathExists(path)) return path;
    return std::nullopt;
}

}  // namespace mvdb
