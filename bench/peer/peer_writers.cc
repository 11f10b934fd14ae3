// Durable adds from several writer threads at once: 2,000 adds in all, each
// its own durable change, by four threads on one mvdb handle, by four
// threads each with its own SQLite connection (WAL, synchronous=FULL), and
// by one mvdb thread alone. One iteration is the whole 2,000.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/peer/peer_world.h"
#include "support/bench_database.h"

namespace mvdb::peer {
namespace {

constexpr int32_t kWriterAdds = 2000;

// Runs `add(thread, n)` for n in [0, kWriterAdds / threads) on each of
// `threads` threads, all let go at once; false when any add failed.
template <typename Add>
bool RunWriters(int threads, Add&& add) {
    std::atomic<bool> go{false};
    std::atomic<bool> failed{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int32_t n = 0; n < kWriterAdds / threads; ++n) {
                if (!add(t, n)) failed = true;
            }
        });
    }
    go = true;
    for (std::thread& writer : writers) writer.join();
    return !failed.load();
}

void WritersMvdb(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    MVDB_HANDLE h = World::Get().Handle();
    for (auto _ : state) {
        const bool ok = RunWriters(threads, [h](int, int32_t n) {
            MediaInfo info = bench::BenchMediaItem(kItems + n);
            return AddMediaInfo(h, &info) >= 0;
        });
        if (!ok) state.SkipWithError("add failed");
    }
}

// Four connections to the peer database, each inserting its own rows one
// transaction at a time; SQLite lets one writer in at a time and the others
// wait in its busy handler. The rows go afterwards, untimed.
void WritersSqlite(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const std::string path = (std::filesystem::path(World::Get().folder()) / "peer.sqlite").string();
    std::vector<sqlite3*> connections;
    std::vector<std::unique_ptr<Statement>> inserts;
    for (int t = 0; t < threads; ++t) {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
            state.SkipWithError("cannot open the peer database");
            sqlite3_close(db);
            for (sqlite3* c : connections) sqlite3_close(c);
            return;
        }
        sqlite3_busy_timeout(db, 60000);
        Exec(db, "PRAGMA synchronous=FULL");
        connections.push_back(db);
        inserts.push_back(std::make_unique<Statement>(
            db,
            "INSERT INTO media(idx, title, location, keyName, host, updateTime, flags,"
            " categoryId, element) VALUES(?,?,?,?,?,?,?,?,?)"));
    }
    int32_t base = kItems + 2000000;
    const int32_t first = base;
    for (auto _ : state) {
        const bool ok = RunWriters(threads, [&](int t, int32_t n) {
            sqlite3_stmt* insert = inserts[static_cast<size_t>(t)]->get();
            MediaElement element{};
            const int32_t index = base + t * (kWriterAdds / threads) + n;
            element.info = bench::BenchMediaItem(index);
            BindMediaRow(insert, index, element);
            const bool done = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
            return done;
        });
        if (!ok) state.SkipWithError("insert failed");
        base += kWriterAdds;
    }
    const std::string cleanup = "DELETE FROM media WHERE idx >= " + std::to_string(first);
    inserts.clear();
    Exec(connections[0], cleanup.c_str());
    for (sqlite3* c : connections) sqlite3_close(c);
}

}  // namespace

void RegisterWriterWorkloads() {
    const auto writers = [](const char* name, void (*workload)(benchmark::State&), int threads) {
        benchmark::RegisterBenchmark(name, workload)
            ->Arg(threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    };
    writers("Writers4/mvdb", WritersMvdb, 4);
    writers("Writers4/sqlite", WritersSqlite, 4);
    writers("Writers1/mvdb", WritersMvdb, 1);
}

}  // namespace mvdb::peer
