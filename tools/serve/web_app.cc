/*
 * Puts the checks of every request ahead of routing, and the reading of who is asking, in front of
 * the page and API routes. Install sets the server's limits and three hooks. A pre-routing filter
 * refuses bad requests before any route runs. An error hook fills empty error answers. A
 * post-routing hook adds security headers to every answer. Routes read their input through Param
 * and the helpers built on it, and reach VisitorOf or Require through the session cookie. Anything
 * they throw becomes an answer in Guarded and SendError.
 */
#include "serve/web_app.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/local_time.h"
#include "serve/html.h"

namespace mvdb::cli {

namespace {

// A request's path and query together, raw.
constexpr size_t kLongestTarget = 2048;
// Bodies are forms of a few fields only.
constexpr size_t kLargestBody = 16 * 1024;
// Requests of browsers and curl carry a dozen or two headers.
constexpr size_t kMostHeaders = 64;
// Worker threads; a slow client holds one only until its read times out.
constexpr size_t kWorkers = 8;

// Nothing is loaded from elsewhere, no script runs, no page frames ours.
constexpr char kContentSecurityPolicy[] =
    "default-src 'none'; img-src 'self'; style-src 'self'; form-action 'self'; frame-ancestors 'none'; "
    "base-uri 'none'";

// Takes both cases, so "%2f" and "%2F" both pass.
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Every '%' starts a pair of hexadecimal digits.
bool PercentEncodingSound(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // A '%' needs two more bytes inside the text: in "ab%4" the '%' sits at i = 2 and i + 2 =
        // 4 reaches the size 4, so the text is refused.
        if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return false;
        i += 2;
    }
    return true;
}

bool ValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Reads the length from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
        // 11110xxx is 4. A continuation byte 10xxxxxx or a byte of 0xF8 and above gives 0 and is
        // refused.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        // A NUL byte is well-formed UTF-8 but is refused all the same.
        if (c == 0) return false;
        i += length;
    }
    return true;
}

// rfind with position 0 only tests the prefix, so "/api/items" counts and "/x/api/" does not.
bool IsApi(const httplib::Request& request) { return request.path.rfind("/api/", 0) == 0; }

uint64_t FileTimeOf(int64_t unixSeconds) {
    // Moves Unix seconds to the FILETIME scale of 100-ns ticks since 1601, which starts
    // 11644473600 seconds before 1970. Unix time 0 becomes 116444736000000000.
    return static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
}

bool Checked(const httplib::Request& request, const char* name) {
    // The limit of 8 bytes makes an overlong checkbox value a 400, not a quiet "unchecked".
    const std::string value = Param(request, name, 8);
    return value == "1" || value == "on" || value == "true";
}

}  // namespace

// view_ is held by reference, so the CatalogueView must outlive this WebApp and its server.
WebApp::WebApp(CatalogueView& view, const ServeOptions& options)
    : view_(view), options_(options), checker_(view.reader(), view.codec()) {}

void WebApp::Install(httplib::Server& server) {
    // The server calls this factory to make its pool of kWorkers threads.
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server.set_payload_max_length(kLargestBody);
    server.set_read_timeout(std::chrono::seconds(10));
    server.set_write_timeout(std::chrono::seconds(10));
    server.set_keep_alive_timeout(5);
    // The first test that matches decides the status and the message. Unhandled lets the request
    // go on to routing.
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        const std::string& target = request.target;
        std::string message;
        int status = 400;
        if (request.headers.size() > kMostHeaders) {
            status = 431;
            message = "the request has more than " + std::to_string(kMostHeaders) + " header fields";
        } else if (request.method == "POST" && request.has_header("Origin") &&
                   request.get_header_value("Origin") != "http://" + request.get_header_value("Host")) {
            // Besides the SameSite cookie: a form posted from another site's page.
            status = 403;
            message = "a form from another site cannot act here";
        } else if (target.size() > kLongestTarget) {
            status = 414;
            message = "the address is longer than " + std::to_string(kLongestTarget) + " bytes";
        } else if (!PercentEncodingSound(target)) {
            message = "the address has a '%' that is not followed by two hexadecimal digits";
        } else if (request.path.find("..") != std::string::npos ||
                   request.path.find('\\') != std::string::npos ||
                   request.path.find("//") != std::string::npos || !ValidUtf8(request.path)) {
            message = "the address names no page: addresses never name files";
        } else if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) ==
                       0 &&
                   !PercentEncodingSound(request.body)) {
            message = "the form has a '%' that is not followed by two hexadecimal digits";
        } else {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        SendError(request, response, status, message);
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& request, httplib::Response& response) {
            // A body that is already set, such as one from SendError inside a guarded route, is
            // kept as it is.
            if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            const int status = response.status;
            const std::string message = status == 404   ? "there is no such page"
                                        : status == 413 ? "the request's body is too large"
                                        : status == 405 ? "that method is not served here"
                                                        : "the request is malformed";
            SendError(request, response, status, message);
            return httplib::Server::HandlerResponse::Handled;
        }));
    // Runs after each routed answer, error answers included.
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Security-Policy", kContentSecurityPolicy);
        response.set_header("X-Content-Type-Options", "nosniff");
        // Same-origin, not no-referrer: with no-referrer a browser posts our own forms
        // with "Origin: null", which the check of foreign forms must refuse.
        response.set_header("Referrer-Policy", "same-origin");
        response.set_header("X-Frame-Options", "DENY");
        // A route that sets its own Cache-Control keeps it.
        if (!response.has_header("Cache-Control")) response.set_header("Cache-Control", "no-store");
    });
    InstallPages(server);
    InstallApi(server);
}

