// `mvdb import` of 100,000 items from JSON Lines, the whole command, beside
// SQLite reading and parsing the same file and inserting its rows in one
// transaction; and the disk's floor for what the import adds: one
// sequential write of its bytes and one flush.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/peer/peer_world.h"
#include "platform/platform.h"
#include "support/temp_folder.h"

namespace mvdb::peer {
namespace {

// The items as `mvdb export` writes them: every key of a media line.
class JsonLinesFile {
public:
    static const JsonLinesFile& Get() {
        static const JsonLinesFile file;
        return file;
    }
    const std::string& path() const { return path_; }

private:
    JsonLinesFile() : path_(folder_ / "items.jsonl") {
        std::ofstream out(path_, std::ios::binary);
        char line[2048];
        for (int32_t i = 0; i < kItems; ++i) {
            const MediaInfo m = bench::BenchMediaItem(i);
            const uint64_t fileTimeA = uint64_t{m.fileTimeA.highDateTime} << 32 | m.fileTimeA.lowDateTime;
            std::snprintf(line, sizeof line,
                          "{\"cable\":0,\"categoryId\":%d,\"channel\":0,\"deleted\":false,\"fileTimeA\":%llu,"
                          "\"fileTimeB\":0,\"formatVersion\":1,\"hostName\":\"%s\",\"inputKind\":0,"
                          "\"keyName\":\"%s\",\"kind\":\"media\",\"location\":\"\\\\\\\\store\\\\media\\\\"
                          "file%06d.mpg\",\"mediaFlags\":0,\"mediaType\":%u,\"property64A\":[0,0],"
                          "\"property64B\":[0,0],\"propertyA\":0,\"propertyB\":0,\"propertyPairA\":0,"
                          "\"propertyPairB\":0,\"rangeProperty\":%u,\"recordIndex\":%d,\"recordSize\":960,"
                          "\"title\":\"%s\",\"updateTime\":%d}\n",
                          m.categoryId, static_cast<unsigned long long>(fileTimeA), m.hostName, m.keyName, i,
                          m.mediaType, m.rangeProperty, m.recordIndex, m.title, m.updateTime);
            out << line;
        }
    }
    test::TempFolder folder_;
    std::string path_;
};

// Runs the mvdb program with `args` and a lock folder of its own (the
// benchmark's world keeps its own database open, and one handle per machine
// is the rule within a lock folder); its exit status (-1 when it did not run).
int RunTool(const std::vector<std::string>& args, const std::string& lockFolder) {
    std::vector<char*> argv;
    std::string tool = MVDB_TOOL_PATH;
    argv.push_back(tool.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Quiet: the table is the output.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
        if (setenv("MVDB_LOCK_DIR", lockFolder.c_str(), 1) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The whole command, on a database made beforehand with `init` (untimed).
void ImportJsonLinesMvdb(benchmark::State& state) {
    const std::string& input = JsonLinesFile::Get().path();
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<test::TempFolder>();
        const std::string data = *folder / "db";
        const std::string locks = *folder / "locks";
        const bool made = RunTool({"--data-dir", data, "--create", "init", "--yes"}, locks) == 0;
        state.ResumeTiming();
        if (!made || RunTool({"--data-dir", data, "import", input}, locks) != 0)
            state.SkipWithError("import failed");
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
}

// SQLite's side: the same file read a line at a time, each line parsed by
// a JSON library, its fields bound, inserted in one transaction into a
// fresh database (tables and indexes made beforehand, untimed).
void ImportJsonLinesSqlite(benchmark::State& state) {
    const std::string& input = JsonLinesFile::Get().path();
    for (auto _ : state) {
        state.PauseTiming();
        test::TempFolder folder;
        sqlite3* db = OpenPeerDatabase(folder / "import.sqlite");
        state.ResumeTiming();
        std::ifstream in(input, std::ios::binary);
        Exec(db, "BEGIN");
        int32_t rows = 0;
        {
            Statement insert(db,
                             "INSERT INTO media(idx, title, location, keyName, host, updateTime, flags,"
                             " categoryId, element) VALUES(?,?,?,?,?,?,?,?,?)");
            MediaElement element{};
            for (std::string text; std::getline(in, text);) {
                const nlohmann::json line = nlohmann::json::parse(text);
                MediaInfo& m = element.info;
                m = MediaInfo{};
                m.recordSize = sizeof m;
                std::snprintf(m.title, sizeof m.title, "%s", line["title"].get<std::string>().c_str());
                std::snprintf(m.location, sizeof m.location, "%s",
                              line["location"].get<std::string>().c_str());
                std::snprintf(m.keyName, sizeof m.keyName, "%s", line["keyName"].get<std::string>().c_str());
                std::snprintf(m.hostName, sizeof m.hostName, "%s",
                              line["hostName"].get<std::string>().c_str());
                m.updateTime = line["updateTime"].get<int32_t>();
                m.mediaFlags = line["mediaFlags"].get<uint32_t>();
                m.categoryId = line["categoryId"].get<int32_t>();
                m.mediaType = line["mediaType"].get<uint32_t>();
                m.rangeProperty = line["rangeProperty"].get<uint32_t>();
                const uint64_t fileTimeA = line["fileTimeA"].get<uint64_t>();
                m.fileTimeA = {static_cast<uint32_t>(fileTimeA), static_cast<uint32_t>(fileTimeA >> 32)};
                m.recordIndex = rows;
                BindMediaRow(insert.get(), rows++, element);
                if (sqlite3_step(insert.get()) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
                sqlite3_reset(insert.get());
            }
        }
        Exec(db, "COMMIT");
        sqlite3_close(db);
        if (rows != kItems) state.SkipWithError("wrong count");
    }
}

// The floor for what an import adds: the 100,000 media elements written
// once, in order, into a new file in 4 MB writes, then one flush.
void ImportWriteLimit(benchmark::State& state) {
    const size_t total = static_cast<size_t>(kItems) * sizeof(MediaElement);
    const std::vector<uint8_t> block(4 << 20, 'm');
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<test::TempFolder>();
        std::unique_ptr<platform::File> file = platform::Files().OpenBuffered(*folder / "floor.bin");
        state.ResumeTiming();
        bool ok = file != nullptr;
        for (size_t done = 0; ok && done < total; done += block.size()) {
            const size_t n = std::min(block.size(), total - done);
            ok = file->WriteAt(done, block.data(), n) == static_cast<int64_t>(n);
        }
        if (!ok || !file->Sync()) state.SkipWithError("write failed");
        state.PauseTiming();
        file.reset();
        folder.reset();
        state.ResumeTiming();
    }
}

}  // namespace

void RegisterImportWorkloads() {
    // The file is written before anything is timed.
    JsonLinesFile::Get();
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("ImportJsonLines/mvdb", ImportJsonLinesMvdb)
        ->Unit(kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("ImportJsonLines/sqlite", ImportJsonLinesSqlite)
        ->Unit(kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("ImportWrite/limit", ImportWriteLimit)->Unit(kMillisecond)->Iterations(3);
}

}  // namespace mvdb::peer
