/*
 * Turns catalogue text into strings that are safe in HTML and in URLs, and wraps each page body in
 * one shared document frame. Escape replaces the five characters that could end an element's text
 * or a quoted attribute. QueryValue percent-encodes every byte outside the unreserved set. Page
 * escapes the title itself but inserts the body unchanged, so callers must escape whatever they
 * put in the body. StyleSheet builds its text once and returns a reference to that same static
 * string on every call.
 */
#include "serve/html.h"

namespace mvdb::cli {

std::string Escape(std::string_view text) {
    std::string out;
    // Reserving the input size is enough for text with nothing to escape; each replaced character
    // grows the string further, so "a<b" becomes "a&lt;b", six characters from three.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string QueryValue(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Iterating as unsigned char keeps bytes above 0x7F positive, so c >> 4 and c & 0xF stay in
    // 0..15 and index the sixteen digits; a space becomes "%20", and each byte of a multibyte
    // UTF-8 character is encoded on its own.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0xF];
        }
    }
    return out;
}

std::string Page(const PageFrame& frame, const std::string& body) {
    std::string nav;
    // The navigation appears for a signed-in user or when no login is needed at all, so the login
    // page, with no user and a login required, shows only the brand.
    if (!frame.user.empty() || !frame.loginNeeded) {
        nav =
            "<nav><a href=\"/\">Categories</a> <a href=\"/search\">Search</a> <a "
            "href=\"/changed\">Changed</a>";
        if (frame.admin)
            nav +=
                " <a href=\"/admin/clients\">Clients</a> <a href=\"/admin/users\">Users</a> "
                "<a href=\"/admin/check\">Health</a>";
        if (frame.loginNeeded) {
            nav += "<form class=\"logout\" method=\"post\" action=\"/logout\"><span>" + Escape(frame.user) +
                   "</span> <button type=\"submit\">Log out</button></form>";
        }
        nav += "</nav>";
    }
    // The title is escaped for both the title element and the heading, while body goes in as
    // given.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           Escape(frame.title) +
           " - mvdb</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body>"
           "<header><span class=\"brand\">mvdb</span>" +
           nav + "</header><main><h1>" + Escape(frame.title) + "</h1>" + body + "</main></body></html>\n";
}

const std::string& StyleSheet() {
    // The classes d1 to d8 give each category depth its own indent; a class with no rule here,
    // such as d0, leaves the list's zero padding.
    static const std::string kSheet =
        R"(body{font-family:system-ui,sans-serif;margin:0;color:#222;background:#fafafa}
header{background:#234;color:#fff;padding:.5em 1em;display:flex;flex-wrap:wrap;gap:1em;align-items:center}
header a{color:#fff;margin-right:.8em}.brand{font-weight:bold}
nav{display:flex;flex-wrap:wrap;align-items:center;gap:.3em;flex:1}
.logout{margin-left:auto}main{padding:1em;max-width:60em}
table{border-collapse:collapse;width:100%}td,th{border-bottom:1px solid #ddd;padding:.3em;text-align:left;vertical-align:top}
ul.tree{list-style:none;padding-left:0}.d1{padding-left:1.2em}.d2{padding-left:2.4em}
.d3{padding-left:3.6em}.d4{padding-left:4.8em}.d5{padding-left:6em}.d6{padding-left:7.2em}.d7{padding-left:8.4em}.d8{padding-left:9.6em}
.count{color:#666}
.pager a,.pager span{margin-right:.8em}.error{color:#a00}
img.piece{width:20em;max-width:100%;height:auto;border:1px solid #ccc}
section.piece{display:inline-block;vertical-align:top;margin:0 1em 1em 0;max-width:100%}
section.piece h2{font-size:1em}table.fields th{width:35%}pre{white-space:pre-wrap;background:#eee;padding:.5em}
form.search label{display:block;margin:.3em 0}input[type=text],input[type=password],input[type=date]{max-width:100%}
)";
    return kSheet;
}

}  // namespace mvdb::cli
