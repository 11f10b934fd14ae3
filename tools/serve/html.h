// Building the pages: every text from the catalogue goes through Escape,
// and every page has the same frame.
#pragma once

#include <string>
#include <string_view>

namespace mvdb::cli {

// Text safe inside an element and inside a quoted attribute.
std::string Escape(std::string_view text);
// Text safe as one value of a query string.
std::string QueryValue(std::string_view text);

struct PageFrame {
    std::string title;  // plain text
    std::string user;   // empty: no one is logged in
    bool admin = false;
    bool loginNeeded = true;  // false with --no-login: no log-out button
};

// A whole HTML document around `body` (already HTML).
std::string Page(const PageFrame& frame, const std::string& body);

// The style sheet at /style.css.
const std::string& StyleSheet();

}  // namespace mvdb::cli
