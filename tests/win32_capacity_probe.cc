// Measures how many media items mvdb.dll serves in the address space of the
// process that loads it. `write` stores `most` distinct items in the media
// file once; `probe` sets the record count to n, opens the database and
// searches it (every record read, the name indexes built), then fills a
// result slot with every item (each a copy), and prints the answers. One
// probe per process, so that each starts with a whole address space;
// scripts/measure-capacity.sh bisects. Built twice: as a plain 32-bit
// program (2 GB of address space) and large-address-aware (4 GB on a
// 64-bit system). Running out of memory must be an answer (a negative
// result), never a crash. Exit status: 0 searched and slot filled, 1
// searched only, 2 neither, 3 usage or setup failure.
//
//   wine build-win/mvdb_capacity_probe.exe <data folder> write <most items>
//   wine build-win/mvdb_capacity_probe.exe <data folder> probe <items>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mvdb.h"

namespace {

constexpr uint64_t kCountOffset = 170;
constexpr uint64_t kFirstElement = 174;
constexpr size_t kElementSize = 1224;

void SetFolder(const std::string& folder) {
    const char* const files[][2] = {{"DBCATEGORY", "MVDBCAT.db"},
                                    {"DBMEDIA", "MVDBMF.db"},
                                    {"DBHOST", "MVDBCLT.db"},
                                    {"DBINFODIR", "Info"}};
    CreateDirectoryA(folder.c_str(), nullptr);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tarnwick\\Marovale\\Folder", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        for (const auto& file : files) {
            const std::string path = folder + "\\" + file[1];
            RegSetValueExA(key, file[0], 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>(path.size() + 1));
        }
        RegCloseKey(key);
    }
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Tarnwick\\Marovale\\HostMan", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, "HostName", 0, REG_SZ, reinterpret_cast<const BYTE*>("probe"), 6);
        RegCloseKey(key);
    }
}

void ClearFolder() {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tarnwick\\Marovale\\Folder");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tarnwick\\Marovale\\HostMan");
}

bool WriteAt(HANDLE file, uint64_t offset, const void* data, size_t n) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD written = 0;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
           WriteFile(file, data, static_cast<DWORD>(n), &written, nullptr) && written == n;
}

void Name(MediaInfo* item, int32_t i) {
    std::snprintf(item->title, sizeof item->title, "Film number %07d", static_cast<int>(i));
    std::snprintf(item->location, sizeof item->location, "file://server/films/%07d.mpg", static_cast<int>(i));
    std::snprintf(item->keyName, sizeof item->keyName, "key-%07d", static_cast<int>(i));
}

// 0: the search failed; 1: searched; 2: and a slot filled with every item.
int Probe(const std::string& path, int32_t n) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !WriteAt(file, kCountOffset, &n, sizeof n)) {
        std::printf("cannot set the count\n");
        std::exit(3);
    }
    CloseHandle(file);
    const auto start = std::chrono::steady_clock::now();
    MVDB_HANDLE db = OpenMVDB();
    if (db == MVDB_INVALID_HANDLE) {
        std::printf("OpenMVDB failed\n");
        std::exit(3);
    }
    MediaInfo last{};
    Name(&last, n - 1);
    int level = 0;
    const int32_t found = SearchMedia(db, last.location, last.keyName);
    int32_t slot = 0;
    if (found == n - 1) {
        level = 1;
        slot = CheckNormalData(db, 0);
        if (slot >= n) level = 2;
    }
    const int32_t count = GetMediaCount(db);
    CloseMVDB(db);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%9d items: SearchMedia %d, CheckNormalData %d, GetMediaCount %d (%.0f s)\n",
                static_cast<int>(n), static_cast<int>(found), static_cast<int>(slot), static_cast<int>(count),
                seconds);
    std::fflush(stdout);
    return level;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: mvdb_capacity_probe <data folder> write|probe <items>\n");
        return 3;
    }
    const std::string folder = argv[1];
    const std::string mode = argv[2];
    const int32_t n = static_cast<int32_t>(std::atol(argv[3]));
    SetFolder(folder);
    const std::string path = folder + "\\MVDBMF.db";
    if (mode == "probe") {
        const int level = Probe(path, n);
        ClearFolder();
        return level == 2 ? 0 : level == 1 ? 1 : 2;
    }
    DeleteFileA(path.c_str());
    DeleteFileA((folder + "\\MVDBCAT.db").c_str());
    DeleteFileA((folder + "\\MVDBCLT.db").c_str());

    // One item stored by the DLL gives the element as the DLL writes it.
    MVDB_HANDLE db = OpenMVDB();
    MediaInfo item{};
    Name(&item, 0);
    item.mediaType = 0x100;
    const int32_t first = AddMediaInfo(db, &item);
    CloseMVDB(db);
    if (first < 0) {
        std::printf("AddMediaInfo failed: %d\n", static_cast<int>(first));
        return 3;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<char> element(kElementSize);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(kFirstElement + kElementSize * first);
    DWORD read = 0;
    if (file == INVALID_HANDLE_VALUE || !SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
        !ReadFile(file, element.data(), kElementSize, &read, nullptr) || read != kElementSize) {
        std::printf("cannot read the stored item\n");
        return 3;
    }
    constexpr int32_t kChunk = 1024;
    std::vector<char> chunk(kElementSize * kChunk);
    for (int32_t begin = 0; begin < n; begin += kChunk) {
        const int32_t end = std::min(n, begin + kChunk);
        for (int32_t i = begin; i < end; ++i) {
            MediaInfo info;
            std::memcpy(&info, element.data(), sizeof info);
            Name(&info, i);
            info.recordIndex = i;
            char* to = chunk.data() + kElementSize * (i - begin);
            std::memcpy(to, element.data(), kElementSize);
            std::memcpy(to, &info, sizeof info);
        }
        if (!WriteAt(file, kFirstElement + kElementSize * static_cast<uint64_t>(begin), chunk.data(),
                     kElementSize * (end - begin))) {
            std::printf("cannot write the items\n");
            return 3;
        }
    }
    CloseHandle(file);
    ClearFolder();
    std::printf("wrote %d items\n", static_cast<int>(n));
    return 0;
}
