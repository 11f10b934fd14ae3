// `mvdb categories`: the category tree below the Root, indented, with each
// category's id, access flags and the number of media items filed in it.
#include <iostream>
#include <map>
#include <set>

#include "cli/record_json.h"
#include "cli/text_table.h"
#include "commands/commands.h"

namespace mvdb::cli {

namespace {

using nlohmann::json;

// depth counts steps from the Root; reachable is false for categories whose parents never lead to
// the Root, which get depth 0.
struct TreeEntry {
    CategoryInfo info;
    int depth;
    bool reachable;
};

// The live categories in tree order: each after its parent, children in
// id order. Live categories that no chain of parents joins to the Root
// follow at the end.
std::vector<TreeEntry> WalkTree(const std::map<int32_t, CategoryInfo>& live) {
    // Children are grouped under their parentId; the Root (id 0) is left out, so its own parent
    // field adds no entry.
    std::map<int32_t, std::vector<int32_t>> children;
    for (const auto& [id, info] : live) {
        if (id != 0) children[info.parentId].push_back(id);
    }
    std::vector<TreeEntry> order;
    std::set<int32_t> visited;
    std::vector<std::pair<int32_t, int>> stack;
    // Without a live Root the walk places nothing, and every category follows below as not
    // reachable.
    if (live.count(0)) stack.push_back({0, 0});
    while (!stack.empty()) {
        const auto [id, depth] = stack.back();
        stack.pop_back();
        // visited records which categories the walk placed, and the loop below uses it to find the
        // rest.
        if (!visited.insert(id).second) continue;
        order.push_back({live.at(id), depth, true});
        // operator[] gives an empty list for a category without children.
        const std::vector<int32_t>& below = children[id];
        // Children are pushed in reverse, so the smallest id is popped first: children 3, 5, 9 are
        // pushed as 9, 5, 3, and the whole subtree of 3 is placed before 5.
        for (auto child = below.rbegin(); child != below.rend(); ++child)
            stack.push_back({*child, depth + 1});
    }
    for (const auto& [id, info] : live) {
        // This catches a category whose parent is not live (deleted or absent) or whose chain of
        // parents loops without reaching the Root.
        if (!visited.count(id)) order.push_back({info, 0, false});
    }
    return order;
}

std::string FlagsText(uint32_t flags) {
    std::string names;
    for (const auto& name : CategoryFlagNames(flags))
        names += (names.empty() ? "" : ", ") + name.get<std::string>();
    // The hex value always shows, followed by the known flag names in parentheses when there are
    // any.
    return names.empty() ? Hex(flags) : Hex(flags) + " (" + names + ")";
}

int RunCategories(CommandContext& context) {
    const std::unique_ptr<DatabaseView> view = context.ReadDatabase();
    const TextCodec& codec = context.codec();

    // The category tree is small; the media items are only counted.
    std::map<int32_t, CategoryInfo> live;
    std::map<int32_t, int64_t> items;
    try {
        view->ForEachCategory([&](int32_t id, const CategoryInfo& info) {
            // Deleted categories are left out, so they are neither shown nor used as parents.
            if (!(info.categoryStatus & MVDB_CATEGORY_DELETED)) live[id] = info;
        });
        view->ForEachMedia([&](int32_t, const format::MediaElement& element) {
            // Items are counted under their category id, whether or not that category is live.
            if (!(element.info.mediaFlags & MVDB_MEDIA_DELETED)) ++items[element.info.categoryId];
        });
    } catch (const FileError& error) {
        // A read failure becomes a tool error, with its message converted from the system's narrow
        // encoding.
        throw ToolError(codec.NativeToUtf8(error.what()), kExitUnusable);
    }

    const std::vector<TreeEntry> tree = WalkTree(live);
    if (context.json()) {
        json list = json::array();
        for (const TreeEntry& entry : tree) {
            json category = CategoryJson(entry.info, codec);
            category["depth"] = entry.depth;
            category["reachable"] = entry.reachable;
            // A category without items gets an entry of 0 through operator[].
            category["items"] = items[entry.info.categoryId];
            list.push_back(category);
        }
        PrintJson({{"categories", list}});
        return 0;
    }

    using Align = TextTable::Align;
    TextTable table({{"id", Align::kRight}, {"items", Align::kRight}, {"name"}, {"flags"}});
    bool unreachableShown = false;
    for (const TreeEntry& entry : tree) {
        // WalkTree puts every unreachable category after the reachable ones, so one marker row
        // before the first of them heads them all.
        if (!entry.reachable && !unreachableShown) {
            table.AddRow({"", "", "(not reachable from the Root)", ""});
            unreachableShown = true;
        }
        const std::string name =
            codec.ToUtf8(FieldText(entry.info.categoryName, sizeof entry.info.categoryName));
        // The name is indented two spaces per level of depth (depth 2 gives 4 spaces); the spaces
        // are part of the cell, so DisplayWidth counts them.
        table.AddRow({std::to_string(entry.info.categoryId), std::to_string(items[entry.info.categoryId]),
                      std::string(static_cast<size_t>(entry.depth) * 2, ' ') + name,
                      FlagsText(entry.info.accessFlags)});
    }
    table.Print(std::cout, codec);
    return 0;
}

}  // namespace

Command AddCategoriesCommand(CLI::App& app) {
    CLI::App* command =
        app.add_subcommand("categories", "Show the category tree with ids, access flags and item counts");
    // The command has no options of its own, so RunCategories serves directly as the run callback.
    return {command, RunCategories};
}

}  // namespace mvdb::cli
