// What `check` reports (check/findings.h), under the names the tool uses.
#pragma once

#include "check/findings.h"

namespace mvdb::cli {

using check::Finding;
using check::FindingList;

}  // namespace mvdb::cli
