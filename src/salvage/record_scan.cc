/*
 * Finds the records of a damaged catalogue file. ReadHeader notes what the magic, account block
 * and record count say; FindCandidates tries each byte offset that starts with the size field and
 * passes the record rules. ScanRecords keeps unshifted candidates first, then shifted ones backed
 * by a neighbour moved alike, never two overlapping, and drops kept records behind a believed
 * count. ReportEmptyPlaces and ReportLostPositions then explain each place left empty;
 * TellCatalogue reuses the candidate search.
 */
#include "salvage/record_scan.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "salvage/record_rules.h"

namespace mvdb::salvage {

namespace {

using format::Catalogue;
using format::kRecordsOffset;

// Reads four bytes as they lie in memory; callers make sure the file reaches offset plus four.
uint32_t Word(const std::vector<uint8_t>& bytes, uint64_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A place in the file whose bytes pass the record rules.
struct Candidate {
    uint64_t offset;
    int32_t position;  // the one the record gives itself
    int64_t shift;     // offset minus where that position lies by the header
};

// Returns candidates in ascending offset order, and they may overlap, since each byte offset is
// tried; choosing among them is left to ScanRecords. A file shorter than one record yields none.
std::vector<Candidate> FindCandidates(Catalogue kind, const std::vector<uint8_t>& bytes) {
    const format::CatalogueFormat& format = format::FormatOf(kind);
    const uint64_t recordSize = format.fileRecordSize;
    std::vector<Candidate> found;
    if (bytes.size() < recordSize) return found;
    // A position far beyond anything the file could have held is damage,
    // not a record: it would make the new file absurdly long.
    const int64_t highest = static_cast<int64_t>(2 * (bytes.size() / recordSize) + 1024);
    uint8_t sizeField[4];
    std::memcpy(sizeField, &format.recordSizeField, sizeof sizeField);
    const uint8_t* data = bytes.data();
    const uint64_t last = bytes.size() - recordSize;
    for (uint64_t offset = 0; offset <= last; ++offset) {
        // The size field leads every record; look for its first byte quickly.
        const void* hit = std::memchr(data + offset, sizeField[0], static_cast<size_t>(last - offset + 1));
        if (hit == nullptr) break;
        // Jump to the byte memchr found; after a continue the loop's ++offset moves one past it,
        // so no start is tested twice.
        offset = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - data);
        if (std::memcmp(data + offset, sizeField, sizeof sizeField) != 0) continue;
        if (!RecordFault(kind, data + offset).empty()) continue;
        const int32_t position = OwnIndexOf(kind, data + offset);
        // Example: a file holding ten records' worth of bytes accepts positions up to 2 * 10 +
        // 1024 = 1044.
        if (position > highest) continue;
        const int64_t home =
            static_cast<int64_t>(kRecordsOffset + recordSize * static_cast<uint64_t>(position));
        found.push_back({offset, position, static_cast<int64_t>(offset) - home});
    }
    return found;
}

// Offsets of kept records; all have one length, so a new start can only collide with the nearest
// kept start at or after it or the one just before it.
class ChosenRecords {
public:
    explicit ChosenRecords(uint64_t recordSize) : recordSize_(recordSize) {}

