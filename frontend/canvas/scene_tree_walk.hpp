#pragma once

// Walks the items of a scene and of the groups inside it, depth first, in
// list order. The walk keeps its own stack on the heap: a collection with
// groups nested thousands deep is walked like a flat one, where a walk that
// called itself per group ran out of thread stack.

#include <graphics/matrix4.h>
#include <vyn.hpp>

#include <vector>

enum class SceneTreeStep {
    Skip,  // leave the item out: neither its group's items nor `leave`
    Visit, // go through the group's items, if it is a group, then `leave` it
    Stop,  // end the walk
};

// `enter(item)` is called on the way down and says what to do with the item;
// `leave(item)` is called once the item (and, for a group, all its items) has
// been walked.
template <typename Enter, typename Leave> void WalkSceneTree(vyn_scene_t *scene, Enter &&enter, Leave &&leave)
{
    struct Level {
        std::vector<VYNSceneItem> items;
        size_t next = 0;
        VYNSceneItem group;
    };
    auto itemsOf = [](vyn_scene_t *s) {
        std::vector<VYNSceneItem> items;
        vyn_scene_enum_items(
            s,
            [](vyn_scene_t *, vyn_sceneitem_t *item, void *param) {
                static_cast<std::vector<VYNSceneItem> *>(param)->emplace_back(item);
                return true;
            },
            &items);
        return items;
    };

    std::vector<Level> levels;
    levels.push_back({itemsOf(scene), 0, nullptr});
    while (!levels.empty()) {
        Level &level = levels.back();
        if (level.next == level.items.size()) {
            VYNSceneItem group = std::move(level.group);
            levels.pop_back();
            if (group)
                leave(group.Get());
            continue;
        }

        VYNSceneItem item = level.items[level.next++];
        if (vyn_sceneitem_removed(item))
            continue;
        SceneTreeStep step = enter(item.Get());
        if (step == SceneTreeStep::Stop)
            return;
        if (step == SceneTreeStep::Skip)
            continue;
        vyn_scene_t *group = vyn_sceneitem_is_group(item) ? vyn_sceneitem_group_get_scene(item) : nullptr;
        if (group)
            levels.push_back({itemsOf(group), 0, item});
        else
            leave(item.Get());
    }
}

// Walks the tree with only an `enter` step.
template <typename Enter> void WalkSceneTree(vyn_scene_t *scene, Enter &&enter)
{
    WalkSceneTree(scene, enter, [](vyn_sceneitem_t *) {});
}

// Walks the tree with only a `leave` step: each item after its group's items.
template <typename Leave> void WalkSceneTreeUp(vyn_scene_t *scene, Leave &&leave)
{
    WalkSceneTree(
        scene, [](vyn_sceneitem_t *) { return SceneTreeStep::Visit; }, leave);
}

// Where the items of the groups a walk is in lie on the scene: a walk calls
// `Enter` when it goes into a group's items and `Leave` when it is done with
// them. Outside any group the items lie on the scene as they are.
class GroupPlacement
{
public:
    GroupPlacement()
    {
        Level scene;
        matrix4_identity(&scene.toScene);
        levels.push_back(scene);
    }

    void Enter(vyn_sceneitem_t *group)
    {
        Level level;
        vyn_sceneitem_get_draw_transform(group, &level.toScene);
        matrix4_mul(&level.toScene, &level.toScene, &levels.back().toScene);
        level.rotation = levels.back().rotation + vyn_sceneitem_get_rot(group);
        levels.push_back(level);
    }
    void Leave() { levels.pop_back(); }

    bool InGroup() const { return levels.size() > 1; }
    // Maps the current group's coordinates onto the scene's.
    const matrix4 &ToScene() const { return levels.back().toScene; }
    // The sum of the rotations of the groups the walk is in, in degrees.
    float Rotation() const { return levels.back().rotation; }

private:
    struct Level {
        matrix4 toScene;
        float rotation = 0.0f;
    };
    std::vector<Level> levels;
};

// Walks the tree telling `enter` and `leave` where the items of the item's
// group lie: `enter(item, placement)` answers as for WalkSceneTree, and
// `leave(item, placement)` is called once the item (a group: with all its
// items) has been walked, with the placement of the item itself.
template <typename Enter, typename Leave> void WalkPlacedSceneTree(vyn_scene_t *scene, Enter &&enter, Leave &&leave)
{
    GroupPlacement placement;
    WalkSceneTree(
        scene,
        [&](vyn_sceneitem_t *item) {
            SceneTreeStep step = enter(item, static_cast<const GroupPlacement &>(placement));
            if (step == SceneTreeStep::Visit && vyn_sceneitem_is_group(item))
                placement.Enter(item);
            return step;
        },
        [&](vyn_sceneitem_t *item) {
            if (vyn_sceneitem_is_group(item))
                placement.Leave();
            leave(item, static_cast<const GroupPlacement &>(placement));
        });
}

// Walks the tree with only an `enter` step.
template <typename Enter> void WalkPlacedSceneTree(vyn_scene_t *scene, Enter &&enter)
{
    WalkPlacedSceneTree(scene, enter, [](vyn_sceneitem_t *, const GroupPlacement &) {});
}

// The first selected item of the tree: a selected group comes before its
// items, and a group's items before the items that follow the group.
inline VYNSceneItem FirstSelectedItem(vyn_scene_t *scene)
{
    VYNSceneItem found;
    WalkSceneTree(scene, [&](vyn_sceneitem_t *item) {
        if (!vyn_sceneitem_selected(item))
            return SceneTreeStep::Visit;
        found = item;
        return SceneTreeStep::Stop;
    });
    return found;
}

// Every selected item of the tree in the source list's order, a group's items
// right after the group. With `outermost`, the items of a selected group are
// left out: the group stands for them.
inline std::vector<VYNSceneItem> SelectedTreeItems(vyn_scene_t *scene, bool outermost)
{
    std::vector<VYNSceneItem> items;
    WalkSceneTree(scene, [&](vyn_sceneitem_t *item) {
        if (!vyn_sceneitem_selected(item))
            return SceneTreeStep::Visit;
        items.emplace_back(item);
        return outermost ? SceneTreeStep::Skip : SceneTreeStep::Visit;
    });
    return items;
}

// Calls `change(item)` on every selected item of the tree that is not locked:
// a group's items first, to any depth, then the group.
template <typename Change> void ChangeSelectedTreeItems(vyn_scene_t *scene, Change &&change)
{
    WalkSceneTreeUp(scene, [&](vyn_sceneitem_t *item) {
        if (vyn_sceneitem_selected(item) && !vyn_sceneitem_locked(item))
            change(item);
    });
}

// Selects `selected` alone: every other item of the tree, in groups too, is
// deselected (a group's items before the group).
inline void SelectOnlyTreeItem(vyn_scene_t *scene, vyn_sceneitem_t *selected)
{
    WalkSceneTreeUp(scene, [selected](vyn_sceneitem_t *item) { vyn_sceneitem_select(item, item == selected); });
}
