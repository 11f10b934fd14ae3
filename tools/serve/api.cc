// The JSON API under /api/: what the pages show, in the shapes of the
// tool's own JSON (every object carries "formatVersion").
#include <nlohmann/json.hpp>

#include "cli/record_json.h"
#include "serve/piece_kind.h"
#include "serve/web_app.h"

namespace mvdb::cli {

namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

// Sets "formatVersion" on every body, replacing any key of that name the caller put in. It then
// writes the body with an indent of two. The replace error handler puts a replacement character in
// place of invalid UTF-8 in a string, so a badly coded title still gives a response instead of an
// exception while the body is written.
void SendJson(Response& response, json body, int status = 200) {
    body["formatVersion"] = kJsonFormatVersion;
    response.status = status;
    response.set_content(body.dump(2, ' ', false, json::error_handler_t::replace), "application/json");
}

// The visitor as the login and session routes report it: user name, level and the admin flag, all
// copied from the Visitor.
json VisitorJson(const Visitor& visitor) {
    return {{"user", visitor.user}, {"level", visitor.level}, {"admin", visitor.admin}};
}

// Turns each result of a search or change query into the tool's media JSON. It adds the record
// index taken from recordIndex, which the item links on the pages use.
json ItemList(const std::vector<MediaInfo>& items, const TextCodec& codec) {
    json list = json::array();
    for (const MediaInfo& info : items) {
        json item = MediaJson(info, codec);
        item["index"] = info.recordIndex;
        list.push_back(std::move(item));
    }
    return list;
}

}  // namespace

