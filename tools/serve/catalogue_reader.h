// How `serve` reaches the database: the one seam between the web pages and
// the files. Today the files are copied aside and the copy is opened, as the
// tool's other read commands do while another program holds the database,
// so that `serve` never keeps the server program from opening it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mvdb.h"

namespace mvdb::cli {

class CommandContext;

class CatalogueReader {
public:
    virtual ~CatalogueReader() = default;
    // A stamp of the files' state: it differs after the database changed.
    virtual std::string Stamp() = 0;
    // Closes the handle opened before (if any) and opens the database as it
    // is now; returns the new handle, or throws ToolError.
    virtual MVDB_HANDLE Reopen() = 0;
    // Makes the additional info of `item`, as it is now, readable through
    // the handle last opened.
    virtual void PreparePieces(int32_t item) = 0;
    // Where the checker finds the database's files.
    virtual std::vector<std::string> CheckedFiles() = 0;
    virtual std::string InfoFolder() = 0;
};

// The reader for this build: a private copy of the files, refreshed on
// Reopen. It points the library at the copy for the whole process, so make
// it before any other thread uses the library.
std::unique_ptr<CatalogueReader> MakeCopyingReader(CommandContext& context);

}  // namespace mvdb::cli
