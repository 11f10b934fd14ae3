#include "backup/restore.h"

#include <filesystem>
#include <vector>

#include "format/journal_frame.h"
#include "storage/database_marker.h"
#include "storage/journal.h"

namespace mvdb::backup {

namespace {

constexpr char kIntentHeader[] = "mvdb restore 1";
constexpr char kIntentEnd[] = "end";
constexpr char kStagedSuffix[] = ".restore-new";
// Stamps tried for the kept names before giving up.
constexpr int kStampAttempts = 100;

// One rename pair of the swap: the file in place goes to `kept`, then the
// staged one takes its place. Without `staged` the file in place only goes
// aside (the old journal, whose changes belong to the old files).
struct SwapStep {
    std::string staged;
    std::string target;
    std::string kept;
};

// Flushes the folder that holds `path` (the current folder for a bare name).
bool SyncFolderOf(const std::string& path) {
    const std::string folder = platform::FolderOf(path);
    return platform::SyncFolder(folder.empty() ? "." : folder);
}

std::string IntentPath(const std::string& mediaFile) {
    const std::string journal = Journal::PathBeside(mediaFile);
    return journal.substr(0, journal.size() - (sizeof format::kJournalFileName - 1)) + kRestoreIntentName;
}

// Each step is done at most once whatever was done before a crash: a
// staged file that is gone has taken its place already, and a file in
// place goes aside only while its kept name is free.
bool ApplyStep(const SwapStep& step) {
    const bool targetThere = platform::PathExists(step.target);
    if (step.staged.empty()) {
        if (!targetThere || platform::PathExists(step.kept)) return true;
        return platform::RenameFile(step.target, step.kept) && SyncFolderOf(step.target);
    }
    if (!platform::PathExists(step.staged)) return true;
    if (targetThere && !platform::PathExists(step.kept) && !platform::RenameFile(step.target, step.kept))
        return false;
    return platform::RenameFile(step.staged, step.target) && SyncFolderOf(step.target);
}

bool ApplySteps(const std::vector<SwapStep>& steps) {
    for (const SwapStep& step : steps) {
        if (!ApplyStep(step)) return false;
    }
    return true;
}

std::string EncodeIntent(const std::vector<SwapStep>& steps) {
    std::string text = std::string(kIntentHeader) + "\n";
    for (const SwapStep& step : steps) text += step.staged + "\n" + step.target + "\n" + step.kept + "\n";
    return text + kIntentEnd + "\n";
}

std::optional<std::vector<SwapStep>> DecodeIntent(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    if (lines.size() < 2 || lines.front() != kIntentHeader || lines.back() != kIntentEnd ||
        (lines.size() - 2) % 3 != 0)
        return std::nullopt;
    std::vector<SwapStep> steps;
    for (size_t i = 1; i + 1 < lines.size(); i += 3) {
        if (lines[i + 1].empty() || lines[i + 2].empty()) return std::nullopt;
        steps.push_back({lines[i], lines[i + 1], lines[i + 2]});
    }
    return steps;
}

std::optional<std::string> ReadText(const std::string& path) {
    std::unique_ptr<platform::File> file = platform::OpenExistingForRead(path);
    if (!file) return std::nullopt;
    const int64_t size = file->Size();
    if (size < 0 || size > (1 << 20)) return std::nullopt;
    std::string text(static_cast<size_t>(size), '\0');
    if (file->ReadAt(0, text.data(), text.size()) != size) return std::nullopt;
    return text;
}

// Writes the intent durably under its own name in one rename, so that it
// is there whole or not at all.
bool WriteIntent(const std::string& path, const std::vector<SwapStep>& steps) {
    const std::string temp = path + ".new";
    if (platform::PathExists(temp)) platform::RemoveFile(temp);
    const std::string text = EncodeIntent(steps);
    {
        std::unique_ptr<platform::File> file = platform::CreateNewFile(temp);
        if (!file || file->WriteAt(0, text.data(), text.size()) != static_cast<int64_t>(text.size()) ||
            !file->Sync()) {
            file.reset();
            platform::RemoveFile(temp);
            return false;
        }
    }
    if (!platform::RenameFile(temp, path)) {
        platform::RemoveFile(temp);
        return false;
    }
    // Once renamed the intent decides, durable now or at the next flush.
    SyncFolderOf(path);
    return true;
}

void RemoveStaged(const ReadSnapshot::Paths& staged) {
    std::error_code error;
    for (const std::string& file : staged.files) std::filesystem::remove(file, error);
    std::filesystem::remove_all(staged.infoFolder, error);
}

// True when every step renames one of the database's places (its journal,
// files or info folder) from its staged name and to a kept name, as
// RestoreDatabase writes them.
bool AllStepsBelongTo(const std::vector<SwapStep>& steps, const ReadSnapshot::Paths& target) {
    const std::string journal = Journal::PathBeside(target.files[1]);
    const std::string places[] = {journal, target.files[0], target.files[1], target.files[2],
                                  target.infoFolder};
    for (const SwapStep& step : steps) {
        const std::string* place = nullptr;
        for (const std::string& candidate : places) {
            if (!candidate.empty() && step.target == candidate) place = &candidate;
        }
        if (place == nullptr) return false;
        const bool isJournal = *place == journal;
        if (step.staged != (isJournal ? std::string() : *place + kStagedSuffix)) return false;
        const std::string keptPrefix = KeptName(*place, "");
        if (step.kept.size() <= keptPrefix.size() ||
            step.kept.compare(0, keptPrefix.size(), keptPrefix) != 0 ||
            step.kept.find_first_of("/\\", keptPrefix.size()) != std::string::npos)
            return false;
    }
    return true;
}

// True when `inner` is `outer` or lies below it (compared as written, once
// made absolute and normal).
bool SameOrBelow(const std::string& inner, const std::string& outer) {
    std::error_code error;
    const std::filesystem::path a = std::filesystem::absolute(inner, error).lexically_normal();
    const std::filesystem::path b = std::filesystem::absolute(outer, error).lexically_normal();
    const std::filesystem::path relative = a.lexically_relative(b);
    return !relative.empty() && *relative.begin() != "..";
}

bool AnyKeptNameTaken(const std::vector<SwapStep>& steps) {
    for (const SwapStep& step : steps) {
        if (platform::PathExists(step.kept)) return true;
    }
    return false;
}

}  // namespace

std::string KeptName(const std::string& path, const std::string& stamp) {
    return path + ".before-restore-" + stamp;
}

bool FinishInterruptedRestore(const ReadSnapshot::Paths& target) {
    const std::string intent = IntentPath(target.files[1]);
    if (!platform::PathExists(intent)) return true;
    const std::optional<std::string> text = ReadText(intent);
    if (!text) return false;
    const std::optional<std::vector<SwapStep>> steps = DecodeIntent(*text);
    // An intent names only renames of this database's own places, as a
    // restore writes them; any other (a crafted or foreign file) is never
    // carried out, and the database stays closed until it is looked at.
    if (!steps || !AllStepsBelongTo(*steps, target) || !ApplySteps(*steps)) return false;
    return platform::RemoveFile(intent) && SyncFolderOf(intent);
}

RestoreResult RestoreDatabase(const ReadSnapshot::Paths& source, const ReadSnapshot::Paths& target,
                              const std::string& stamp, const CopyProgress& progress) {
    RestoreResult result;
    std::unique_ptr<platform::NamedMarker> hold;
    if (platform::CreateMarker(kDuplicationMutexName, &hold) != platform::MarkerResult::kCreated) {
        result.outcome = RestoreResult::Outcome::kDatabaseOpen;
        result.error = "the database is open in another program; close it before a restore";
        return result;
    }
    if (target.infoFolder.empty()) {
        result.error = "the configured info folder is the current folder, which a restore cannot replace";
        return result;
    }
    for (const std::string& file : source.files) {
        if (!platform::PathExists(file)) {
            result.error = "there is no " + file + ": a restore takes a whole database";
            return result;
        }
    }
    // The info folder is swapped as a whole: were it the folder of the
    // files or of the intent, the swap would move them aside with it.
    for (const std::string& file : target.files) {
        if (SameOrBelow(platform::FolderOf(file).empty() ? "." : platform::FolderOf(file),
                        target.infoFolder)) {
            result.error = "the configured info folder " + target.infoFolder +
                           " holds the database's files (" + file +
                           "); a restore swaps that folder whole and cannot replace it";
            return result;
        }
    }
    if (!FinishInterruptedRestore(target)) {
        result.error = "an earlier restore that was interrupted cannot be finished (see " +
                       IntentPath(target.files[1]) + ")";
        return result;
    }

    ReadSnapshot::Paths staged;
    for (size_t i = 0; i < 3; ++i) staged.files[i] = target.files[i] + kStagedSuffix;
    staged.infoFolder = target.infoFolder + kStagedSuffix;
    RemoveStaged(staged);
    const CopyResult copy = CopyDatabase(source, staged, progress);
    if (!copy.ok) {
        RemoveStaged(staged);
        result.error = copy.error;
        return result;
    }

    // The old journal goes first: its changes belong to the old files and
    // must never be laid over the new ones.
    const std::string journal = Journal::PathBeside(target.files[1]);
    std::vector<SwapStep> steps;
    for (int attempt = 1; attempt <= kStampAttempts; ++attempt) {
        result.keptStamp = attempt == 1 ? stamp : stamp + "-" + std::to_string(attempt);
        steps = {{"", journal, KeptName(journal, result.keptStamp)}};
        for (size_t i = 0; i < 3; ++i)
            steps.push_back({staged.files[i], target.files[i], KeptName(target.files[i], result.keptStamp)});
        steps.push_back(
            {staged.infoFolder, target.infoFolder, KeptName(target.infoFolder, result.keptStamp)});
        if (!AnyKeptNameTaken(steps)) break;
        if (attempt == kStampAttempts) {
            RemoveStaged(staged);
            result.error = "every name to keep the current files under is taken";
            return result;
        }
    }
    const std::string intent = IntentPath(target.files[1]);
    if (!WriteIntent(intent, steps)) {
        RemoveStaged(staged);
        result.error = "cannot write " + intent + "; nothing was changed";
        return result;
    }
    // From here on the swap is decided: what is not finished now, the next
    // open or restore finishes.
    if (!ApplySteps(steps) || !platform::RemoveFile(intent)) {
        result.error =
            "the swap stopped halfway (a file could not be renamed); the next open of the "
            "database or the next restore finishes it";
        return result;
    }
    SyncFolderOf(intent);
    result.outcome = RestoreResult::Outcome::kRestored;
    return result;
}

}  // namespace mvdb::backup
