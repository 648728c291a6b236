#pragma once

// What an undo or redo step that puts scene items back really changed. The
// engine gives a restored scene or group a whole new list of items, one
// "item_add" for each, so the lines the window logs for each item would name
// items the step never touched. While a SceneItemsRestore lives those lines
// are held back; when it ends it compares the items of the named scenes and
// groups with those they had when it began, and logs the items added and
// removed as the user's own edits are logged.

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class VYNBasic;

class SceneItemsRestore
{
public:
    SceneItemsRestore(VYNBasic *main, std::vector<std::string> sceneNames);
    ~SceneItemsRestore();
    SceneItemsRestore(const SceneItemsRestore &) = delete;
    SceneItemsRestore &operator=(const SceneItemsRestore &) = delete;

private:
    // A top-level item of a scene or group: the scene's name, the item's id,
    // its source's name and type.
    using ShownItem = std::tuple<std::string, int64_t, std::string, std::string>;

    std::set<ShownItem> Shown() const;

    VYNBasic *main;
    std::vector<std::string> sceneNames;
    std::set<ShownItem> before;
};
