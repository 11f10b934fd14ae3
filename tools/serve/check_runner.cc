/*
 * Runs the file checker on the reader's original files and info folder, and reduces its report to
 * a CheckSummary kept for the health routes. runMutex_ is only tried, so a Run during another
 * returns false at once. lastMutex_ guards only the stored summary, so Last answers with the
 * previous report while a run is in progress.
 */
#include "serve/check_runner.h"

#include <ctime>
#include <filesystem>

#include "cli/file_checker.h"

namespace mvdb::cli {

namespace {

// The visitor learns which file, not where the files lie.
std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

bool CheckRunner::Run() {
    std::unique_lock running(runMutex_, std::try_to_lock);
    if (!running.owns_lock()) return false;
    CheckOptions options;
    options.files = reader_.CheckedFiles();
    options.infoFolder = reader_.InfoFolder();
    const CheckReport report = CheckFiles(options, codec_);
    CheckSummary summary;
    summary.ranAt = static_cast<int32_t>(std::time(nullptr));
    summary.files = report.files.size();
    for (const CheckedFile& file : report.files) {
        summary.records += file.records;
        if (!file.error.empty()) summary.unreadable.push_back(BaseName(file.path));
    }
    for (const Finding& finding : report.findings)
        summary.findings.push_back({BaseName(finding.file), finding.record, finding.message});
    std::lock_guard lock(lastMutex_);
    last_ = std::move(summary);
    return true;
}

std::optional<CheckSummary> CheckRunner::Last() {
    std::lock_guard lock(lastMutex_);
    return last_;
}

}  // namespace mvdb::cli