    // With recordSize 960 and a start at 1000: offset 1900 overlaps (1000 + 960 > 1900), 1960 does
    // not, and 500 overlaps since 1000 < 500 + 960.
    bool Overlaps(uint64_t offset) const {
        auto next = starts_.lower_bound(offset);
        if (next != starts_.end() && *next < offset + recordSize_) return true;
        if (next == starts_.begin()) return false;
        return *std::prev(next) + recordSize_ > offset;
    }
    void Add(uint64_t offset) { starts_.insert(offset); }

private:
    uint64_t recordSize_;
    std::set<uint64_t> starts_;
};

std::string At(uint64_t offset) { return "byte " + std::to_string(offset); }

void ReadHeader(ScannedFile* file) {
    const std::vector<uint8_t>& bytes = file->bytes;
    const uint64_t recordSize = format::FormatOf(file->kind).fileRecordSize;
    file->magicSound = bytes.size() >= format::kMagicBytes &&
                       std::memcmp(bytes.data(), format::kFileMagic, format::kMagicBytes) == 0;
    if (!file->magicSound)
        file->fileNotes.push_back({{},
                                   0,
                                   "the file does not start with the magic; its records are looked for "
                                   "in all of it"});
    if (bytes.size() >= format::kCountOffset) {
        DBAccount account;
        std::memcpy(&account, bytes.data() + format::kAccountOffset, sizeof account);
        const bool named = std::memchr(account.userName, '\0', sizeof account.userName) != nullptr;
        // The account is kept only behind a sound magic, with a NUL inside userName and a password
        // length from 0 to 64.
        if (file->magicSound && named && account.passwordLength >= 0 && account.passwordLength <= 64)
            file->storedAccount = account;
    }
    if (bytes.size() < kRecordsOffset) {
        file->fileNotes.push_back(
            {{}, {}, "the file ends inside its header (" + std::to_string(bytes.size()) + " bytes)"});
        return;
    }
    const int32_t count = static_cast<int32_t>(Word(bytes, format::kCountOffset));
    file->headerCount = count;
    const uint64_t held = (bytes.size() - kRecordsOffset) / recordSize;
    // Whole records only: with two and a half records' worth of bytes after the header, held is 2,
    // so a count of 3 is not believed and the whole file is searched.
    file->countBelieved = file->magicSound && count >= 0 && static_cast<uint64_t>(count) <= held;
    if (file->magicSound && !file->countBelieved)
        file->fileNotes.push_back({{},
                                   format::kCountOffset,
                                   "the record count " + std::to_string(count) + " does not fit the " +
                                       std::to_string(held) +
                                       " records the file holds; its records are "
                                       "looked for in all of it"});
}

// Gives a reason for each slot the file's length implies, up to a believed count, that kept
// nothing and was not already explained by ScanRecords.
void ReportEmptyPlaces(ScannedFile* filePointer, const ChosenRecords& chosen,
                       const std::set<uint64_t>& reported) {
    ScannedFile& file = *filePointer;
    const Catalogue kind = file.kind;
    const uint64_t recordSize = format::FormatOf(kind).fileRecordSize;
    if (file.bytes.size() <= kRecordsOffset) return;
    const uint64_t area = file.bytes.size() - kRecordsOffset;
    // Rounds up so a partial record at the end gets a slot: 2.5 records' worth of bytes make 3
    // slots.
    const uint64_t slots = (area + recordSize - 1) / recordSize;
    const int32_t highestKept = file.records.empty() ? -1 : file.records.rbegin()->first;
    for (uint64_t slot = 0; slot < slots; ++slot) {
        const int32_t position = static_cast<int32_t>(slot);
        const uint64_t offset = kRecordsOffset + slot * recordSize;
        if (file.countBelieved && slot >= static_cast<uint64_t>(*file.headerCount)) break;
        // A slot covered by a kept record, even one shifted in from elsewhere, needs no reason of
        // its own.
        if (file.records.count(position) || reported.count(offset) || chosen.Overlaps(offset)) continue;
        const uint64_t present = std::min<uint64_t>(recordSize, file.bytes.size() - offset);
        const uint8_t* bytes = file.bytes.data() + offset;
        if (present < recordSize) {
            file.leftOut.push_back({position, offset,
                                    "the file ends inside it, after " + std::to_string(present) + " of its " +
                                        std::to_string(recordSize) + " bytes"});
            continue;
        }
        const bool zeros = std::all_of(bytes, bytes + recordSize, [](uint8_t b) { return b == 0; });
        // With highestKept -1 (nothing kept) each zero slot is tail; with highest kept position 4,
        // a zero slot 2 is reported and a zero slot 6 is not.
        if (zeros && position > highestKept) continue;  // an empty tail, not a lost record
        std::string why = zeros ? "it holds only zeros" : RecordFault(kind, bytes);
        if (why.empty())
            why = "it says it is record " + std::to_string(OwnIndexOf(kind, bytes)) +
                  ", which was found elsewhere";
        file.leftOut.push_back({position, offset, why});
    }
}

// Positions below the highest kept one (or below a sound header's count)
// of which nothing was found, and nothing was said yet: their bytes were
// overwritten past recognition or cut out.
void ReportLostPositions(ScannedFile* file) {
    const uint64_t recordSize = format::FormatOf(file->kind).fileRecordSize;
    int64_t end = file->records.empty() ? 0 : int64_t{file->records.rbegin()->first} + 1;
    // The header's count extends end when the magic is sound and the count passes the same bound
    // as FindCandidates' highest, even if not believed: kept positions 0 and 1 with a count of 5
    // give end 5.
    if (file->magicSound && file->headerCount && *file->headerCount > 0 &&
        static_cast<uint64_t>(*file->headerCount) <= 2 * (file->bytes.size() / recordSize) + 1024)
        end = std::max<int64_t>(end, *file->headerCount);
    // Positions already explained are not repeated, so this runs after ScanRecords and
    // ReportEmptyPlaces; these notes carry no offset.
    std::set<int64_t> said;
    for (const ScanNote& note : file->leftOut)
        if (note.position) said.insert(*note.position);
    for (int64_t position = 0; position < end; ++position) {
        if (file->records.count(static_cast<int32_t>(position)) || said.count(position)) continue;
        file->leftOut.push_back(
            {position, std::nullopt, "nothing of it was found: its bytes were overwritten or cut out"});
    }
}

}  // namespace

ScannedFile ScanRecords(Catalogue kind, std::vector<uint8_t> bytes) {
    ScannedFile file;
    file.kind = kind;
    file.bytes = std::move(bytes);
    ReadHeader(&file);
    const uint64_t recordSize = format::FormatOf(kind).fileRecordSize;
    const std::vector<Candidate> candidates = FindCandidates(kind, file.bytes);

    // Records at their own place come first; a record away from it is
    // believed only beside another shifted as far (bytes cut out of or
    // put into the middle move every record behind them alike), so that a
    // damaged position field or a chance pattern inside other bytes does
    // not take a place.
    std::set<std::pair<uint64_t, int64_t>> byOffset;
    for (const Candidate& c : candidates) byOffset.insert({c.offset, c.shift});
    // A neighbour is another candidate exactly one record before or after with the same shift, as
    // when all records behind a cut move alike.
    auto hasNeighbour = [&](const Candidate& c) {
        return byOffset.count({c.offset + recordSize, c.shift}) > 0 ||
               (c.offset >= recordSize && byOffset.count({c.offset - recordSize, c.shift}) > 0);
    };
    std::vector<const Candidate*> ordered;
    std::vector<const Candidate*> alone;
    // Candidates come in offset order, so each group keeps that order and the first of competing
    // records wins.
    for (const Candidate& c : candidates)
        if (c.shift == 0) ordered.push_back(&c);
    for (const Candidate& c : candidates) {
        if (c.shift == 0) continue;
        (hasNeighbour(c) ? ordered : alone).push_back(&c);
    }

    ChosenRecords chosen(recordSize);
    std::set<uint64_t> reported;
    for (const Candidate* c : ordered) {
        if (chosen.Overlaps(c->offset)) continue;  // inside a record already kept
        const auto kept = file.records.find(c->position);
        // A second record naming a kept position is noted and its offset marked, so
        // ReportEmptyPlaces does not explain it again.
        if (kept != file.records.end()) {
            file.leftOut.push_back({c->position, c->offset,
                                    "a second record " + std::to_string(c->position) + " lies at " +
                                        At(c->offset) + "; the one at " + At(kept->second) + " is kept"});
            reported.insert(c->offset);
            continue;
        }
        chosen.Add(c->offset);
        file.records[c->position] = c->offset;
        // Counts kept records with a nonzero shift; the count pass below subtracts those it drops.
        if (c->shift != 0) ++file.displaced;
    }
    for (const Candidate* c : alone) {
        if (chosen.Overlaps(c->offset)) continue;
        file.leftOut.push_back(
            {c->position, c->offset,
             "the record at " + At(c->offset) + " says it is record " + std::to_string(c->position) +
                 ", whose place is " + At(kRecordsOffset + recordSize * static_cast<uint64_t>(c->position)) +
                 ", and no neighbour is moved alike: its position field is taken for damaged"});
        reported.insert(c->offset);
    }
    // A believed count leaves out what lies behind it, wherever found.
    if (file.countBelieved) {
        // Kept records at or beyond the believed count are dropped and noted; their offsets stay
        // in chosen, so the slots they covered are not explained again.
        for (auto it = file.records.begin(); it != file.records.end();) {
            if (it->first < *file.headerCount) {
                ++it;
                continue;
            }
            file.leftOut.push_back(
                {it->first, it->second,
                 "it lies behind the record count " + std::to_string(*file.headerCount) +
                     " of a sound header: a leftover of the file before it was rewritten"});
            reported.insert(it->second);
            if (it->second != kRecordsOffset + recordSize * static_cast<uint64_t>(it->first))
                --file.displaced;
            it = file.records.erase(it);
        }
    }

    // Every place the header implies that kept nothing says why.
    ReportEmptyPlaces(&file, chosen, reported);
    // ReportLostPositions reads the notes ReportEmptyPlaces just added, so this order is needed.
    ReportLostPositions(&file);
    // Sorts by position, then offset; an empty offset sorts before any value, so a nothing-found
    // note leads its position, and equal keys keep their order.
    std::stable_sort(file.leftOut.begin(), file.leftOut.end(), [](const ScanNote& a, const ScanNote& b) {
        return std::make_pair(a.position, a.offset) < std::make_pair(b.position, b.offset);
    });
    return file;
}

// The name after the last slash or backslash is compared without case; it matches a kind's file
// name alone or followed by a dot and any suffix.
std::optional<Catalogue> TellCatalogue(const std::string& path, const std::vector<uint8_t>& bytes) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const format::CatalogueFormat& format : format::kCatalogueFormats) {
        std::string fileName = format.fileName;
        std::transform(fileName.begin(), fileName.end(), fileName.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == fileName || name.rfind(fileName + ".", 0) == 0) return format.kind;
    }
    // By content: the kind whose records the file holds most of.
    std::optional<Catalogue> best;
    // Example: candidate counts 5, 5, 2 give no answer; 5, 5, 7 give the third kind, since a
    // larger count clears the tie; all zero give none.
    size_t bestCount = 0;
    bool tie = false;
    for (const format::CatalogueFormat& format : format::kCatalogueFormats) {
        const size_t n = FindCandidates(format.kind, bytes).size();
        if (n > bestCount) {
            best = format.kind;
            bestCount = n;
            tie = false;
        } else if (n == bestCount && n > 0) {
            tie = true;
        }
    }
    if (tie) return std::nullopt;
    return best;
}

}  // namespace mvdb::salvage
