// Whether the library would load a database file as it is, or replace it
// with a fresh one (check/load_check.h). Commands that only read look
// before they open, so that a listing never causes a reset.
#pragma once

#include "check/load_check.h"

namespace mvdb::cli {

using check::WhyFileWouldBeReplaced;

}  // namespace mvdb::cli
