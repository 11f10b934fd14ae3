/*
 * Keeps login sessions and failed-login delays in memory, each table behind its own mutex so
 * concurrent callers can share it. Sessions are keyed by random tokens, expire after kIdleLimit
 * without use, and are capped at kMostSessions, with the least recently used going first. The
 * throttle makes an address wait longer after each failure and forgets the address on a success.
 */
#include "serve/sessions.h"

#include <algorithm>
#include <random>

namespace mvdb::cli {

std::string RandomToken() {
    // std::random_device reads the kernel's random source on the systems built for.
    std::random_device source;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    // Four 32-bit words of eight hex digits each give a 32-character token carrying 128 random
    // bits, with the low digit of each word written first.
    for (int word = 0; word < 4; ++word) {
        uint32_t bits = source();
        for (int digit = 0; digit < 8; ++digit, bits >>= 4) token += kDigits[bits & 0xF];
    }
    return token;
}

std::string SessionTable::Open(const std::string& user, int32_t level) {
    // The token is drawn before the lock is taken, so reading the random source does not hold up
    // other callers.
    const std::string token = RandomToken();
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    std::erase_if(sessions_, [&](const auto& entry) { return now - entry.second.lastUse > kIdleLimit; });
    if (sessions_.size() >= kMostSessions) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        sessions_.erase(oldest);
    }
    sessions_[token] = {{user, level}, now};
    return token;
}

std::optional<Session> SessionTable::Find(const std::string& token) {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(token);
    if (found == sessions_.end()) return std::nullopt;
    const Clock::time_point now = Clock::now();
    if (now - found->second.lastUse > kIdleLimit) {
        sessions_.erase(found);
        return std::nullopt;
    }
    // Each successful lookup restarts the idle time, so a session lasts as long as it keeps being
    // used.
    found->second.lastUse = now;
    return found->second.session;
}

void SessionTable::Close(const std::string& token) {
    std::lock_guard lock(mutex_);
    sessions_.erase(token);
}

int LoginThrottle::WaitSeconds(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto found = addresses_.find(address);
    if (found == addresses_.end()) return 0;
    const auto left = found->second.nextTry - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    // Rounding up means a wait of 0.2 seconds is reported as 1, never as 0.
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

void LoginThrottle::Failed(const std::string& address) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (addresses_.size() >= kMostAddresses) {
        // Addresses that may try again are forgotten first.
        std::erase_if(addresses_, [&](const auto& entry) { return entry.second.nextTry < now; });
        if (addresses_.size() >= kMostAddresses) addresses_.erase(addresses_.begin());
    }
    Entry& entry = addresses_[address];
    entry.failures = std::min(entry.failures + 1, 7);
    // The wait doubles with each failure and is capped at 60 seconds: failures 1 to 6 give 1, 2,
    // 4, 8, 16 and 32 seconds, and the seventh and later give 64, cut to 60.
    entry.nextTry = now + std::min(std::chrono::seconds(1 << (entry.failures - 1)), std::chrono::seconds(60));
}

void LoginThrottle::Succeeded(const std::string& address) {
    std::lock_guard lock(mutex_);
    addresses_.erase(address);
}

}  // namespace mvdb::cli
