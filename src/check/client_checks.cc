// Clients and users: every record knows its own position, and no two live
// records share a name (the library looks records up by name).
#include <cctype>
#include <cstring>
#include <map>

#include "check/check_steps.h"
#include "check/record_rules.h"

namespace mvdb::check {

namespace {

// Names compare without regard to case; folding ASCII letters is enough to
// find the names that the library would take for one.
std::string NameKey(const ClientInfo& info) {
    std::string key(info.clientName, strnlen(info.clientName, sizeof info.clientName));
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

}  // namespace

void CheckClients(const CheckStep& step) {
    std::map<std::string, uint64_t> firstWithName;
    ForEachRecord(step, [&](uint64_t position, const char* bytes) {
        ClientInfo info;
        std::memcpy(&info, bytes, sizeof info);
        const std::string record = "record " + std::to_string(position) + " " +
                                   QuotedField(step.fieldText, info.clientName, sizeof info.clientName);
        for (const RecordFault& fault : ClientRecordFaults(info, position))
            step.Report(position, fault.kind, record + fault.detail);
        if (info.clientFlags & MVDB_CLIENT_DELETED) return;
        const auto [first, isNew] = firstWithName.emplace(NameKey(info), position);
        if (!isNew) {
            step.Report(position, "names used twice",
                        record + " has the name of record " + std::to_string(first->second) +
                            "; lookups by name find only the first");
        }
    });
}

}  // namespace mvdb::check
