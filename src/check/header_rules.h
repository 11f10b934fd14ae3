// The rules by which a file's header is damaged: the loader replaces a file
// that breaks them (keeping the damaged one aside), and the checker reports
// them. One definition, so that what `mvdb check` calls damage is what an
// open would act on.
#pragma once

#include <cstdint>

namespace mvdb::check {

// The most bytes a stored password takes: a stored length outside 0 to
// this is no writer's, so a block or record that holds one is damaged.
inline constexpr int32_t kLongestStoredPassword = 64;

inline bool PasswordLengthIsSound(int32_t length) { return length >= 0 && length <= kLongestStoredPassword; }

// A category file whose count promises records while none can be read (a
// negative count, or none held) has lost its tree: it is started afresh.
inline bool CountPromisesMissingRecords(int32_t count, uint64_t recordsHeld) {
    return count != 0 && (count < 0 || recordsHeld == 0);
}

}  // namespace mvdb::check
