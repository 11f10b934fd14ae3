// The named mutex whose existence says that a program has the database
// open: one open at a time, and a restore only while none is.
#pragma once

namespace mvdb {

inline constexpr char kDuplicationMutexName[] = "Marovale Database Duplication Check Mutex";

}  // namespace mvdb
