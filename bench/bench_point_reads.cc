// A point read beside a whole scan: GetMediaInfo at random positions while
// another thread loops FindMedia over 100,000 items; and beside a stream of
// durable changes: while another thread adds items, each flushed to the
// disk before it answers. Reports the latency of the point read (p50, p99,
// max) in microseconds; Arg 0 runs without the other thread, for
// comparison. A point read must never wait for a whole scan, nor for a
// change's flush.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "mvdb.h"
#include "support/bench_database.h"

namespace {

constexpr int32_t kItems = 100000;

// Times GetMediaInfo at random positions, one per iteration, spread out
// so that they meet every phase of what runs beside them.
std::vector<double> TimePointReads(benchmark::State& state, MVDB_HANDLE h) {
    std::vector<double> micros;
    uint32_t seed = 12345;
    MediaInfo out{};
    // Every block read from the file first: the first read of a block is
    // timed by the open benchmarks, not here.
    for (int32_t index = 0; index < kItems; index += 512) GetMediaInfo(h, index, &out);
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t index = static_cast<int32_t>(seed % kItems);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(GetMediaInfo(h, index, &out));
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.ResumeTiming();
    }
    return micros;
}

void Report(benchmark::State& state, std::vector<double> micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&micros](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}

void BM_GetMediaInfoBesideFindMedia(benchmark::State& state) {
    const bool scanning = state.range(0) != 0;
    mvdb::bench::BenchDatabase db;
    db.WriteMediaFile(kItems);
    MVDB_HANDLE h = db.Open();

    std::atomic<bool> stop{false};
    std::atomic<int64_t> scans{0};
    std::thread scanner;
    if (scanning) {
        scanner = std::thread([&] {
            FindCriteria text = mvdb::bench::TitleTextNode("e 99");  // about one in a thousand
            while (!stop.load()) {
                FindMedia(h, 0, &text, 1);
                scans.fetch_add(1);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the scans are under way
    }

    const auto micros = TimePointReads(state, h);
    stop = true;
    if (scanner.joinable()) scanner.join();
    Report(state, micros);
    state.counters["scans"] = static_cast<double>(scans.load());
}
BENCHMARK(BM_GetMediaInfoBesideFindMedia)->Arg(0)->Arg(1)->Iterations(1000)->UseManualTime();

void BM_GetMediaInfoBesideDurableAdds(benchmark::State& state) {
    const bool adding = state.range(0) != 0;
    mvdb::bench::BenchDatabase db;
    db.WriteMediaFile(kItems);
    MVDB_HANDLE h = db.Open();

    std::atomic<bool> stop{false};
    std::atomic<int64_t> adds{0};
    std::thread writer;
    if (adding) {
        writer = std::thread([&] {
            MediaInfo item{};
            while (!stop.load()) {
                std::snprintf(item.title, sizeof item.title, "added %lld", static_cast<long long>(adds.load()));
                if (AddMediaInfo(h, &item) >= 0) adds.fetch_add(1);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the adds are under way
    }
    const auto micros = TimePointReads(state, h);
    stop = true;
    if (writer.joinable()) writer.join();
    Report(state, micros);
    state.counters["adds"] = static_cast<double>(adds.load());
}
BENCHMARK(BM_GetMediaInfoBesideDurableAdds)->Arg(0)->Arg(1)->Iterations(1000)->UseManualTime();

}  // namespace