int32_t WebApp::AdminThreshold() const {
    // The --admin-level option wins; without it the highest level in the catalogue's state is the
    // threshold.
    if (options_.adminLevel) return *options_.adminLevel;
    return view_.state()->highestLevel;
}

std::optional<Visitor> WebApp::VisitorOf(const httplib::Request& request) {
    // Without logins every request is an unnamed visitor whose level equals the threshold, so it
    // is always an admin.
    if (options_.noLogin) return Visitor{"", AdminThreshold(), true};
    const std::string token = SessionTokenOf(request);
    // An absent or malformed cookie gives an empty token, and Find is never asked for it.
    if (token.empty()) return std::nullopt;
    const std::optional<Session> session = sessions_.Find(token);
    if (!session) return std::nullopt;
    return Visitor{session->user, session->level, session->level >= AdminThreshold()};
}

Visitor WebApp::Require(const httplib::Request& request, bool admin) {
    const std::optional<Visitor> visitor = VisitorOf(request);
    if (!visitor) throw HttpError(401, "log in first");
    if (admin && !visitor->admin) throw HttpError(403, "this is for the catalogue's administrators only");
    return *visitor;
}

std::pair<std::string, Visitor> WebApp::LogIn(const httplib::Request& request) {
    const std::string& address = request.remote_addr;
    // A waiting address is refused before its name and password are even read.
    if (const int wait = throttle_.WaitSeconds(address)) {
        throw HttpError(429, "too many failed logins from this address: try again in " +
                                 std::to_string(wait) + " second(s)");
    }
    const std::string name = Param(request, "name", 63);
    const std::string password = Param(request, "password", 59);
    // A name or password that the database's code page cannot hold becomes nullopt. It then fails
    // below as a wrong login and counts toward the throttle.
    const std::optional<std::string> dbName = view_.codec().FromUtf8(name);
    const std::optional<std::string> dbPassword = view_.codec().FromUtf8(password);
    std::optional<int32_t> level;
    if (!name.empty() && dbName && dbPassword) level = view_.Login(*dbName, *dbPassword);
    if (!level) {
        throttle_.Failed(address);
        throw HttpError(401, "the name or the password is wrong");
    }
    throttle_.Succeeded(address);
    // The session keeps the UTF-8 name, not the converted one.
    const std::string token = sessions_.Open(name, *level);
    return {token, Visitor{name, *level, *level >= AdminThreshold()}};
}

void WebApp::LogOut(const httplib::Request& request) {
    const std::string token = SessionTokenOf(request);
    if (!token.empty()) sessions_.Close(token);
}

std::string SessionCookieHeader(const std::string& token) {
    // An empty token with Max-Age=0 makes the browser drop the cookie, which is how a logout
    // clears it.
    return std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict" +
           (token.empty() ? "; Max-Age=0" : "");
}

std::string SessionTokenOf(const httplib::Request& request) {
    const std::string header = request.get_header_value("Cookie");
    const std::string key = std::string(kSessionCookie) + "=";
    size_t at = 0;
    // Walks the "name=value" pairs split by ';', skipping spaces. The first pair named
    // kSessionCookie decides the result, even if a later one holds a valid token.
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
        // find returns npos when no ';' follows, so min ends the last pair at the end of the
        // header.
        const size_t end = std::min(header.find(';', at), header.size());
        const std::string_view pair(header.data() + at, end - at);
        if (pair.rfind(key, 0) == 0) {
            const std::string_view value = pair.substr(key.size());
            // Only exactly 32 lowercase hexadecimal digits pass. For "mvdb_session=ABC" the result
            // is "".
            const bool wellFormed = value.size() == 32 && std::all_of(value.begin(), value.end(), [](char c) {
                                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                                    });
            return wellFormed ? std::string(value) : "";
        }
        at = end;
    }
    return "";
}

