// The web application of `mvdb serve`: which requests are let in, who is
// asking, and the routes of the pages (pages.cc) and of the JSON API
// (api.cc). Everything here only reads the catalogue.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "serve/catalogue_view.h"
#include "serve/check_runner.h"
#include "serve/sessions.h"

namespace mvdb::cli {

struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = 8790;
    bool noLogin = false;
    std::optional<int32_t> adminLevel;  // default: the highest level in use
};

// A request that cannot be served: its status and a message for the visitor.
struct HttpError : std::runtime_error {
    HttpError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

// Who is asking; `admin` when the level reaches the threshold.
struct Visitor {
    std::string user;
    int32_t level = 0;
    bool admin = false;
};

// Items a page of a category shows.
inline constexpr size_t kItemsPerPage = 100;

class WebApp {
public:
    WebApp(CatalogueView& view, const ServeOptions& options);
    void Install(httplib::Server& server);

    // --- shared by the pages and the API ---
    CatalogueView& view() { return view_; }
    CheckRunner& checker() { return checker_; }
    bool loginNeeded() const { return !options_.noLogin; }
    // The visitor of a request with a live session (or anyone with --no-login).
    std::optional<Visitor> VisitorOf(const httplib::Request& request);
    // As VisitorOf, but throws HttpError 401 without a session, and 403
    // when `admin` is asked and the visitor is below the threshold.
    Visitor Require(const httplib::Request& request, bool admin = false);
    // Checks name and password; a session token, or throws HttpError (401, 429).
    std::pair<std::string, Visitor> LogIn(const httplib::Request& request);
    void LogOut(const httplib::Request& request);
    // Piece matches[2] of item matches[1]: a picture with its type, text as
    // UTF-8 text, anything else as a download.
    void SendPiece(const httplib::Request& request, httplib::Response& response);

private:
    void InstallPages(httplib::Server& server);
    void InstallApi(httplib::Server& server);
    int32_t AdminThreshold() const;

    CatalogueView& view_;
    ServeOptions options_;
    SessionTable sessions_;
    LoginThrottle throttle_;
    CheckRunner checker_;
};

// --- request reading, bounded and strict: each throws HttpError 400 ---

// A parameter, empty when absent; at most `limit` bytes of valid UTF-8.
std::string Param(const httplib::Request& request, const char* name, size_t limit = 256);
// A whole number in 0 .. max written in digits only (nullopt when absent).
std::optional<int64_t> NumberParam(const httplib::Request& request, const char* name, int64_t max);
// A path number captured by a route.
int32_t PathNumber(const httplib::Request& request, size_t match, int32_t max);
// A time from a "YYYY-MM-DD" (local) or seconds since 1970 parameter.
std::optional<int32_t> TimeParam(const httplib::Request& request, const char* name, bool endOfDay = false);
// The page of a category's items that "sort" (title or time) and "page"
// (from 1) ask for; throws HttpError 400 or 404.
struct CategoryPage {
    std::string sort;                                  // "title" or "time"
    const std::vector<uint32_t>* positions = nullptr;  // into CatalogueState::items, in that order
    size_t total = 0;
    size_t pages = 1;
    size_t page = 1;
    size_t first() const { return (page - 1) * kItemsPerPage; }
    size_t end() const { return std::min(total, page * kItemsPerPage); }
};
CategoryPage PageOfCategory(const httplib::Request& request, const CatalogueState& state, int32_t id);
// The FindMedia criteria a search form or query asks for; empty when it asks nothing.
std::vector<FindCriteria> SearchCriteria(const httplib::Request& request, const TextCodec& codec);

// Answers with `status` and the message: JSON under /api/, else a page (a
// page that needs a login sends the visitor to the login page).
void SendError(const httplib::Request& request, httplib::Response& response, int status,
               const std::string& message);
// Runs a route's handler; an HttpError it throws becomes that answer and
// anything else a 500, so no request can stop the server.
httplib::Server::Handler Guarded(std::function<void(const httplib::Request&, httplib::Response&)> handler);

// The session cookie's name and the header that sets it.
inline constexpr char kSessionCookie[] = "mvdb_session";
std::string SessionCookieHeader(const std::string& token);
std::string SessionTokenOf(const httplib::Request& request);

}  // namespace mvdb::cli
