// The HTML pages of `mvdb serve`. Plain forms and links, no scripts: the
// Content-Security-Policy forbids them.
#include <nlohmann/json.hpp>

#include "cli/local_time.h"
#include "cli/record_json.h"
#include "serve/html.h"
#include "serve/piece_kind.h"
#include "serve/web_app.h"

namespace mvdb::cli {

namespace {

using httplib::Request;
using httplib::Response;

// Every HTML response goes through here, so each page gets the same frame and a UTF-8 content
// type; status defaults to 200, and error pages pass their own.
void SendPage(Response& response, const PageFrame& frame, const std::string& body, int status = 200) {
    response.status = status;
    response.set_content(Page(frame, body), "text/html; charset=utf-8");
}

// Copies the visitor's name and admin flag into the frame, so the admin links and the name on the
// log-out form follow the request's session; loginNeeded comes from the app so the frame matches
// how the server was started.
PageFrame FrameFor(const WebApp& app, const Visitor& visitor, const std::string& title) {
    return {title, visitor.user, visitor.admin, app.loginNeeded()};
}

// An empty message gives a bare form; a non-empty one, such as the text of a refused login, is
// escaped and shown above the form in the error style.
std::string LoginForm(const std::string& message) {
    std::string body;
    if (!message.empty()) body += "<p class=\"error\">" + Escape(message) + "</p>";
    body +=
        "<form method=\"post\" action=\"/login\"><label>Name<br><input type=\"text\" name=\"name\" "
        "id=\"name\" "
        "maxlength=\"63\" autocomplete=\"username\" required></label><br><label>Password<br><input "
        "type=\"password\" name=\"password\" id=\"password\" maxlength=\"59\" "
        "autocomplete=\"current-password\"></label><br><button type=\"submit\" id=\"login\">Log "
        "in</button></form>";
    return body;
}

// Builds one table row per item, in the order given, and links each title to its item page by
// record index.
std::string ItemRows(const CatalogueState& state, const std::vector<MediaInfo>& items,
                     const TextCodec& codec) {
    std::string rows = "<table><tr><th>Title</th><th>Category</th><th>Changed</th></tr>";
    for (const MediaInfo& info : items) {
        // An item whose category id is not in categoryPosition shows the bare id, so the row is
        // still drawn instead of failing.
        const auto category = state.categoryPosition.find(info.categoryId);
        const std::string categoryName = category == state.categoryPosition.end()
                                             ? std::to_string(info.categoryId)
                                             : state.tree[category->second].name;
        // The title is read from its fixed-size field, converted with the catalogue's codec to
        // UTF-8, and only then escaped.
        rows += "<tr><td><a href=\"/item/" + std::to_string(info.recordIndex) + "\">" +
                Escape(codec.ToUtf8(FieldText(info.title, sizeof info.title))) + "</a></td><td>" +
                Escape(categoryName) + "</td><td>" + Escape(FormatLocalTime(info.updateTime)) + "</td></tr>";
    }
    return rows + "</table>";
}

// Strings are shown without the quotes a JSON dump would add; other values are dumped on one line,
// and invalid UTF-8 inside them is replaced instead of raising an error.
std::string FieldValue(const nlohmann::json& value) {
    return value.is_string() ? value.get<std::string>()
                             : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void WebApp::InstallPages(httplib::Server& server) {
    // The style sheet is served without Guarded and without asking for a visitor, so the login
    // page is styled before anyone signs in; browsers may keep it for an hour.
    server.Get("/style.css", [](const Request&, Response& response) {
        response.set_header("Cache-Control", "max-age=3600");
        response.set_content(StyleSheet(), "text/css; charset=utf-8");
    });
    server.Get("/login", Guarded([this](const Request& request, Response& response) {
                   // A visitor who already has a session and opens the login page is sent back to
                   // the categories.
                   if (VisitorOf(request)) {
                       response.status = 303;
                       response.set_header("Location", "/");
                       return;
                   }
                   // The frame is built by hand with no user, which keeps the navigation off this
                   // page.
                   SendPage(response, {"Log in", "", false, true}, LoginForm(""));
               }));
    server.Post(
        "/login", Guarded([this](const Request& request, Response& response) {
            try {
                const auto [token, visitor] = LogIn(request);
                response.status = 303;
                // The session token goes out in a cookie together with the 303 that sends the
                // browser to the categories.
                response.set_header("Set-Cookie", SessionCookieHeader(token));
                response.set_header("Location", "/");
            } catch (const HttpError& error) {
                // Only a refused login (401) or a throttled one (429) is shown as the form with
                // its message and status; any other error is rethrown for Guarded to handle.
                if (error.status != 401 && error.status != 429) throw;
                SendPage(response, {"Log in", "", false, true}, LoginForm(error.what()), error.status);
            }
        }));
    server.Post("/logout", Guarded([this](const Request& request, Response& response) {
                    // LogOut runs first, then the cookie is rebuilt from an empty token, and the
                    // 303 lands on the login form.
                    LogOut(request);
                    response.status = 303;
                    response.set_header("Set-Cookie", SessionCookieHeader(""));
                    response.set_header("Location", "/login");
                }));

    server.Get("/", Guarded([this](const Request& request, Response& response) {
                   // Require comes first on every page route, before the catalogue is touched; the
                   // state is then taken once, and the whole page is built from that single
                   // snapshot.
                   const Visitor visitor = Require(request);
                   const auto state = view().state();
                   std::string body = "<ul class=\"tree\">";
                   for (const CategoryEntry& category : state->tree) {
                       // Depth is capped at 8 because the style sheet defines indents only from d1
                       // to d8; a category at depth 11 gets class d8.
                       body += "<li class=\"d" + std::to_string(std::min(category.depth, 8)) +
                               "\"><a class=\"category\" href=\"/category/" + std::to_string(category.id) +
                               "\">" + Escape(category.name) + "</a> <span class=\"count\">(" +
                               std::to_string(category.items) + ")</span></li>";
                   }
                   body += "</ul><p class=\"count\">" + std::to_string(state->items.size()) +
                           " items; read " + Escape(FormatLocalTime(state->readAt)) + "</p>";
                   SendPage(response, FrameFor(*this, visitor, "Categories"), body);
               }));

    server.Get(R"(/category/(\d+))", Guarded([this](const Request& request, Response& response) {
                   const Visitor visitor = Require(request);
                   const auto state = view().state();
                   // The path number must fit in int32_t; it is looked up in the same snapshot the
                   // tree came from, and an unknown id ends in a 404.
                   const int32_t id = PathNumber(request, 1, INT32_MAX);
                   const auto position = state->categoryPosition.find(id);
                   if (position == state->categoryPosition.end())
                       throw HttpError(404, "there is no such category");
                   const CategoryEntry& category = state->tree[position->second];
                   const CategoryPage page = PageOfCategory(request, *state, id);
                   // base carries the chosen sort, so Previous and Next keep the same order; the
                   // two sort links start again without a page number.
                   const std::string base = "/category/" + std::to_string(id) + "?sort=" + page.sort;
                   std::string body =
                       "<p>Sort by <a href=\"/category/" + std::to_string(id) +
                       "?sort=title\">title</a> | <a href=\"/category/" + std::to_string(id) +
                       "?sort=time\">time</a></p><table><tr><th>Title</th><th>Changed</th></tr>";
                   // first() and end() bound the current page within page.positions, which holds
                   // positions in state->items in the chosen order.
                   for (size_t i = page.first(); i < page.end(); ++i) {
                       const ItemEntry& item = state->items[(*page.positions)[i]];
                       body += "<tr><td><a class=\"item\" href=\"/item/" + std::to_string(item.index) +
                               "\">" + Escape(item.title) + "</a></td><td>" +
                               Escape(FormatLocalTime(item.updateTime)) + "</td></tr>";
                   }
                   body += "</table><p class=\"pager\">";
                   // Previous appears only after page 1 and Next only before the last page: a
                   // single page shows neither link, and page 2 of 5 shows both. The ampersand is
                   // written as &amp; because it sits inside an attribute.
                   if (page.page > 1)
                       body += "<a id=\"previous\" href=\"" + base +
                               "&amp;page=" + std::to_string(page.page - 1) + "\">Previous</a>";
                   body += "<span id=\"page\">page " + std::to_string(page.page) + " of " +
                           std::to_string(page.pages) + " (" + std::to_string(page.total) + " items)</span>";
                   if (page.page < page.pages)
                       body += "<a id=\"next\" href=\"" + base +
                               "&amp;page=" + std::to_string(page.page + 1) + "\">Next</a>";
                   body += "</p>";
                   SendPage(response, FrameFor(*this, visitor, category.name), body);
               }));

    server.Get(
        R"(/item/(\d+))", Guarded([this](const Request& request, Response& response) {
            const Visitor visitor = Require(request);
            // The item number is the record index, the same number that ItemRows and the category
            // page put in their links.
            const int32_t index = PathNumber(request, 1, INT32_MAX);
            const std::optional<MediaInfo> info = view().Item(index);
            if (!info) throw HttpError(404, "there is no such item");
            const TextCodec& codec = view().codec();
            // The pieces first: on a phone the picture is what one looks for.
            std::string body;
            const std::vector<PieceEntry> pieces = view().Pieces(index);
            for (const PieceEntry& piece : pieces) {
                const std::string url =
                    "/item/" + std::to_string(index) + "/piece/" + std::to_string(piece.number);
                body += "<section class=\"piece\"><h2>Info " + std::to_string(piece.number) +
                        " <span class=\"count\">(" + std::to_string(piece.size) + " bytes)</span></h2>";
                // A piece marked missing is not read at all; a read that returns nothing is
                // treated the same way, and either case closes the section early with an error
                // line.
                const std::optional<std::string> bytes =
                    piece.missing ? std::nullopt : view().PieceBytes(index, piece.number);
                if (!bytes) {
                    body += "<p class=\"error\">Its file is missing.</p></section>";
                    continue;
                }
                // The kind is decided from the bytes here and again by SendPiece when the browser
                // fetches url, so the image tag and the download link point at responses of the
                // matching type.
                switch (KindOf(*bytes)) {
                    case PieceKind::kPicture:
                        body += "<img class=\"piece\" alt=\"info " + std::to_string(piece.number) +
                                "\" src=\"" + url + "\">";
                        break;
                    case PieceKind::kText:
                        // Text pieces are shown inline after conversion with the catalogue's
                        // codec, and they are escaped like every other catalogue text.
                        body += "<pre>" + Escape(codec.ToUtf8(*bytes)) + "</pre>";
                        break;
                    case PieceKind::kData:
                        body += "<p><a href=\"" + url + "\" download>Download</a></p>";
                        break;
                }
                body += "</section>";
            }
            if (pieces.empty()) body += "<p>No additional info.</p>";
            body += "<h2>Fields</h2><table class=\"fields\">";
            // Both the key and the value are escaped, because either may hold text taken from the
            // record.
            const nlohmann::json fields = MediaJson(*info, codec);
            for (const auto& [key, value] : fields.items())
                body += "<tr><th>" + Escape(key) + "</th><td>" + Escape(FieldValue(value)) + "</td></tr>";
            body += "</table>";
            // The page title is the item's own title, converted like the rows in ItemRows, and
            // Page escapes it.
            SendPage(response,
                     FrameFor(*this, visitor, codec.ToUtf8(FieldText(info->title, sizeof info->title))),
                     body);
        }));
    server.Get(R"(/item/(\d+)/piece/(\d+))", Guarded([this](const Request& request, Response& response) {
                   // The piece route checks the session like the pages do, then leaves the reading
                   // and the content type to SendPiece.
                   Require(request);
                   SendPiece(request, response);
               }));

    server.Get(
        "/search", Guarded([this](const Request& request, Response& response) {
            const Visitor visitor = Require(request);
            // An empty criteria list means the form is shown without results, as on a first visit.
            const std::vector<FindCriteria> criteria = SearchCriteria(request, view().codec());
            // Every value echoed into the form is escaped, because it comes straight from the
            // request.
            auto value = [&](const char* name) { return Escape(Param(request, name, 1024)); };
            auto box = [&](const char* name, const char* label, bool byDefault) {
                // A box counts as ticked when its parameter is present. With no parameters at all,
                // as on the first visit, the boxes marked byDefault start ticked. A submitted form
                // with the title box cleared keeps it cleared, because its other parameters are
                // present.
                const bool on = request.has_param(name) || (byDefault && request.params.empty());
                return std::string("<label><input type=\"checkbox\" name=\"") + name + "\" value=\"1\"" +
                       (on ? " checked" : "") + "> " + label + "</label>";
            };
            // Only "b" marks the second time option as selected; any other value leaves the
            // browser on file time A.
            std::string body =
                "<form class=\"search\" method=\"get\" action=\"/search\"><label>Text <input type=\"text\" "
                "id=\"q\" name=\"q\" value=\"" +
                value("q") + "\"></label>" + box("title", "in titles", true) +
                box("location", "in locations and keys", false) +
                box("info", "in the first info piece", false) + box("matchcase", "match case", false) +
                box("matchwidth", "match width", false) + box("skip", "skip spaces, '-' and '_'", false) +
                "<label>File time from <input type=\"date\" name=\"from\" value=\"" + value("from") +
                "\"></label><label>to <input type=\"date\" name=\"to\" value=\"" + value("to") +
                "\"></label><label>of <select name=\"time\"><option value=\"a\">file time A</option><option "
                "value=\"b\"" +
                (Param(request, "time", 1) == "b" ? " selected" : "") +
                ">file time B</option></select></label><label>Range from <input type=\"text\" "
                "inputmode=\"numeric\" name=\"min\" value=\"" +
                value("min") + "\"> to <input type=\"text\" inputmode=\"numeric\" name=\"max\" value=\"" +
                value("max") + "\"></label><button type=\"submit\" id=\"find\">Find</button></form>";
            if (!criteria.empty()) {
                const std::vector<MediaInfo> found = view().Find(criteria);
                body += "<p id=\"found\">" + std::to_string(found.size()) + " found</p>" +
                        ItemRows(*view().state(), found, view().codec());
            }
            SendPage(response, FrameFor(*this, visitor, "Search"), body);
        }));

    server.Get("/changed", Guarded([this](const Request& request, Response& response) {
                   const Visitor visitor = Require(request);
                   // since is set only when the parameter yields a time, but the raw text is still
                   // echoed, escaped, so the visitor sees what was typed.
                   const std::optional<int32_t> since = TimeParam(request, "since");
                   std::string body =
                       "<form method=\"get\" action=\"/changed\"><label>Changed since <input type=\"date\" "
                       "name=\"since\" value=\"" +
                       Escape(Param(request, "since", 32)) +
                       "\"></label> <button type=\"submit\">Show</button></form>";
                   if (since) {
                       const std::vector<MediaInfo> found = view().ChangedSince(*since);
                       body += "<p>" + std::to_string(found.size()) + " changed</p>" +
                               ItemRows(*view().state(), found, view().codec());
                   }
                   SendPage(response, FrameFor(*this, visitor, "Changed since"), body);
               }));

    server.Get("/admin/clients", Guarded([this](const Request& request, Response& response) {
                   // The second argument of Require is true on every /admin route, and these are
                   // the same routes the navigation shows only when frame.admin is set.
                   const Visitor visitor = Require(request, true);
                   std::string body = "<table><tr><th>Index</th><th>Name</th><th>Last login</th></tr>";
                   for (const ClientEntry& client : view().state()->clients)
                       body += "<tr><td>" + std::to_string(client.index) + "</td><td>" + Escape(client.name) +
                               "</td><td>" + Escape(FormatLocalTime(client.loginTime)) + "</td></tr>";
                   SendPage(response, FrameFor(*this, visitor, "Clients"), body + "</table>");
               }));
    server.Get("/admin/users", Guarded([this](const Request& request, Response& response) {
                   const Visitor visitor = Require(request, true);
                   std::string body =
                       "<table id=\"users\"><tr><th>Index</th><th>Name</th><th>Level</th></tr>";
                   for (const UserEntry& user : view().state()->users)
                       body += "<tr><td>" + std::to_string(user.index) + "</td><td>" + Escape(user.name) +
                               "</td><td>" + std::to_string(user.level) + "</td></tr>";
                   SendPage(response, FrameFor(*this, visitor, "Users"), body + "</table>");
               }));
    auto health = [this](const Request& request, Response& response) {
        const Visitor visitor = Require(request, true);
        std::string body =
            "<form method=\"post\" action=\"/admin/check\"><button type=\"submit\" id=\"recheck\">Check the "
            "files "
            "now</button></form>";
        const std::optional<CheckSummary> last = checker().Last();
        // Until a check has finished, the page says so instead of showing an empty table.
        if (!last) {
            body += "<p>The files have not been checked since the server started.</p>";
        } else {
            body += "<p>Checked " + Escape(FormatLocalTime(last->ranAt)) + ": " +
                    std::to_string(last->files) + " files, " + std::to_string(last->records) + " records, " +
                    std::to_string(last->findings.size()) + " findings.</p>";
            for (const std::string& file : last->unreadable)
                body += "<p class=\"error\">" + Escape(file) + " cannot be read</p>";
            body += "<table><tr><th>File</th><th>Record</th><th>Finding</th></tr>";
            // A finding without a record number leaves that cell empty.
            for (const Finding& finding : last->findings)
                body += "<tr><td>" + Escape(finding.file) + "</td><td>" +
                        (finding.record ? std::to_string(*finding.record) : "") + "</td><td>" +
                        Escape(finding.message) + "</td></tr>";
            body += "</table>";
        }
        SendPage(response, FrameFor(*this, visitor, "Health of the files"), body);
    };
    server.Get("/admin/check", Guarded(health));
    server.Post("/admin/check", Guarded([this](const Request& request, Response& response) {
                    Require(request, true);
                    // The check runs inside the POST, then a 303 sends the browser to the GET
                    // page, so reloading the report does not start another check.
                    checker().Run();
                    response.status = 303;
                    response.set_header("Location", "/admin/check");
                }));
}

void WebApp::SendPiece(const httplib::Request& request, httplib::Response& response) {
    // The item number may go up to INT32_MAX but the piece number only up to 7; a piece that
    // cannot be read gives a 404.
    const int32_t index = PathNumber(request, 1, INT32_MAX);
    const int32_t number = PathNumber(request, 2, 7);
    const std::optional<std::string> bytes = view().PieceBytes(index, number);
    if (!bytes) throw HttpError(404, "there is no such piece");
    // private keeps the piece out of shared caches, and ten seconds limits how long a browser can
    // show a changed piece from its cache.
    response.set_header("Cache-Control", "private, max-age=10");
    switch (KindOf(*bytes)) {
        case PieceKind::kPicture:
            // A picture is sent byte for byte, with the type found from its leading bytes.
            response.set_content(*bytes, PictureType(*bytes).c_str());
            break;
        case PieceKind::kText:
            // Text is converted to UTF-8 so it matches the declared charset.
            response.set_content(view().codec().ToUtf8(*bytes), "text/plain; charset=utf-8");
            break;
        case PieceKind::kData:
            // Data is offered as a file download; for item 12, piece 3, the file is named
            // item-12-piece-3.bin.
            response.set_header("Content-Disposition", "attachment; filename=\"item-" +
                                                           std::to_string(index) + "-piece-" +
                                                           std::to_string(number) + ".bin\"");
            response.set_content(*bytes, "application/octet-stream");
            break;
    }
}

}  // namespace mvdb::cli