std::string Param(const httplib::Request& request, const char* name, size_t limit) {
    if (!request.has_param(name)) return "";
    const std::string value = request.get_param_value(name);
    // An over-long value throws; it is never cut short.
    if (value.size() > limit)
        throw HttpError(400,
                        std::string("\"") + name + "\" is longer than " + std::to_string(limit) + " bytes");
    if (!ValidUtf8(value)) throw HttpError(400, std::string("\"") + name + "\" is not UTF-8 text");
    return value;
}

std::optional<int64_t> NumberParam(const httplib::Request& request, const char* name, int64_t max) {
    // With at most 12 digits the value stays below 10^12, so the sum cannot overflow int64. A '-'
    // or '+' is refused as not a digit.
    const std::string text = Param(request, name, 12);
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw HttpError(400, std::string("\"") + name + "\" is not a whole number");
        value = value * 10 + (c - '0');
    }
    if (value > max)
        throw HttpError(400, std::string("\"") + name + "\" is larger than " + std::to_string(max));
    return value;
}

int32_t PathNumber(const httplib::Request& request, size_t match, int32_t max) {
    if (request.matches.size() <= match) throw HttpError(400, "the address lacks a number");
    const std::string text = request.matches[match].str();
    // Ten digits at most fit int64 before the comparison with max. Because max is an int32_t, the
    // cast below keeps the value.
    if (text.empty() || text.size() > 10) throw HttpError(404, "there is no such page");
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw HttpError(400, "the address holds something else than a number");
        value = value * 10 + (c - '0');
    }
    if (value > max) throw HttpError(404, "there is no such page");
    return static_cast<int32_t>(value);
}

std::optional<int32_t> TimeParam(const httplib::Request& request, const char* name, bool endOfDay) {
    const std::string text = Param(request, name, 32);
    if (text.empty()) return std::nullopt;
    // ParseTime decides which written forms are accepted.
    std::optional<int32_t> time = ParseTime(text);
    if (!time) {
        throw HttpError(400,
                        std::string("\"") + name +
                            "\" is not a date (give YYYY-MM-DD, a local \"YYYY-MM-DD HH:MM\", or seconds "
                            "since 1970)");
    }
    // A bare date taken as the end of a span covers the whole day.
    if (endOfDay && text.size() == 10 && text[4] == '-' && *time <= INT32_MAX - 86399) *time += 86399;
    return time;
}

CategoryPage PageOfCategory(const httplib::Request& request, const CatalogueState& state, int32_t id) {
    CategoryPage page;
    page.sort = Param(request, "sort", 8);
    // Without "sort" the page is sorted by title.
    if (page.sort.empty()) page.sort = "title";
    if (page.sort != "title" && page.sort != "time") throw HttpError(400, "\"sort\" is title or time");
    const auto& lists = page.sort == "time" ? state.byTime : state.byTitle;
    // A category missing from the list has positions null and total 0, so it shows as one empty
    // page.
    if (const auto found = lists.find(id); found != lists.end()) {
        page.positions = &found->second;
        page.total = found->second.size();
    }
    // Rounds up: 250 items give (250 + 99) / 100 = 3 pages. 0 items give 0, which max raises to 1.
    page.pages = std::max<size_t>(1, (page.total + kItemsPerPage - 1) / kItemsPerPage);
    // NumberParam lets 0 through, and the range test below turns it into a 404.
    page.page = static_cast<size_t>(NumberParam(request, "page", 1000000).value_or(1));
    if (page.page < 1 || page.page > page.pages)
        throw HttpError(404, "there is no such page of this category");
    return page;
}