// Each handler runs inside Guarded and reports failures by throwing HttpError with a status and
// message rather than writing the response itself. The routes read from the shared snapshot or
// from the view's open handle.
void WebApp::InstallApi(httplib::Server& server) {
    server.Post("/api/login", Guarded([this](const Request& request, Response& response) {
                    // The cookie header is set before the body is sent, so the token and the
                    // visitor it belongs to go out in the same response.
                    const auto [token, visitor] = LogIn(request);
                    response.set_header("Set-Cookie", SessionCookieHeader(token));
                    SendJson(response, VisitorJson(visitor));
                }));
    server.Post("/api/logout", Guarded([this](const Request& request, Response& response) {
                    LogOut(request);
                    // The session cookie is sent again with an empty token after LogOut has
                    // dropped the session on the server side.
                    response.set_header("Set-Cookie", SessionCookieHeader(""));
                    SendJson(response, json::object());
                }));
    server.Get("/api/session", Guarded([this](const Request& request, Response& response) {
                   // The visitor Require returns is the whole answer, so a client can learn who it
                   // is logged in as.
                   SendJson(response, VisitorJson(Require(request)));
               }));

    server.Get("/api/categories", Guarded([this](const Request& request, Response& response) {
                   // Require is called only for its effect, since a failed check throws. This
                   // one-argument form is used by the reading routes; the clients, users and check
                   // routes pass true instead.
                   Require(request);
                   // A shared copy of the current snapshot: a reload during this request publishes
                   // a new one, but this request keeps reading the old one, so tree, counts and
                   // readAt agree with each other.
                   const auto state = view().state();
                   json list = json::array();
                   for (const CategoryEntry& category : state->tree) {
                       // accessFlags goes out both as a hex string and as the names
                       // CategoryFlagNames gives, and items is the count of live items filed in
                       // this category.
                       list.push_back({{"categoryId", category.id},
                                       {"parentId", category.parentId},
                                       {"depth", category.depth},
                                       {"categoryName", category.name},
                                       {"accessFlags", Hex(category.accessFlags)},
                                       {"flagNames", CategoryFlagNames(category.accessFlags)},
                                       {"items", category.items}});
                   }
                   // items here is the number of live items in the whole snapshot, not the sum
                   // over listed categories.
                   SendJson(
                       response,
                       {{"categories", list}, {"items", state->items.size()}, {"readAt", state->readAt}});
               }));
    server.Get(R"(/api/categories/(\d+)/items)", Guarded([this](const Request& request, Response& response) {
                   Require(request);
                   const auto state = view().state();
                   // The first capture group of the path pattern, taken as a number no larger than
                   // INT32_MAX.
                   const int32_t id = PathNumber(request, 1, INT32_MAX);
                   // Only categories in the tree are known, so a deleted category gives 404 even
                   // if items still name it.
                   if (!state->categoryPosition.count(id)) throw HttpError(404, "there is no such category");
                   // PageOfCategory picks the sort, page and slice. page.positions are positions
                   // in state->items, and first() to end() is the slice to show.
                   const CategoryPage page = PageOfCategory(request, *state, id);
                   json items = json::array();
                   for (size_t i = page.first(); i < page.end(); ++i) {
                       // The position leads to the ItemEntry, and item.index is the database
                       // record index that the item route expects.
                       const ItemEntry& item = state->items[(*page.positions)[i]];
                       items.push_back(
                           {{"index", item.index}, {"title", item.title}, {"updateTime", item.updateTime}});
                   }
                   SendJson(response, {{"categoryId", id},
                                       {"sort", page.sort},
                                       {"page", page.page},
                                       {"pages", page.pages},
                                       {"total", page.total},
                                       {"items", items}});
               }));
    server.Get(R"(/api/items/(\d+))", Guarded([this](const Request& request, Response& response) {
                   Require(request);
                   const int32_t index = PathNumber(request, 1, INT32_MAX);
                   // Read through the open handle rather than the snapshot, so the details can be
                   // newer than the lists a visitor came from.
                   const std::optional<MediaInfo> info = view().Item(index);
                   if (!info) throw HttpError(404, "there is no such item");
                   json item = MediaJson(*info, view().codec());
                   item["index"] = index;
                   json pieces = json::array();
                   for (const PieceEntry& piece : view().Pieces(index)) {
                       // Every listed piece that is not marked missing is read in full, so KindOf
                       // and PictureType can classify it. A piece larger than the largest piece
                       // served, or one whose read fails, also comes back empty, so it is listed
                       // with missing set to true and with no url.
                       const std::optional<std::string> bytes =
                           piece.missing ? std::nullopt : view().PieceBytes(index, piece.number);
                       json entry = {{"number", piece.number},
                                     {"type", piece.type},
                                     {"size", piece.size},
                                     {"missing", !bytes}};
                       if (bytes) {
                           // mediaType is set only when PictureType recognises the bytes as a
                           // picture, i.e. returns a non-empty name.
                           entry["kind"] = KindName(KindOf(*bytes));
                           const std::string picture = PictureType(*bytes);
                           if (!picture.empty()) entry["mediaType"] = picture;
                           // The url points at the piece route below, which serves the bytes for
                           // the same index and number.
                           entry["url"] = "/api/items/" + std::to_string(index) + "/pieces/" +
                                          std::to_string(piece.number);
                       }
                       pieces.push_back(std::move(entry));
                   }
                   SendJson(response, {{"item", item}, {"pieces", pieces}});
               }));
    server.Get(R"(/api/items/(\d+)/pieces/(\d+))",
               Guarded([this](const Request& request, Response& response) {
                   Require(request);
                   // SendPiece reads both path numbers itself and writes the piece's bytes rather
                   // than JSON.
                   SendPiece(request, response);
               }));
    server.Get("/api/search", Guarded([this](const Request& request, Response& response) {
                   Require(request);
                   // An empty criteria list means none of q, from/to or min/max was given, and
                   // that is answered with 400 before any query runs.
                   const std::vector<FindCriteria> criteria = SearchCriteria(request, view().codec());
                   if (criteria.empty()) throw HttpError(400, "give q, from/to or min/max to search for");
                   // Find returns at most kMostResults items, in the order the library's result
                   // slot holds them.
                   SendJson(response, {{"items", ItemList(view().Find(criteria), view().codec())}});
               }));
    server.Get("/api/changed", Guarded([this](const Request& request, Response& response) {
                   Require(request);
                   // TimeParam accepts either a date or a count of seconds. Without a usable since
                   // the request is refused rather than listing everything.
                   const std::optional<int32_t> since = TimeParam(request, "since");
                   if (!since) throw HttpError(400, "give since (YYYY-MM-DD or seconds since 1970)");
                   // since is echoed back in its parsed form, as seconds, whichever form the
                   // request used.
                   SendJson(response, {{"since", *since},
                                       {"items", ItemList(view().ChangedSince(*since), view().codec())}});
               }));

    server.Get(
        "/api/clients", Guarded([this](const Request& request, Response& response) {
            Require(request, true);
            json list = json::array();
            for (const ClientEntry& client : view().state()->clients)
                list.push_back(
                    {{"index", client.index}, {"clientName", client.name}, {"loginTime", client.loginTime}});
            SendJson(response, {{"clients", list}});
        }));
    server.Get(
        "/api/users", Guarded([this](const Request& request, Response& response) {
            Require(request, true);
            json list = json::array();
            for (const UserEntry& user : view().state()->users)
                list.push_back({{"index", user.index}, {"userName", user.name}, {"userLevel", user.level}});
            SendJson(response, {{"users", list}});
        }));
    // Builds the health report from the last stored summary. Both check routes capture it by
    // value, so GET and POST answer in the same shape.
    auto checkJson = [this] {
        const std::optional<CheckSummary> last = checker().Last();
        // Before the first run finishes there is no summary, and only checked: false is sent.
        if (!last) return json{{"checked", false}};
        json findings = json::array();
        // record is JSON null when the finding names no record, and the record number otherwise.
        for (const Finding& finding : last->findings)
            findings.push_back({{"file", finding.file},
                                {"record", finding.record ? json(*finding.record) : json(nullptr)},
                                {"message", finding.message}});
        // sound is true only when there are no findings and no unreadable file.
        return json{{"checked", true},
                    {"ranAt", last->ranAt},
                    {"files", last->files},
                    {"records", last->records},
                    {"unreadable", last->unreadable},
                    {"findings", findings},
                    {"sound", findings.empty() && last->unreadable.empty()}};
    };
    server.Get("/api/check", Guarded([this, checkJson](const Request& request, Response& response) {
                   Require(request, true);
                   SendJson(response, checkJson());
               }));
    server.Post("/api/check", Guarded([this, checkJson](const Request& request, Response& response) {
                    Require(request, true);
                    // Run checks the files in this request's own thread, so the POST answers only
                    // after the whole check ends. A second POST during a run gets 409 instead of
                    // waiting.
                    if (!checker().Run()) throw HttpError(409, "the files are being checked already");
                    SendJson(response, checkJson());
                }));
}

}  // namespace mvdb::cli
