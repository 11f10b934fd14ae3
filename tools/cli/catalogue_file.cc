/*
 * Copies each fixed-size slot of a client file into a ClientInfo, in file order; a bad magic
 * returns nothing, and a FileError ends reading with the records copied so far.
 */
#include "cli/catalogue_file.h"

#include <cstring>

namespace mvdb::cli {

std::vector<ClientInfo> ReadClientRecords(const std::string& path) {
    std::vector<ClientInfo> records;
    try {
        CatalogueFile file(path);
        if (!file.magicIsValid()) return records;
        VisitRecords(file, sizeof(ClientInfo), [&](uint64_t, const char* bytes) {
            ClientInfo info;
            std::memcpy(&info, bytes, sizeof info);
            records.push_back(info);
        });
    } catch (const FileError&) {
    }
    return records;
}

}  // namespace mvdb::cli
