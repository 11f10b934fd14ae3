// Measures how many media items mvdb.dll serves in the address space of the
// process that loads it: the media file is written with `most` distinct
// items once, then the record count is set to n and the database opened and
// searched (every record read, the name indexes built), and, at a second
// level, a result slot filled with every item (each a copy). A bisection
// finds the largest n at each level. Built twice: as a plain 32-bit program
// (2 GB of address space) and large-address-aware (4 GB on a 64-bit
// system). Run by hand, under Wine:
//
//   wine build-win/mvdb_capacity_probe.exe <data folder> <most items>
//   wine build-win/mvdb_capacity_probe_laa.exe <data folder> <most items>
//
// Every answer of the DLL is printed; running out of memory must be an
// answer (a negative result), never a crash.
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

// Bytes of address space this process could still reserve.
uint64_t FreeAddressSpace() {
    uint64_t free = 0;
    MEMORY_BASIC_INFORMATION region;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    char* at = static_cast<char*>(system.lpMinimumApplicationAddress);
    while (at < static_cast<char*>(system.lpMaximumApplicationAddress) &&
           VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_FREE) free += region.RegionSize;
        at = static_cast<char*>(region.BaseAddress) + region.RegionSize;
    }
    return free;
}

// 0: the search failed; 1: searched; 2: and a slot filled with every item.
int Probe(const std::string& path, int32_t n) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !WriteAt(file, kCountOffset, &n, sizeof n)) {
        std::printf("cannot set the count\n");
        std::exit(1);
    }
    CloseHandle(file);
    const auto start = std::chrono::steady_clock::now();
    MVDB_HANDLE db = OpenMVDB();
    if (db == MVDB_INVALID_HANDLE) {
        std::printf("OpenMVDB failed\n");
        std::exit(1);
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

int32_t Bisect(const std::string& path, int32_t most, int level) {
    int32_t good = 0;
    int32_t bad = most + 1;
    while (bad - good > std::max<int32_t>(most / 200, 1)) {
        const int32_t n = good == 0 && bad == most + 1 ? most : good + (bad - good) / 2;
        if (Probe(path, n) >= level) {
            good = n;
        } else {
            bad = n;
        }
    }
    return good;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mvdb_capacity_probe <data folder> <most items>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int32_t most = static_cast<int32_t>(std::atol(argv[2]));
    std::printf("free address space at start: %llu MB\n",
                static_cast<unsigned long long>(FreeAddressSpace() >> 20));
    SetFolder(folder);
    const std::string path = folder + "\\MVDBMF.db";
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
        return 1;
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
        return 1;
    }
    constexpr int32_t kChunk = 1024;
    std::vector<char> chunk(kElementSize * kChunk);
    for (int32_t begin = 0; begin < most; begin += kChunk) {
        const int32_t end = std::min(most, begin + kChunk);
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
            return 1;
        }
    }
    CloseHandle(file);
    std::printf("wrote %d items\n", static_cast<int>(most));

    const int32_t searched = Bisect(path, most, 1);
    std::printf("largest catalogue opened and searched: %d items\n", static_cast<int>(searched));
    const int32_t slotted = Bisect(path, searched, 2);
    std::printf("largest catalogue with every item in one result slot: %d items\n",
                static_cast<int>(slotted));
    ClearFolder();
    return 0;
}