std::vector<FindCriteria> SearchCriteria(const httplib::Request& request, const TextCodec& codec) {
    std::vector<FindCriteria> nodes;
    auto node = [](int32_t kind, int32_t target) {
        FindCriteria criteria{};
        criteria.criteriaSize = MVDB_FIND_CRITERIA_SIZE;
        criteria.criteriaKind = kind;
        criteria.criteriaTarget = target;
        // Each node is required, so the search keeps only items that meet every criterion given.
        criteria.combineRule = MVDB_COMBINE_REQUIRED;
        return criteria;
    };
    const std::string text = Param(request, "q", 1024);
    if (!text.empty()) {
        const std::optional<std::string> pattern = codec.FromUtf8(text);
        if (!pattern)
            throw HttpError(400, "the search text cannot be written in the database's code page " +
                                     std::to_string(codec.codePage()));
        // The pattern must leave room for its closing NUL byte in the fixed array.
        if (pattern->size() >= sizeof FindCriteria{}.pattern)
            throw HttpError(400, "the search text is longer than 259 bytes in the database's code page");
        int32_t target = (Checked(request, "title") ? MVDB_TARGET_TITLE : 0) |
                         (Checked(request, "location") ? MVDB_TARGET_LOCATION_OR_KEY : 0) |
                         (Checked(request, "info") ? MVDB_TARGET_ADDINFO : 0);
        // With no box checked the text is looked for in titles.
        if (target == 0) target = MVDB_TARGET_TITLE;
        FindCriteria criteria = node(MVDB_CRITERIA_TEXT, target);
        // The boxes are inverted: leaving "matchcase" unchecked sets the ignore-case flag.
        criteria.matchMode = (Checked(request, "matchcase") ? 0 : MVDB_MATCH_IGNORE_CASE) |
                             (Checked(request, "matchwidth") ? 0 : MVDB_MATCH_IGNORE_WIDTH) |
                             (Checked(request, "skip") ? MVDB_MATCH_SKIP_IGNORABLE : 0);
        std::snprintf(criteria.pattern, sizeof criteria.pattern, "%s", pattern->c_str());
        nodes.push_back(criteria);
    }
    const std::optional<int32_t> from = TimeParam(request, "from");
    const std::optional<int32_t> to = TimeParam(request, "to", true);
    if (from || to) {
        // "a" or absent selects the first time; "b" selects the second.
        const std::string which = Param(request, "time", 1);
        if (!which.empty() && which != "a" && which != "b") throw HttpError(400, "\"time\" is a or b");
        FindCriteria criteria =
            node(MVDB_CRITERIA_DATE, which == "b" ? MVDB_TARGET_FILETIME_B : MVDB_TARGET_FILETIME_A);
        const uint64_t low = from ? FileTimeOf(*from) : 0;
        // Adding 9999999 ticks covers the whole last second: to = 0 gives a high bound of
        // 116444736009999999.
        const uint64_t high = to ? FileTimeOf(*to) + 9999999ULL : UINT64_MAX;
        // Splits each 64-bit bound into its low and high 32-bit halves.
        criteria.timeFrom = {static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32)};
        criteria.timeTo = {static_cast<uint32_t>(high), static_cast<uint32_t>(high >> 32)};
        nodes.push_back(criteria);
    }
    // Both are bounded by UINT32_MAX, so the casts below keep their values. A missing bound
    // becomes 0 or UINT32_MAX.
    const std::optional<int64_t> min = NumberParam(request, "min", UINT32_MAX);
    const std::optional<int64_t> max = NumberParam(request, "max", UINT32_MAX);
    if (min || max) {
        FindCriteria criteria = node(MVDB_CRITERIA_RANGE, 1);
        criteria.rangeMin = static_cast<uint32_t>(min.value_or(0));
        criteria.rangeMax = static_cast<uint32_t>(max.value_or(UINT32_MAX));
        nodes.push_back(criteria);
    }
    return nodes;
}

void SendError(const httplib::Request& request, httplib::Response& response, int status,
               const std::string& message) {
    response.status = status;
    if (IsApi(request)) {
        nlohmann::json body = {{"formatVersion", 1}, {"error", message}, {"status", status}};
        // The replace handler swaps invalid UTF-8 in the message for U+FFFD instead of throwing
        // while an error is being answered.
        response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                             "application/json");
        return;
    }
    // Pages answer a missing login with a 303 to the login page, while the API keeps its 401.
    if (status == 401) {
        response.status = 303;
        response.set_header("Location", "/login");
        response.set_content("log in first\n", "text/plain; charset=utf-8");
        return;
    }
    PageFrame frame{std::to_string(status) + " - cannot show this", "", false, true};
    // The message is escaped because it can hold parameter names or exception text.
    response.set_content(Page(frame, "<p class=\"error\">" + Escape(message) +
                                         "</p><p><a href=\"/\">Back to the catalogue</a></p>"),
                         "text/html; charset=utf-8");
}

}  // namespace mvdb::cli

namespace mvdb::cli {

httplib::Server::Handler Guarded(std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    // The handler is moved into the lambda, which owns it for the lifetime of the route.
    return [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
        try {
            handler(request, response);
        } catch (const HttpError& error) {
            SendError(request, response, error.status, error.what());
        } catch (const std::exception& error) {
            SendError(request, response, 500,
                      std::string("the catalogue could not be read: ") + error.what());
        }
    };
}

}  // namespace mvdb::cli
