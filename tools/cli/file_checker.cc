/*
 * Adapts the tool's check options to the library checker. It copies the options across, draws each
 * file's progress as a terminal bar, and turns record texts into UTF-8 through the given codec.
 */
#include "cli/file_checker.h"

#include <memory>

#include "cli/progress_bar.h"

namespace mvdb::cli {

namespace {

// The checker's progress drawn as one bar per file.
class BarProgress final : public check::CheckProgress {
public:
    explicit BarProgress(std::ostream* out) : out_(out) {}
    void Begin(const std::string& label, uint64_t total) override {
        // Each Begin replaces any earlier bar, so only one bar exists at a time.
        bar_ = std::make_unique<ProgressBar>(out_, true, label, total);
    }
    void Advance(uint64_t done) override {
        if (bar_) bar_->Update(done);
    }
    void End() override {
        if (bar_) bar_->Finish();
        bar_.reset();
    }

private:
    std::ostream* out_;
    std::unique_ptr<ProgressBar> bar_;
};

}  // namespace

CheckReport CheckFiles(const CheckOptions& options, const TextCodec& codec) {
    check::CheckOptions library;
    library.files = options.files;
    library.forcedKind = options.forcedKind;
    library.infoFolder = options.infoFolder;
    library.snapshot = options.snapshot;
    BarProgress progress(options.progress);
    // The adapter is wired in only when a stream is given; it lives on this frame, which lasts
    // until check::CheckFiles returns.
    if (options.progress != nullptr) library.progress = &progress;
    library.progressMinBytes = options.progressMinBytes;
    library.fieldText = [&codec](std::string_view bytes) { return codec.ToUtf8(bytes); };
    return check::CheckFiles(library);
}

}  // namespace mvdb::cli
