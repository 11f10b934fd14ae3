// Who is logged in: random 128-bit tokens that end after an idle hour, and
// the per-address memory of failed logins that slows guessing.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace mvdb::cli {

struct Session {
    std::string user;  // UTF-8
    int32_t level;
};

class SessionTable {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kIdleLimit = std::chrono::hours(1);
    // The most sessions kept; a new one beyond it pushes out the least recently used.
    static constexpr size_t kMostSessions = 1000;

    // A new session; returns its token (32 hexadecimal digits).
    std::string Open(const std::string& user, int32_t level);
    // The session of a token that is still alive; using it restarts its idle hour.
    std::optional<Session> Find(const std::string& token);
    void Close(const std::string& token);

private:
    struct Entry {
        Session session;
        Clock::time_point lastUse;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> sessions_;
};

// Failed logins per address: after each failure the address must wait
// longer (1 s, 2 s, 4 s ... up to a minute) before its next attempt.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    // Seconds the address must still wait; 0 when it may try now.
    int WaitSeconds(const std::string& address);
    void Failed(const std::string& address);
    void Succeeded(const std::string& address);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point nextTry;
    };
    static constexpr size_t kMostAddresses = 10000;
    std::mutex mutex_;
    std::map<std::string, Entry> addresses_;
};

// 128 bits from the system's random source as 32 hexadecimal digits.
std::string RandomToken();

}  // namespace mvdb::cli
