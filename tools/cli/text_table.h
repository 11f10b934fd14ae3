// A plain-text table: columns as wide as their widest cell, two spaces
// apart, numbers to the right. Cells are UTF-8.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/text_codec.h"

namespace mvdb::cli {

class TextTable {
public:
    enum class Align { kLeft, kRight };
    struct Column {
        std::string heading;
        Align align = Align::kLeft;
    };

    explicit TextTable(std::vector<Column> columns) : columns_(std::move(columns)) {}

    void AddRow(std::vector<std::string> cells);
    bool empty() const { return rows_.empty(); }
    // Prints the headings (unless left out) and the rows, each line through
    // the codec's conversion for the console.
    void Print(std::ostream& out, const TextCodec& codec, bool withHeadings = true) const;

    // For a table too large to hold: Measure every row first, then print
    // the headings and each row as it comes (the same rows, read again).
    void Measure(const std::vector<std::string>& cells);
    void PrintHeadings(std::ostream& out, const TextCodec& codec) const;
    void PrintRow(std::ostream& out, const TextCodec& codec, const std::vector<std::string>& cells) const;

private:
    void PrintLine(std::ostream& out, const TextCodec& codec, const std::vector<std::string>& cells) const;

    std::vector<Column> columns_;
    std::vector<size_t> widths_;  // of the measured rows
    std::vector<std::vector<std::string>> rows_;
    mutable std::string line_;  // of PrintLine
};

}  // namespace mvdb::cli
