/*
 * Lays out rows of UTF-8 cells in padded columns. Measure keeps each column's widest DisplayWidth.
 * PrintLine pads every cell to the larger of that width and the heading's width. Print measures
 * the rows it holds in a fresh copy of the table. A caller streaming a large listing drives
 * Measure, PrintHeadings and PrintRow itself.
 */
#include "cli/text_table.h"

#include <algorithm>

namespace mvdb::cli {

void TextTable::AddRow(std::vector<std::string> cells) {
    // Short rows get empty cells and extra cells are dropped, so every held row has one cell per
    // column.
    cells.resize(columns_.size());
    rows_.push_back(std::move(cells));
}

void TextTable::Measure(const std::vector<std::string>& cells) {
    // The first call sizes widths_ to the column count; later calls keep the largest width seen so
    // far.
    widths_.resize(columns_.size(), 0);
    for (size_t i = 0; i < cells.size() && i < widths_.size(); ++i)
        widths_[i] = std::max(widths_[i], DisplayWidth(cells[i]));
}

void TextTable::PrintLine(std::ostream& out, const TextCodec& codec,
                          const std::vector<std::string>& cells) const {
    // One line kept from row to row: a long listing allocates nothing per row.
    std::string& line = line_;
    line.clear();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const std::string_view cell = i < cells.size() ? std::string_view(cells[i]) : std::string_view();
        // The heading counts here, not in Measure: a heading "items" (5 columns) over counts of at
        // most 3 digits gives a width of 5.
        const size_t width = std::max(i < widths_.size() ? widths_[i] : 0, DisplayWidth(columns_[i].heading));
        const size_t shown = DisplayWidth(cell);
        const size_t padding = width > shown ? width - shown : 0;
        const bool last = i + 1 == columns_.size();
        if (columns_[i].align == Align::kRight) {
            line.append(padding, ' ');
            line += cell;
        } else {
            line += cell;
            // The last left-aligned cell gets no padding, so lines do not end in spaces.
            if (!last) line.append(padding, ' ');
        }
        if (!last) line += "  ";
    }
    // Only lines with non-ASCII text go through the console conversion.
    if (IsAscii(line)) {
        out << line << '\n';
    } else {
        out << codec.Utf8ToDisplay(line) << '\n';
    }
}

void TextTable::PrintHeadings(std::ostream& out, const TextCodec& codec) const {
    std::vector<std::string> headings;
    for (const Column& column : columns_) headings.push_back(column.heading);
    PrintLine(out, codec, headings);
}

void TextTable::PrintRow(std::ostream& out, const TextCodec& codec,
                         const std::vector<std::string>& cells) const {
    PrintLine(out, codec, cells);
}

void TextTable::Print(std::ostream& out, const TextCodec& codec, bool withHeadings) const {
    // A copy with the same columns does the measuring, so this const method leaves this table's
    // widths_ alone and measures afresh on every call.
    TextTable measured(columns_);
    measured.widths_.assign(columns_.size(), 0);
    if (!withHeadings) {
        // Headings count for the widths only when shown.
        for (Column& column : measured.columns_) column.heading.clear();
    }
    for (const auto& row : rows_) measured.Measure(row);
    if (withHeadings) measured.PrintHeadings(out, codec);
    for (const auto& row : rows_) measured.PrintLine(out, codec, row);
}

}  // namespace mvdb::cli
