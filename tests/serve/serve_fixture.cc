// What the tests and the load benchmark of `mvdb serve` need beyond the
// tool's own commands, run against the database in FOLDER:
//   serve_fixture FOLDER piece INDEX NUMBER FILE   store FILE as info piece NUMBER of item INDEX
//   serve_fixture FOLDER write SECONDS CATEGORY    hold the database open like the server
//                                                  program and add an item every 20 ms
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "cli/locations.h"
#include "cli/machine_settings.h"
#include "cli/private_registry.h"
#include "mvdb.h"

namespace {

using namespace mvdb::cli;

int StorePiece(MVDB_HANDLE db, int32_t index, int32_t number, const char* file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in) {
        std::cerr << "cannot read " << file << "\n";
        return 2;
    }
    const int32_t result =
        SetAddInfo(db, index, number, static_cast<int32_t>(bytes.size()), number, bytes.data());
    if (result != MVDB_OK) {
        std::cerr << "SetAddInfo: " << result << "\n";
        return 1;
    }
    return 0;
}

int KeepWriting(MVDB_HANDLE db, int seconds, int32_t category) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int added = 0;
    while (std::chrono::steady_clock::now() < end) {
        MediaInfo info{};
        std::snprintf(info.title, sizeof info.title, "Written meanwhile %d", added);
        std::snprintf(info.location, sizeof info.location, "/films/meanwhile-%d.mkv", added);
        info.categoryId = category;
        info.mediaType = 0x100;
        if (AddMediaInfo(db, &info) < 0) {
            std::cerr << "AddMediaInfo failed after " << added << " items\n";
            return 1;
        }
        ++added;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::cout << added << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: serve_fixture FOLDER piece INDEX NUMBER FILE | FOLDER write SECONDS CATEGORY\n";
        return 2;
    }
    const PrivateRegistry registry(DataFolderSettings(argv[1], ReadMachineSettings()));
    const MVDB_HANDLE db = OpenMVDB();
    if (db == MVDB_INVALID_HANDLE || db == nullptr) {
        std::cerr << "cannot open the database in " << argv[1] << "\n";
        return 1;
    }
    int status = 2;
    const std::string what = argv[2];
    if (what == "piece" && argc == 6)
        status = StorePiece(db, std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    if (what == "write" && argc == 5) status = KeepWriting(db, std::atoi(argv[3]), std::atoi(argv[4]));
    CloseMVDB(db);
    return status;
}
