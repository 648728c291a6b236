/* Scenes and groups: the "scene" and "group" source types, item lists and
 * their order, grouping, duplication, save and load. */

#include <core/vyn-scene-internal.h>

#include <callback/calldata.h>
#include <callback/signal.h>
#include <data/vyn-data.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace
{

// Signal declarations that scene_create adds to each scene or group source's handler; the loop
// there stops at the trailing nullptr. vyn_scene_signal and vyn_scene_signal_bool raise them by
// name with the "scene", "item" and bool arguments declared here.
const char *const scene_signals[] = {
    "void item_add(ptr scene, ptr item)",
    "void item_remove(ptr scene, ptr item)",
    "void reorder(ptr scene)",
    "void refresh(ptr scene)",
    "void item_select(ptr scene, ptr item)",
    "void item_deselect(ptr scene, ptr item)",
    "void item_visible(ptr scene, ptr item, bool visible)",
    "void item_locked(ptr scene, ptr item, bool locked)",
    "void item_transform(ptr scene, ptr item)",
    nullptr,
};

// Hands the scene pointer to VYN_CHECK_PTR under the name "scene", with the value the caller
// returns when it is null; an empty ret suits void functions.
#define CHECK_SCENE(scene, ret) VYN_CHECK_PTR(scene, "scene", ret)

// True only when the source's unversioned type id equals id. A null source, or a source with no
// type id, gives false.
bool is_type(const vyn_source_t *source, const char *id)
{
    if (!source)
        return false;
    // The unversioned id is compared, so the match does not depend on the type's version.
    const char *type = vyn_source_get_unversioned_id(source);
    return type && strcmp(type, id) == 0;
}

vyn_scene_t *scene_data(const vyn_source_t *source)
{
    // The const is cast away because vyn_obj_get_data takes a plain pointer. Callers check the
    // source's type first, except scene_from_created, which checks the result for null.
    return static_cast<vyn_scene_t *>(vyn_obj_get_data((void *)source));
}

/* Every item of the scene, its groups' items included, each group's items
 * right after the group. Groups may nest thousands deep: the walk keeps its
 * place in each list on the heap rather than on the thread's stack. */
void collect_tree(vyn_scene_t *scene, std::vector<vyn_sceneitem_t *> &out)
{
    // A stack of (list, next index) pairs. For a scene [A, G(B, C), D] the output is A, G, B, C,
    // D: the group's pair is pushed right after G is emitted.
    std::vector<std::pair<vyn_scene_t *, size_t>> places{{scene, 0}};
    while (!places.empty()) {
        auto &[list, next] = places.back();
        // A finished list is dropped, and the walk resumes in the list below it on the stack.
        if (next == list->items.size()) {
            places.pop_back();
            continue;
        }
        vyn_sceneitem_t *item = list->items[next++];
        out.push_back(item);
        // Only a group item whose source is really a group scene is descended into. Any other item
        // is emitted alone.
        vyn_scene_t *group = item->is_group ? vyn_group_from_source(item->source) : nullptr;
        if (group)
            places.emplace_back(group, 0);
    }
}

/* Bumped by every change of which items a scene tree holds; an index built
 * at another generation is stale. Scene lock held. */
uint64_t trees_generation = 1;

/* Bumped whenever a group may have left the scene holding it. A group joining
 * a scene only puts scenes above the ones already there, so a chain hint
 * still names a scene above until then. Scene lock held. */
uint64_t chains_generation = 1;

/* The scene holding a group, or null at the top of a chain. */
vyn_scene_t *holder(const vyn_scene_t *scene)
{
    // A plain scene, or a group that is not in any scene (group_item null), is the top of its own
    // chain.
    return scene->is_group && scene->group_item ? scene->group_item->parent : nullptr;
}

/* The next scene up to look at: the hint when it can be trusted and leads
 * higher, else the holder. */
vyn_scene_t *next_up(const vyn_scene_t *scene)
{
    // A hint is used only if no group has left a scene since it was written. A hint naming the
    // scene itself would make the climb in vyn_scene_root repeat that scene without end, so it
    // falls back to the holder.
    if (scene->chain_hint_generation == chains_generation && scene->chain_hint != scene)
        return scene->chain_hint;
    return holder(scene);
}

/* The id index of a scene at the top of its chain, built again when stale.
 * Where two items share an id, the first in the tree wins, as in a walk. */
std::unordered_map<int64_t, vyn_sceneitem_t *> &id_index(vyn_scene_t *root)
{
    // Rebuilt only when a tree change has bumped trees_generation since the last build. Otherwise
    // the map is returned as is.
    if (root->index_generation != trees_generation) {
        std::vector<vyn_sceneitem_t *> all;
        collect_tree(root, all);
        // Counts the items walked by each rebuild, so tests can see how often full walks happen.
        vyn_test_count(VYN_TEST_COUNT_ITEMS_BY_ID, all.size());
        root->items_by_id.clear();
        // emplace leaves an existing key alone, so with collect_tree's order the first item in the
        // tree keeps a shared id.
        for (vyn_sceneitem_t *item : all)
            root->items_by_id.emplace(item->id, item);
        root->index_generation = trees_generation;
    }
    return root->items_by_id;
}

/* The item and, for a group, its members: what joins or leaves a tree. */
std::vector<vyn_sceneitem_t *> item_with_members(vyn_sceneitem_t *item)
{
    // The item comes first, then every item nested under it at any depth. For a plain item the
    // list holds only the item.
    std::vector<vyn_sceneitem_t *> out{item};
    if (item->is_group)
        if (vyn_scene_t *group = vyn_group_from_source(item->source))
            collect_tree(group, out);
    return out;
}

// Asks the root's index, which covers the whole tree. An id is therefore taken if any item in any
// nested group has it.
bool id_taken(vyn_scene_t *root, int64_t id)
{
    return id_index(root).count(id) != 0;
}

// Ids are counted on the root, so a group's items draw from the same sequence as the scene's. With
// counter 4 and ids 5 and 6 in use, the loop returns 7 and leaves the counter at 7.
int64_t next_item_id(vyn_scene_t *scene)
{
    // The root is found first so that the counter and the index lookups below both use the top of
    // the chain.
    vyn_scene_t *root = vyn_scene_root(scene);
    int64_t id = ++root->id_counter;
    while (id_taken(root, id))
        id = ++root->id_counter;
    return id;
}

/* Puts a new item into the scene at a position (or on top), with a fresh id
 * unless it already has one that is free. Scene lock held. */
void insert_item_locked(vyn_scene_t *scene, vyn_sceneitem_t *item, size_t position, bool keep_id)
{
    vyn_scene_t *root = vyn_scene_root(scene);
    // A kept id must be positive and not already used anywhere in the root's tree. Otherwise, for
    // example on a duplicate id from a copy, a fresh one is drawn.
    if (!keep_id || item->id <= 0 || id_taken(root, item->id))
        item->id = next_item_id(scene);
    else if (item->id > root->id_counter)
        root->id_counter = item->id;

    // Set before the group back-link and the transform update, which look up the item's parent.
    item->parent = scene;
    // Out-of-range positions clamp to the end of the list, which is the top. vyn_scene_add passes
    // (size_t)-1 for that.
    position = std::min(position, scene->items.size());
    scene->items.insert(scene->items.begin() + (ptrdiff_t)position, item);
    // The group's back-link to its item is what holder() climbs and what can_add checks to refuse
    // showing a group twice.
    if (item->is_group) {
        vyn_scene_t *group = vyn_group_from_source(item->source);
        if (group)
            group->group_item = item;
    }

    /* The root's index (fresh from the id checks above) takes the new items
     * in place; every other index is now stale (a group's own one). A group
     * joining another group with items of its own leaves that index stale
     * instead: a chain of groups loaded innermost first would otherwise walk
     * the levels below once per level, and the walk is made once, when the
     * chain joins its scene. */
    auto &index = id_index(root);
    // Any other scene's index built at the old generation is now stale and will be rebuilt when
    // next asked.
    trees_generation++;
    // Non-null only when a group item is added. It is used to tell an empty group from one that
    // brings members along.
    vyn_scene_t *members = item->is_group ? vyn_group_from_source(item->source) : nullptr;
    // The in-place update runs when the root is a plain scene, the item is not a group, or the
    // group is empty. Only a non-empty group joining a group-rooted chain leaves the index stale.
    if (!root->is_group || !members || members->items.empty()) {
        for (vyn_sceneitem_t *joined : item_with_members(item))
            index.emplace(joined->id, joined);
        // The index now matches the new tree, so it is marked fresh at the new generation.
        root->index_generation = trees_generation;
    }

    // false is passed here; what that argument selects lies inside vyn_sceneitem_update_transform.
    vyn_sceneitem_update_transform(item, false);
}

/* Refuses a source that would show the scene inside itself, and a group
 * that is already shown somewhere. */
bool can_add(vyn_scene_t *scene, vyn_source_t *source, const char *func)
{
    // Called with the scene lock held from add_item, so the checks and the insert see the same
    // tree.
    vyn_source_t *scene_source = scene->source;
    // A source cannot be added to its own scene. vyn_source_shows is asked whether the source
    // already shows this scene.
    if (source == scene_source || vyn_source_shows(source, scene_source)) {
        blog(LOG_WARNING, "%s: adding '%s' to '%s' would show the scene inside itself", func,
             vyn_source_get_name(source), vyn_source_get_name(scene_source));
        return false;
    }
    /* A scene or group above this one in its chain is a cycle too (deeper
     * than the search above goes). Only one at the top of the same chain
     * can be: a fresh group or one of another chain is not looked for. */
    vyn_scene_t *shown = vyn_scene_from_source(source);
    // The added source may be a scene or a group; either can hold this scene in its chain.
    if (!shown)
        shown = vyn_group_from_source(source);
    // Only scenes sharing this scene's root can lie above it in the chain, so the holder climb is
    // made only for them.
    if (shown && vyn_scene_root(shown) == vyn_scene_root(scene)) {
        // Climbs from this scene's holder to the top. Finding the added source on the way means it
        // already holds this scene.
        for (vyn_scene_t *s = holder(scene); s; s = holder(s)) {
            if (s->source == source) {
                blog(LOG_WARNING, "%s: adding '%s' would show it inside itself", func, vyn_source_get_name(source));
                return false;
            }
        }
    }
    // A group has one place only. A group source with no group scene, or one whose group_item is
    // already set, is refused.
    if (vyn_source_is_group(source)) {
        vyn_scene_t *group = vyn_group_from_source(source);
        if (!group || group->group_item) {
            blog(LOG_WARNING, "%s: group '%s' is already in a scene", func, vyn_source_get_name(source));
            return false;
        }
    }
    return true;
}

/* Adds an item showing the source, with the saved state when data is given. */
vyn_sceneitem_t *add_item(vyn_scene_t *scene, vyn_source_t *source, vyn_data_t *data, size_t position, const char *func)
{
    // Created before the lock is taken. A null result is logged as the source going away, and
    // nothing is inserted.
    vyn_sceneitem_t *item = vyn_sceneitem_create(source);
    if (!item) {
        blog(LOG_WARNING, "%s: source '%s' is going away", func, vyn_source_get_name(source));
        return nullptr;
    }
    // Saved state is read before locking. The saved id is copied so insert_item_locked can keep it
    // when it is free in the tree.
    if (data) {
        vyn_sceneitem_load_state(item, data, vyn_source_get_name(scene->source));
        item->id = vyn_data_get_int(data, "id");
    }
    {
        // The check and the insert happen under one lock, so no other thread can add a conflicting
        // item in between.
        VynSceneLock lock(vyn_scene_mutex());
        if (!can_add(scene, source, func)) {
            // A refused item is released here, so the caller only ever gets null or an inserted
            // item.
            vyn_sceneitem_release(item);
            return nullptr;
        }
        // Ids are kept only for loaded items. Fresh adds always draw a new id.
        insert_item_locked(scene, item, position, data != nullptr);
        // item_add is raised while the lock is still held, before vyn_sceneitem_attach runs.
        vyn_scene_signal(scene, "item_add", item);
        // An item added inside a placed group resizes that group's bounds. The group and the scene
        // holding it then both signal reorder.
        if (scene->is_group && scene->group_item) {
            vyn_sceneitem_resize_group(scene->group_item);
            vyn_scene_signal_reorder(scene);
        }
    }
    // Attached after the lock is dropped; the returned item is the one in the scene.
    vyn_sceneitem_attach(item);
    return item;
}

/* Takes the item out of its scene without raising anything. Scene lock
 * held. The scene's reference goes to the caller. */
void unlink_item_locked(vyn_sceneitem_t *item)
{
    // An item in no scene is left as is.
    vyn_scene_t *scene = item->parent;
    if (!scene)
        return;
    /* A fresh index of the root gives up the leaving items in place; a stale
     * one is left stale and built again only when next asked. Rebuilding it
     * here would make tearing down a chain of nested groups walk the rest of
     * the chain once per group. */
    vyn_scene_t *root = vyn_scene_root(scene);
    // Read before the bump, because the bump alone would make a fresh index look stale.
    const bool index_fresh = root->index_generation == trees_generation;
    trees_generation++;
    // A leaving group takes its nested scenes out of this chain, so every chain hint is distrusted
    // from now on.
    if (item->is_group)
        chains_generation++;
    // Only a fresh index is patched. A stale one already lacks nothing it will not rebuild.
    if (index_fresh) {
        auto &index = root->items_by_id;
        for (vyn_sceneitem_t *left : item_with_members(item)) {
            auto it = index.find(left->id);
            // An entry is erased only if it names this exact item. Another item that won a shared
            // id keeps its entry.
            if (it != index.end() && it->second == left)
                index.erase(it);
        }
        root->index_generation = trees_generation;
    }

    /* Searched from the top: a scene emptied top first costs no walk. */
    auto &items = scene->items;
    // Searches from the end, the top of the list. An item not found leaves the list unchanged.
    auto it = std::find(items.rbegin(), items.rend(), item);
    if (it != items.rend())
        items.erase(std::next(it).base());
    // Clearing the back-link makes the group a root again and lets can_add accept it in another
    // scene.
    if (item->is_group) {
        vyn_scene_t *group = vyn_group_from_source(item->source);
        // Only a back-link that points at this item is cleared.
        if (group && group->group_item == item)
            group->group_item = nullptr;
    }
}

/* Removes every item quietly (the scene is going away or being replaced). */
void remove_all_items(vyn_scene_t *scene, bool signal)
{
    // Each snapshot entry holds a reference, released at the end of the loop body.
    std::vector<vyn_sceneitem_t *> items = vyn_scene_item_refs(scene);
    /* Top first, so that each item is found at the end of the list. */
    std::reverse(items.begin(), items.end());
    // With signal set, each item goes through vyn_sceneitem_remove. Otherwise it is unlinked
    // without any signal.
    for (vyn_sceneitem_t *item : items) {
        if (signal) {
            vyn_sceneitem_remove(item);
        } else {
            // owned is set only when this call did the unlinking, so the scene's reference is
            // released once even if another thread removed the item first.
            bool owned = false;
            {
                // Removal is checked and marked under the lock, so only one thread takes the
                // scene's reference.
                VynSceneLock lock(vyn_scene_mutex());
                if (!item->removed) {
                    unlink_item_locked(item);
                    item->removed = true;
                    item->parent = nullptr;
                    owned = true;
                }
            }
            // Detached outside the lock, as vyn_sceneitem_remove does.
            vyn_sceneitem_detach(item);
            if (owned)
                vyn_sceneitem_release(item);
        }
        // Drops the reference taken by vyn_scene_item_refs.
        vyn_sceneitem_release(item);
    }
}

// Each item is saved from a snapshot taken under the lock. The array follows list order, from the
// bottom item first.
vyn_data_array_t *save_items(vyn_scene_t *scene)
{
    // Saving runs outside the scene lock; the snapshot references keep the items alive meanwhile.
    std::vector<vyn_sceneitem_t *> items = vyn_scene_item_refs(scene);
    vyn_data_array_t *array = vyn_data_array_create();
    for (vyn_sceneitem_t *item : items) {
        vyn_data_t *record = vyn_sceneitem_save(item);
        // The array takes its own reference, so the record is released right after the push.
        vyn_data_array_push_back(array, record);
        vyn_data_release(record);
        vyn_sceneitem_release(item);
    }
    return array;
}

/* Replaces the items with the saved ones of a "settings" record. Items whose
 * source does not exist (yet) are left out. */
void load_items(vyn_scene_t *scene, vyn_data_t *settings)
{
    vyn_data_array_t *items = vyn_data_get_array(settings, "items");
    if (!items)
        return;

    /* Nothing to do when the list is the one the scene has; an empty scene
     * (one being loaded) needs no comparison. */
    bool empty;
    {
        VynSceneLock lock(vyn_scene_mutex());
        // Only emptiness is read under the lock; the list itself is compared below.
        empty = scene->items.empty();
    }
    // An empty scene with an empty saved list needs nothing. An empty scene with records always
    // loads.
    bool same = empty && vyn_data_array_count(items) == 0;
    // Both lists are wrapped under the same "items" key, so their JSON texts match exactly when
    // the items are equal.
    if (!empty) {
        vyn_data_array_t *current = save_items(scene);
        vyn_data_t *a = vyn_data_create();
        vyn_data_t *b = vyn_data_create();
        vyn_data_set_array(a, "items", items);
        vyn_data_set_array(b, "items", current);
        same = strcmp(vyn_data_get_json(a), vyn_data_get_json(b)) == 0;
        vyn_data_release(a);
        vyn_data_release(b);
        vyn_data_array_release(current);
    }

    // The old items go without signals. The new ones are added at the top in saved order, then
    // refresh and reorder are raised once.
    if (!same) {
        remove_all_items(scene, false);
        vyn_sceneitems_add(scene, items);
        vyn_scene_signal(scene, "refresh", nullptr);
        {
            VynSceneLock lock(vyn_scene_mutex());
            // reorder is raised under the lock.
            vyn_scene_signal_reorder(scene);
        }
    }
    {
        VynSceneLock lock(vyn_scene_mutex());
        // The counter is only raised, never lowered, so ids already used stay clear. A saved 12
        // against a current 15 leaves 15.
        long long counter = vyn_data_get_int(settings, "id_counter");
        if (counter > scene->id_counter)
            scene->id_counter = counter;
    }
    vyn_data_array_release(items);
}

/* ------------------------------------------------------------------------- */
/* The "scene" and "group" types */

const char *scene_get_name(void *)
{
    // The display name of the "scene" type.
    return "Scene";
}

const char *group_get_name(void *)
{
    // The display name of the "group" type.
    return "Group";
}

// Serves both types; is_group comes from the type id of the source being created.
void *scene_create(vyn_data_t *settings, vyn_source_t *source)
{
    auto *scene = new vyn_scene;
    scene->source = source;
    scene->is_group = is_type(source, "group");
    // Each scene or group source registers the signals listed in scene_signals on its own handler.
    signal_handler_t *signals = vyn_source_get_signal_handler(source);
    for (const char *const *decl = scene_signals; *decl; decl++)
        signal_handler_add(signals, *decl);
    if (scene->is_group) {
        // Negative saved sizes clamp to 0 before the cast. A saved cx of -5 becomes 0.
        scene->cx = (uint32_t)std::max(0LL, vyn_data_get_int(settings, "cx"));
        scene->cy = (uint32_t)std::max(0LL, vyn_data_get_int(settings, "cy"));
    }
    /* A collection's scenes may come before the sources they show: their
     * items are added at the load stage, once every source exists. */
    if (!vyn_loading_collection())
        load_items(scene, settings);
    // The new scene becomes the source's data, which scene_data reads back.
    return scene;
}

void scene_destroy(void *data)
{
    // Items are removed quietly first, so they detach and drop the scene's references before the
    // scene is freed.
    auto *scene = static_cast<vyn_scene_t *>(data);
    remove_all_items(scene, false);
    /* An item removed on another thread just before may still count here
     * until it updates its activity: it must not find this scene then. */
    {
        // Any item still listed as active that points at this scene's source loses that pointer,
        // so it never reaches freed memory.
        VynSceneLock lock(vyn_scene_mutex());
        for (vyn_sceneitem_t *item : scene->active_items)
            if (item->active_parent == scene->source)
                item->active_parent = nullptr;
        // Emptied before the scene is deleted.
        scene->active_items.clear();
    }
    delete scene;
}

// A group reports its stored size. A scene reports the canvas: the video base size, or 1920 by
// 1080 without video.
uint32_t scene_get_width(void *data)
{
    auto *scene = static_cast<vyn_scene_t *>(data);
    if (scene->is_group) {
        VynSceneLock lock(vyn_scene_mutex());
        // cx is read under the scene lock.
        return scene->cx;
    }
    return vyn_scene_canvas_width();
}

// Same rules as scene_get_width, for height.
uint32_t scene_get_height(void *data)
{
    auto *scene = static_cast<vyn_scene_t *>(data);
    if (scene->is_group) {
        VynSceneLock lock(vyn_scene_mutex());
        // cy is read under the scene lock.
        return scene->cy;
    }
    return vyn_scene_canvas_height();
}

// Items are saved before the lock is taken. The counter and a group's size are written under it.
void scene_save(void *data, vyn_data_t *settings)
{
    auto *scene = static_cast<vyn_scene_t *>(data);
    vyn_data_array_t *items = save_items(scene);
    vyn_data_set_array(settings, "items", items);
    vyn_data_array_release(items);
    VynSceneLock lock(vyn_scene_mutex());
    vyn_data_set_int(settings, "id_counter", scene->id_counter);
    if (scene->is_group) {
        vyn_data_set_int(settings, "cx", scene->cx);
        vyn_data_set_int(settings, "cy", scene->cy);
    }
}

// Replaces the items from settings, unless they already match.
void scene_load(void *data, vyn_data_t *settings)
{
    load_items(static_cast<vyn_scene_t *>(data), settings);
}

// Same as loading: the items are replaced only when the saved list differs from the current one.
void scene_update(void *data, vyn_data_t *settings)
{
    load_items(static_cast<vyn_scene_t *>(data), settings);
}

// The list is copied with references under the lock. The callback runs after the lock is dropped,
// on the copy.
void scene_enum_sources(void *data, vyn_source_enum_proc_t callback, void *param, bool active_only)
{
    auto *scene = static_cast<vyn_scene_t *>(data);
    std::vector<vyn_sceneitem_t *> items;
    {
        VynSceneLock lock(vyn_scene_mutex());
        // active_items when active_only is set, else every item of this list; nested groups' items
        // are not included.
        items = active_only ? scene->active_items : scene->items;
        for (vyn_sceneitem_t *item : items)
            vyn_sceneitem_addref(item);
    }
    for (vyn_sceneitem_t *item : items) {
        callback(scene->source, item->source, param);
        // The reference is dropped after each item's callback, so the item lives while its
        // callback runs.
        vyn_sceneitem_release(item);
    }
}

/* Visible items: their sources follow the scene's active and showing state. */
void scene_enum_active_sources(void *data, vyn_source_enum_proc_t callback, void *param)
{
    scene_enum_sources(data, callback, param, true);
}

// All items of this list, whether active or not.
void scene_enum_all_sources(void *data, vyn_source_enum_proc_t callback, void *param)
{
    scene_enum_sources(data, callback, param, false);
}

// The two types share every callback; only the id and the display name differ.
struct vyn_source_info scene_type_info(bool group)
{
    struct vyn_source_info info = {};
    info.id = group ? "group" : "scene";
    info.type = VYN_SOURCE_TYPE_SCENE;
    info.output_flags = VYN_SOURCE_VIDEO | VYN_SOURCE_CUSTOM_DRAW | VYN_SOURCE_COMPOSITE;
    info.get_name = group ? group_get_name : scene_get_name;
    info.create = scene_create;
    info.destroy = scene_destroy;
    info.get_width = scene_get_width;
    info.get_height = scene_get_height;
    info.save = scene_save;
    info.load = scene_load;
    info.update = scene_update;
    info.video_tick = vyn_scene_video_tick;
    info.enum_active_sources = scene_enum_active_sources;
    info.enum_all_sources = scene_enum_all_sources;
    info.icon_type = VYN_ICON_TYPE_UNKNOWN;
    return info;
}

// A null source gives null. A created source without scene data is released, so nothing leaks. On
// success the scene holds the creation reference.
vyn_scene_t *scene_from_created(vyn_source_t *source)
{
    if (!source)
        return nullptr;
    vyn_scene_t *scene = scene_data(source);
    if (!scene)
        vyn_source_release(source);
    return scene;
}

/* A free name for a listed copy: the name, else "name 2", "name 3" ... */
std::string unique_name(const char *name)
{
    // A null name is treated as an empty base.
    std::string base = name ? name : "";
    std::string candidate = base;
    // For "Cam", with "Cam" and "Cam 2" taken, this returns "Cam 3".
    for (int i = 2;; i++) {
        vyn_source_t *existing = vyn_get_source_by_name(candidate.c_str());
        if (!existing)
            return candidate;
        // The lookup's reference is dropped before the next name is tried.
        vyn_source_release(existing);
        candidate = base + " " + std::to_string(i);
    }
}

void duplicate_items(vyn_scene_t *src, vyn_scene_t *dst, enum vyn_scene_duplicate_type type);

/* The source a duplicated item shows. New reference. */
vyn_source_t *duplicate_item_source(vyn_sceneitem_t *item, enum vyn_scene_duplicate_type type)
{
    // The private types create unlisted sources that keep the original name. The copy types
    // duplicate sources rather than share them.
    bool make_private = type == VYN_SCENE_DUP_PRIVATE_REFS || type == VYN_SCENE_DUP_PRIVATE_COPY;
    bool copy = type == VYN_SCENE_DUP_COPY || type == VYN_SCENE_DUP_PRIVATE_COPY;
    vyn_source_t *source = item->source;
    const char *name = vyn_source_get_name(source);

    // Groups are duplicated whole, recursively, with the same duplicate type, in every mode.
    if (item->is_group) {
        /* A group is shown once only, so it is always copied. */
        vyn_scene_t *group = vyn_group_from_source(source);
        vyn_scene_t *dup =
            group ? vyn_scene_duplicate(group, make_private ? name : unique_name(name).c_str(), type) : nullptr;
        // Hands over the new group's creation reference as the caller's new reference.
        return dup ? vyn_scene_get_source(dup) : nullptr;
    }
    // Sources flagged VYN_SOURCE_DO_NOT_DUPLICATE are shared even in copy modes. A failed
    // duplicate also falls back to sharing.
    if (copy && !(vyn_source_get_output_flags(source) & VYN_SOURCE_DO_NOT_DUPLICATE)) {
        vyn_source_t *dup = vyn_source_duplicate(source, make_private ? name : unique_name(name).c_str(), make_private);
        if (dup)
            return dup;
    }
    // Shared source: the caller gets a fresh reference to the original.
    return vyn_source_get_ref(source);
}

void duplicate_items(vyn_scene_t *src, vyn_scene_t *dst, enum vyn_scene_duplicate_type type)
{
    // The source's list is snapshotted with references, so the duplication runs without holding
    // the lock.
    std::vector<vyn_sceneitem_t *> items;
    {
        VynSceneLock lock(vyn_scene_mutex());
        items = src->items;
        for (vyn_sceneitem_t *item : items)
            vyn_sceneitem_addref(item);
    }
    for (vyn_sceneitem_t *item : items) {
        // A null source, for example a group whose copy failed, skips the item.
        vyn_source_t *source = duplicate_item_source(item, type);
        vyn_sceneitem_t *copy = source ? vyn_sceneitem_create(source) : nullptr;
        vyn_source_release(source);
        if (copy) {
            {
                VynSceneLock lock(vyn_scene_mutex());
                // State is copied and the original id requested, so the copy lands at the top with
                // the same id unless that id is taken in dst's tree.
                vyn_sceneitem_copy_state(copy, item);
                copy->id = item->id;
                insert_item_locked(dst, copy, dst->items.size(), true);
            }
            // Both the show and the hide transitions are copied, through a save and a load.
            for (bool show : {true, false}) {
                vyn_data_t *transition = vyn_sceneitem_transition_save(item, show);
                vyn_sceneitem_transition_load(copy, transition, show);
                vyn_data_release(transition);
            }
            // Attached after the state and the transitions are in place.
            vyn_sceneitem_attach(copy);
            /* A listed copy keeps the show and hide keys of the original. */
            vyn_data_array_t *show = nullptr, *hide = nullptr;
            vyn_hotkey_pair_save(item->toggle_visibility, &show, &hide);
            vyn_hotkey_pair_load(copy->toggle_visibility, show, hide);
            vyn_data_array_release(show);
            vyn_data_array_release(hide);
        }
        vyn_sceneitem_release(item);
    }
    VynSceneLock lock(vyn_scene_mutex());
    // The destination's counter is raised to the source's, so its fresh ids cannot repeat ids the
    // copies kept.
    dst->id_counter = std::max(dst->id_counter, src->id_counter);
}

/* A list's own items are searched before its groups', and the groups in list
 * order, each with all its inner groups before the next; the lists still to
 * search wait on the heap, so nesting depth costs no thread stack. */
vyn_sceneitem_t *find_by_name(vyn_scene_t *scene, const char *name, bool recursive)
{
    // Caller holds the scene lock. The returned item carries no added reference.
    std::vector<vyn_scene_t *> lists{scene};
    while (!lists.empty()) {
        vyn_scene_t *list = lists.back();
        lists.pop_back();
        for (vyn_sceneitem_t *item : list->items) {
            const char *item_name = vyn_source_get_name(item->source);
            if (item_name && strcmp(item_name, name) == 0)
                return item;
        }
        // A non-recursive search ends after the first list.
        if (!recursive)
            return nullptr;
        // Groups are pushed in reverse so the first group is popped first. For [G1(G3), G2] the
        // order is the scene, G1, G3, then G2.
        for (auto item = list->items.rbegin(); item != list->items.rend(); ++item) {
            vyn_scene_t *group = (*item)->is_group ? vyn_group_from_source((*item)->source) : nullptr;
            if (group)
                lists.push_back(group);
        }
    }
    return nullptr;
}

/* What undo puts back: values a float cannot hold are written as the
 * collection writes them, so that undo never puts back 0 for them. */
vyn_data_t *transform_state(vyn_sceneitem_t *item, const char *scene_name)
{
    // Labels and scene name feed FiniteFloats, which handles values a float cannot hold. Defaults
    // are 0 for position, bounds and rotation and 1 for scale.
    FiniteFloats floats("vyn_scene_save_transform_states", item, scene_name);
    struct vec2 kept_pos = floats.KeepVec2(item->pos, 0.0f, "position");
    struct vec2 kept_scale = floats.KeepVec2(item->scale, 1.0f, "scale");
    struct vec2 kept_bounds = floats.KeepVec2(item->bounds, 0.0f, "bounds");
    vyn_data_t *data = vyn_data_create();
    // The id lets vyn_scene_load_transform_states find the item again.
    vyn_data_set_int(data, "id", item->id);
    vyn_data_t *pos = vyn_data_create();
    vyn_data_set_double(pos, "x", kept_pos.x);
    vyn_data_set_double(pos, "y", kept_pos.y);
    vyn_data_set_obj(data, "pos", pos);
    vyn_data_release(pos);
    vyn_data_t *scale = vyn_data_create();
    vyn_data_set_double(scale, "x", kept_scale.x);
    vyn_data_set_double(scale, "y", kept_scale.y);
    vyn_data_set_obj(data, "scale", scale);
    vyn_data_release(scale);
    vyn_data_set_double(data, "rot", floats.Keep(item->rot, 0.0f, "rotation"));
    vyn_data_set_int(data, "alignment", item->align);
    vyn_data_set_int(data, "bounds_type", item->bounds_type);
    vyn_data_set_int(data, "bounds_alignment", item->bounds_align);
    vyn_data_t *bounds = vyn_data_create();
    vyn_data_set_double(bounds, "x", kept_bounds.x);
    vyn_data_set_double(bounds, "y", kept_bounds.y);
    vyn_data_set_obj(data, "bounds", bounds);
    vyn_data_release(bounds);
    // Crop values are stored as integers.
    vyn_data_set_int(data, "crop_left", item->crop.left);
    vyn_data_set_int(data, "crop_top", item->crop.top);
    vyn_data_set_int(data, "crop_right", item->crop.right);
    vyn_data_set_int(data, "crop_bottom", item->crop.bottom);
    return data;
}

} // namespace

/* ------------------------------------------------------------------------- */
/* Internals */

std::recursive_mutex &vyn_scene_mutex()
{
    // Created once and never deleted, so it stays usable while static objects are torn down at
    // exit. It is recursive so a holder can call locking functions, as the transform load does
    // through vyn_scene_find_sceneitem_by_id.
    static std::recursive_mutex *mutex = new std::recursive_mutex();
    return *mutex;
}

// The item argument is set only when one is given. "reorder" and "refresh" pass none.
void vyn_scene_signal(vyn_scene_t *scene, const char *signal, vyn_sceneitem_t *item)
{
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_ptr(&cd, "scene", scene);
    if (item)
        calldata_set_ptr(&cd, "item", item);
    signal_handler_signal(vyn_source_get_signal_handler(scene->source), signal, &cd);
    calldata_free(&cd);
}

// Adds one named bool, such as "visible" or "locked", beside scene and item.
void vyn_scene_signal_bool(vyn_scene_t *scene, const char *signal, vyn_sceneitem_t *item, const char *name, bool value)
{
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_ptr(&cd, "scene", scene);
    calldata_set_ptr(&cd, "item", item);
    calldata_set_bool(&cd, name, value);
    signal_handler_signal(vyn_source_get_signal_handler(scene->source), signal, &cd);
    calldata_free(&cd);
}

// A placed group's reorder is also raised on the scene holding it.
void vyn_scene_signal_reorder(vyn_scene_t *scene)
{
    vyn_scene_signal(scene, "reorder", nullptr);
    if (scene->is_group && scene->group_item && scene->group_item->parent)
        vyn_scene_signal(scene->group_item->parent, "reorder", nullptr);
}

// Every returned item carries a reference the caller must release.
std::vector<vyn_sceneitem_t *> vyn_scene_item_refs(vyn_scene_t *scene)
{
    std::vector<vyn_sceneitem_t *> items;
    vyn_scene_append_item_refs(scene, items);
    return items;
}

// Appends rather than replaces, so vyn_scene_video_tick can reuse one vector and trim back to its
// earlier size.
void vyn_scene_append_item_refs(vyn_scene_t *scene, std::vector<vyn_sceneitem_t *> &out)
{
    VynSceneLock lock(vyn_scene_mutex());
    for (vyn_sceneitem_t *item : scene->items) {
        vyn_sceneitem_addref(item);
        out.push_back(item);
    }
}

// For code that moves items between lists directly. Every id index and every chain hint becomes
// stale.
void vyn_scene_trees_changed(void)
{
    trees_generation++;
    chains_generation++;
}

/* Each scene passed on the way up remembers the top, so that the chains of
 * groups built or loaded level by level cost one step per level, not a walk
 * of the levels above. */
vyn_scene_t *vyn_scene_root(vyn_scene_t *scene)
{
    // First pass: climbs to the top, using trusted hints.
    vyn_scene_t *top = scene;
    for (vyn_scene_t *up = next_up(top); up; up = next_up(top))
        top = up;
    // Second pass: every scene from the start up to the top gets a hint to the top at the current
    // chain generation.
    for (vyn_scene_t *s = scene; s != top;) {
        // The next step is read before the hint is rewritten. Reading it after would jump straight
        // to the top and skip the scenes in between.
        vyn_scene_t *up = next_up(s);
        s->chain_hint = top;
        s->chain_hint_generation = chains_generation;
        s = up;
    }
    // For G3 in G2 in G1 in S, the first call climbs three steps and points G3, G2 and G1 at S.
    // Later calls climb one step.
    return top;
}

// Registers the "scene" and "group" types.
extern "C" void vyn_scenes_init(void)
{
    struct vyn_source_info scene = scene_type_info(false);
    struct vyn_source_info group = scene_type_info(true);
    vyn_register_source(&scene);
    vyn_register_source(&group);
}

// Nothing to free here.
extern "C" void vyn_scenes_free(void) {}

/* ------------------------------------------------------------------------- */
/* Scenes */

vyn_scene_t *vyn_scene_create(const char *name)
{
    // A listed scene with no settings.
    return scene_from_created(vyn_source_create("scene", name, nullptr, nullptr));
}

vyn_scene_t *vyn_scene_create_private(const char *name)
{
    // A private scene with no settings.
    return scene_from_created(vyn_source_create_private("scene", name, nullptr));
}

vyn_scene_t *vyn_scene_duplicate(vyn_scene_t *scene, const char *name, enum vyn_scene_duplicate_type type)
{
    CHECK_SCENE(scene, nullptr);
    // Types outside the enum's range are refused and logged.
    if (type < VYN_SCENE_DUP_REFS || type > VYN_SCENE_DUP_PRIVATE_COPY) {
        blog(LOG_WARNING, "%s: unknown duplicate type %d", __func__, (int)type);
        return nullptr;
    }
    bool make_private = type == VYN_SCENE_DUP_PRIVATE_REFS || type == VYN_SCENE_DUP_PRIVATE_COPY;
    /* A group's copy is a group. */
    const char *id = scene->is_group ? "group" : "scene";
    vyn_scene_t *copy = scene_from_created(make_private ? vyn_source_create_private(id, name, nullptr)
                                                        : vyn_source_create(id, name, nullptr, nullptr));
    if (!copy)
        return nullptr;
    // The copy's items are added directly, not loaded from settings.
    duplicate_items(scene, copy, type);
    // A group's copy takes the stored size.
    if (scene->is_group) {
        VynSceneLock lock(vyn_scene_mutex());
        copy->cx = scene->cx;
        copy->cy = scene->cy;
    }
    return copy;
}

vyn_scene_t *vyn_scene_get_ref(vyn_scene_t *scene)
{
    CHECK_SCENE(scene, nullptr);
    // Gives null when the source's reference cannot be taken.
    return vyn_source_get_ref(scene->source) ? scene : nullptr;
}

void vyn_scene_addref(vyn_scene_t *scene)
{
    CHECK_SCENE(scene, );
    vyn_source_addref(scene->source);
}

void vyn_scene_release(vyn_scene_t *scene)
{
    // A null scene is ignored.
    if (scene)
        vyn_source_release(scene->source);
}

vyn_source_t *vyn_scene_get_source(const vyn_scene_t *scene)
{
    CHECK_SCENE(scene, nullptr);
    return scene->source;
}

// Null for a group or any other type. Use vyn_group_from_source for groups.
vyn_scene_t *vyn_scene_from_source(const vyn_source_t *source)
{
    if (!is_type(source, "scene"))
        return nullptr;
    return scene_data(source);
}

// Null for a plain scene or any other type.
vyn_scene_t *vyn_group_from_source(const vyn_source_t *source)
{
    if (!is_type(source, "group"))
        return nullptr;
    return scene_data(source);
}

bool vyn_scene_is_group(const vyn_scene_t *scene)
{
    return scene && scene->is_group;
}

// Items are handled from a snapshot. Items removed meanwhile are skipped, and returning false
// stops the callbacks, though every reference is still released.
void vyn_scene_enum_items(vyn_scene_t *scene, vyn_scene_enum_items_cb callback, void *param)
{
    CHECK_SCENE(scene, );
    VYN_CHECK_PTR(callback, "callback", );
    std::vector<vyn_sceneitem_t *> items = vyn_scene_item_refs(scene);
    bool go_on = true;
    for (vyn_sceneitem_t *item : items) {
        if (go_on && !vyn_sceneitem_removed(item))
            go_on = callback(scene, item, param);
        vyn_sceneitem_release(item);
    }
}

// The new item goes on top.
vyn_sceneitem_t *vyn_scene_add(vyn_scene_t *scene, vyn_source_t *source)
{
    CHECK_SCENE(scene, nullptr);
    VYN_CHECK_PTR(source, "source", nullptr);
    return add_item(scene, source, nullptr, (size_t)-1, __func__);
}

// An empty group on top of the scene.
vyn_sceneitem_t *vyn_scene_add_group(vyn_scene_t *scene, const char *name)
{
    return vyn_scene_insert_group(scene, name, nullptr, 0);
}

// Builds a group around items listed directly in this scene, placed where the top-most of them
// stood.
vyn_sceneitem_t *vyn_scene_insert_group(vyn_scene_t *scene, const char *name, vyn_sceneitem_t **items, size_t count)
{
    CHECK_SCENE(scene, nullptr);
    // count may be zero with null items.
    if (count && !items) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "items");
        return nullptr;
    }
    // Only plain scenes can get groups this way.
    if (scene->is_group) {
        blog(LOG_WARNING, "%s: groups cannot hold groups", __func__);
        return nullptr;
    }
    {
        VynSceneLock lock(vyn_scene_mutex());
        for (size_t i = 0; i < count; i++) {
            // Each item must be live and directly in this scene, not in one of its groups.
            if (!items[i] || items[i]->parent != scene || items[i]->removed) {
                blog(LOG_WARNING, "%s: item %zu is not in scene '%s'", __func__, i, vyn_source_get_name(scene->source));
                return nullptr;
            }
        }
    }

    // The group is private when the scene is.
    bool make_private = vyn_obj_is_private(scene->source);
    vyn_source_t *group_source = make_private ? vyn_source_create_private("group", name, nullptr)
                                              : vyn_source_create("group", name, nullptr, nullptr);
    if (!group_source)
        return nullptr;
    vyn_scene_t *group = vyn_group_from_source(group_source);
    // The creation reference is dropped once the item exists. A failure at either step returns
    // null.
    vyn_sceneitem_t *group_item = group ? vyn_sceneitem_create(group_source) : nullptr;
    vyn_source_release(group_source);
    if (!group_item)
        return nullptr;

    std::vector<vyn_sceneitem_t *> moved;
    {
        VynSceneLock lock(vyn_scene_mutex());
        /* The group takes the place of the top-most grouped item. */
        size_t position = scene->items.size();
        if (count) {
            size_t top = 0;
            // The highest list index among the given items.
            for (size_t i = 0; i < count; i++) {
                auto it = std::find(scene->items.begin(), scene->items.end(), items[i]);
                top = std::max(top, (size_t)(it - scene->items.begin()));
            }
            for (size_t i = 0; i < count; i++) {
                // Repeated items are moved once.
                if (std::find(moved.begin(), moved.end(), items[i]) != moved.end())
                    continue;
                scene->items.erase(std::find(scene->items.begin(), scene->items.end(), items[i]));
                moved.push_back(items[i]);
            }
            // Counted after the removals. For [A, B, C, D] grouping B and D: top 3, two moved,
            // position 2, giving [A, C, G].
            position = top + 1 - moved.size();
        }
        // The group item always gets a fresh id.
        insert_item_locked(scene, group_item, position, false);
        /* The new group is at the origin with no scale or rotation, so the
         * items keep their transforms. */
        for (vyn_sceneitem_t *item : moved) {
            // Members keep their ids and go into the group in the order given, not in their scene
            // order.
            item->parent = group;
            group->items.push_back(item);
        }
        // Indexes and hints go stale because the members changed lists.
        vyn_scene_trees_changed();
        // The group's size is taken from its new members.
        vyn_sceneitem_resize_group(group_item);
        vyn_scene_signal(scene, "item_add", group_item);
        vyn_scene_signal(scene, "reorder", nullptr);
        vyn_scene_signal(group, "reorder", nullptr);
    }
    // Attaching and updating members happen after the lock is dropped.
    vyn_sceneitem_attach(group_item);
    for (vyn_sceneitem_t *item : moved) {
        vyn_sceneitem_update_activity(item);
        vyn_sceneitem_rehome_hotkeys(item);
    }
    return group_item;
}

// Searches direct items only and returns no added reference.
vyn_sceneitem_t *vyn_scene_get_group(vyn_scene_t *scene, const char *name)
{
    CHECK_SCENE(scene, nullptr);
    VYN_CHECK_PTR(name, "name", nullptr);
    VynSceneLock lock(vyn_scene_mutex());
    for (vyn_sceneitem_t *item : scene->items) {
        const char *item_name = vyn_source_get_name(item->source);
        if (item->is_group && item_name && strcmp(item_name, name) == 0)
            return item;
    }
    return nullptr;
}

// Direct items only; the first match is returned without an added reference.
vyn_sceneitem_t *vyn_scene_find_source(vyn_scene_t *scene, const char *name)
{
    CHECK_SCENE(scene, nullptr);
    VYN_CHECK_PTR(name, "name", nullptr);
    VynSceneLock lock(vyn_scene_mutex());
    return find_by_name(scene, name, false);
}

// Searches nested groups too, own items first. No reference is added.
vyn_sceneitem_t *vyn_scene_find_source_recursive(vyn_scene_t *scene, const char *name)
{
    CHECK_SCENE(scene, nullptr);
    VYN_CHECK_PTR(name, "name", nullptr);
    VynSceneLock lock(vyn_scene_mutex());
    return find_by_name(scene, name, true);
}

vyn_sceneitem_t *vyn_scene_find_sceneitem_by_id(vyn_scene_t *scene, int64_t id)
{
    CHECK_SCENE(scene, nullptr);
    VynSceneLock lock(vyn_scene_mutex());
    // A chain's top uses the index, covering every nested item. A group below the top scans only
    // its own list.
    if (vyn_scene_root(scene) == scene) {
        auto &index = id_index(scene);
        auto it = index.find(id);
        return it == index.end() ? nullptr : it->second;
    }
    for (vyn_sceneitem_t *item : scene->items) {
        // Counts each item compared in the list scan.
        vyn_test_count(VYN_TEST_COUNT_ITEMS_BY_ID);
        if (item->id == id)
            return item;
    }
    return nullptr;
}

// The first match in tree order is returned with an added reference.
vyn_sceneitem_t *vyn_scene_sceneitem_from_source(vyn_scene_t *scene, vyn_source_t *source)
{
    CHECK_SCENE(scene, nullptr);
    VYN_CHECK_PTR(source, "source", nullptr);
    VynSceneLock lock(vyn_scene_mutex());
    std::vector<vyn_sceneitem_t *> all;
    collect_tree(scene, all);
    for (vyn_sceneitem_t *item : all) {
        if (item->source == source) {
            vyn_sceneitem_addref(item);
            return item;
        }
    }
    return nullptr;
}

// Finds items of removed sources anywhere in the tree.
void vyn_scene_prune_sources(vyn_scene_t *scene)
{
    CHECK_SCENE(scene, );
    std::vector<vyn_sceneitem_t *> doomed;
    {
        VynSceneLock lock(vyn_scene_mutex());
        std::vector<vyn_sceneitem_t *> all;
        collect_tree(scene, all);
        for (vyn_sceneitem_t *item : all) {
            if (vyn_source_removed(item->source)) {
                // A reference keeps each item alive until it is removed outside the lock.
                vyn_sceneitem_addref(item);
                doomed.push_back(item);
            }
        }
    }
    for (vyn_sceneitem_t *item : doomed) {
        // Each removal raises its own item_remove.
        vyn_sceneitem_remove(item);
        vyn_sceneitem_release(item);
    }
}

// Reorders direct items only. The given list must hold exactly those items.
bool vyn_scene_reorder_items(vyn_scene_t *scene, vyn_sceneitem_t *const *item_order, size_t item_order_size)
{
    CHECK_SCENE(scene, false);
    VynSceneLock lock(vyn_scene_mutex());
    if (item_order_size != scene->items.size()) {
        blog(LOG_WARNING, "%s: %zu items given, the scene has %zu", __func__, item_order_size, scene->items.size());
        return false;
    }
    // As sets, a repeat shrinks the given side. [A, A, C] against [A, B, C] is refused.
    std::set<vyn_sceneitem_t *> given(item_order, item_order + item_order_size);
    std::set<vyn_sceneitem_t *> current(scene->items.begin(), scene->items.end());
    if (given != current) {
        blog(LOG_WARNING, "%s: the list does not name the scene's items", __func__);
        return false;
    }
    scene->items.assign(item_order, item_order + item_order_size);
    vyn_scene_signal_reorder(scene);
    return true;
}

bool vyn_scene_reorder_items2(vyn_scene_t *scene, struct vyn_sceneitem_order_info *item_order, size_t item_order_size)
{
    CHECK_SCENE(scene, false);
    if (item_order_size && !item_order) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "item_order");
        return false;
    }
    // A unique_lock so it can be released early, before the hotkeys move.
    std::unique_lock<std::recursive_mutex> lock(vyn_scene_mutex());

    std::vector<vyn_sceneitem_t *> all;
    collect_tree(scene, all);
    std::set<vyn_sceneitem_t *> known(all.begin(), all.end());
    std::set<vyn_sceneitem_t *> seen;
    // One entry is needed for every item in the tree, groups' members included.
    if (item_order_size != all.size()) {
        blog(LOG_WARNING, "%s: %zu items given, the scene has %zu", __func__, item_order_size, all.size());
        return false;
    }
    for (size_t i = 0; i < item_order_size; i++) {
        vyn_sceneitem_t *item = item_order[i].item;
        vyn_sceneitem_t *group = item_order[i].group;
        // Refused: unknown or repeated items, a group that is not a direct group of this scene,
        // and a group placed inside a group.
        bool bad = !item || !known.count(item) || seen.count(item) ||
                   (group && (!known.count(group) || !group->is_group || group->parent != scene || item->is_group));
        if (bad) {
            blog(LOG_WARNING, "%s: entry %zu does not fit the scene", __func__, i);
            return false;
        }
        seen.insert(item);
    }

    // Items without a group form the top list; the others are gathered per group, in the order
    // given.
    std::vector<vyn_sceneitem_t *> top;
    std::map<vyn_sceneitem_t *, std::vector<vyn_sceneitem_t *>> members;
    for (size_t i = 0; i < item_order_size; i++) {
        if (item_order[i].group)
            members[item_order[i].group].push_back(item_order[i].item);
        else
            top.push_back(item_order[i].item);
    }

    /* Move items between the scene and its groups, keeping them in place. */
    for (size_t i = 0; i < item_order_size; i++) {
        vyn_sceneitem_t *item = item_order[i].item;
        // The group item holding the item now, or null if it sits directly in the scene.
        vyn_sceneitem_t *old_group = item->parent != scene ? item->parent->group_item : nullptr;
        vyn_sceneitem_t *new_group = item_order[i].group;
        // Only items changing group have transforms converted.
        if (old_group == new_group)
            continue;
        // The old group's transform comes off before the new one goes on.
        if (old_group)
            vyn_sceneitem_remove_group_transform(item, old_group);
        if (new_group)
            vyn_sceneitem_apply_group_transform(item, new_group);
    }

    // Every group sits in the top list. A group with no entries naming it ends up empty.
    scene->items = top;
    for (vyn_sceneitem_t *item : top) {
        item->parent = scene;
        if (!item->is_group)
            continue;
        vyn_scene_t *group = vyn_group_from_source(item->source);
        if (!group)
            continue;
        group->items = members[item];
        for (vyn_sceneitem_t *member : group->items)
            member->parent = group;
    }
    // All indexes and chain hints are now stale.
    vyn_scene_trees_changed();
    for (vyn_sceneitem_t *item : top) {
        if (item->is_group) {
            // Groups are resized to their new members and announce their order before the scene
            // does.
            vyn_sceneitem_resize_group(item);
            vyn_scene_signal(vyn_group_from_source(item->source), "reorder", nullptr);
        }
    }
    vyn_scene_signal(scene, "reorder", nullptr);
    // Activity is updated under the lock.
    for (size_t i = 0; i < item_order_size; i++)
        vyn_sceneitem_update_activity(item_order[i].item);
    // Hotkeys move after the lock is released.
    lock.unlock();
    for (size_t i = 0; i < item_order_size; i++)
        vyn_sceneitem_rehome_hotkeys(item_order[i].item);
    return true;
}

// Calls func with the scene lock held and a reference that keeps the scene alive. A scene whose
// reference cannot be taken is skipped.
void vyn_scene_atomic_update(vyn_scene_t *scene, vyn_scene_atomic_update_func func, void *data)
{
    CHECK_SCENE(scene, );
    VYN_CHECK_PTR(func, "func", );
    if (!vyn_scene_get_ref(scene))
        return;
    {
        VynSceneLock lock(vyn_scene_mutex());
        func(data, scene);
    }
    vyn_scene_release(scene);
}

// Each record names its source. Missing sources are logged and skipped, and the others are added
// on top, in array order, with their saved state.
void vyn_sceneitems_add(vyn_scene_t *scene, vyn_data_array_t *items)
{
    CHECK_SCENE(scene, );
    size_t count = vyn_data_array_count(items);
    for (size_t i = 0; i < count; i++) {
        vyn_data_t *record = vyn_data_array_item(items, i);
        const char *name = vyn_data_get_string(record, "name");
        // An empty name skips the lookup.
        vyn_source_t *source = *name ? vyn_get_source_by_name(name) : nullptr;
        if (!source)
            blog(LOG_WARNING, "%s: no source named '%s' for an item of '%s'", __func__, name,
                 vyn_source_get_name(scene->source));
        else
            add_item(scene, source, record, (size_t)-1, __func__);
        // The lookup's reference is dropped; the item keeps its own.
        vyn_source_release(source);
        vyn_data_release(record);
    }
}

// Selected items only, unless all_items is set; nested groups' items are included.
vyn_data_t *vyn_scene_save_transform_states(vyn_scene_t *scene, bool all_items)
{
    CHECK_SCENE(scene, nullptr);
    // The scene name lets vyn_scene_load_transform_states find the scene again.
    vyn_data_t *state = vyn_data_create();
    vyn_data_set_string(state, "scene_name", vyn_source_get_name(scene->source));
    vyn_data_array_t *infos = vyn_data_array_create();
    {
        VynSceneLock lock(vyn_scene_mutex());
        std::vector<vyn_sceneitem_t *> all;
        collect_tree(scene, all);
        for (vyn_sceneitem_t *item : all) {
            if (!all_items && !item->selected)
                continue;
            // Each item is labelled with the name of the list holding it.
            vyn_data_t *info = transform_state(item, vyn_source_get_name(item->parent->source));
            vyn_data_array_push_back(infos, info);
            vyn_data_release(info);
        }
    }
    vyn_data_set_array(state, "items_info", infos);
    vyn_data_array_release(infos);
    return state;
}

// Restores transforms saved by vyn_scene_save_transform_states, matching items by id.
void vyn_scene_load_transform_states(const char *state)
{
    VYN_CHECK_PTR(state, "state", );
    vyn_data_t *data = vyn_data_create_from_json(state);
    if (!data) {
        blog(LOG_WARNING, "%s: the state is not JSON", __func__);
        return;
    }
    // The name may be a scene or a group.
    vyn_source_t *source = vyn_get_source_by_name(vyn_data_get_string(data, "scene_name"));
    vyn_scene_t *scene = vyn_scene_from_source(source);
    if (!scene)
        scene = vyn_group_from_source(source);
    vyn_data_array_t *infos = vyn_data_get_array(data, "items_info");
    // With a scene but no "items_info", nothing is done and nothing is logged.
    if (scene && infos) {
        VynSceneLock lock(vyn_scene_mutex());
        size_t count = vyn_data_array_count(infos);
        for (size_t i = 0; i < count; i++) {
            vyn_data_t *info = vyn_data_array_item(infos, i);
            // Re-enters the recursive scene lock. The root's index finds nested items; a group
            // scans only its own list.
            vyn_sceneitem_t *item = vyn_scene_find_sceneitem_by_id(scene, vyn_data_get_int(info, "id"));
            if (item) {
                struct vyn_transform_info t;
                // Current info is read first, so any field the record does not set keeps its
                // value.
                vyn_sceneitem_get_info(item, &t);
                FiniteFloats floats(__func__, item, vyn_source_get_name(item->parent->source));
                floats.ReadVec2(info, "pos", &t.pos, 0.0f, "position");
                floats.ReadVec2(info, "scale", &t.scale, 1.0f, "scale");
                floats.ReadVec2(info, "bounds", &t.bounds, 0.0f, "bounds");
                t.rot = floats.Read(info, "rot", 0.0f, 0.0f, "rotation");
                t.alignment = (uint32_t)vyn_data_get_int(info, "alignment");
                t.bounds_type = (enum vyn_bounds_type)vyn_data_get_int(info, "bounds_type");
                t.bounds_alignment = (uint32_t)vyn_data_get_int(info, "bounds_alignment");
                // Each side passes through vyn_sceneitem_crop_side before use.
                struct vyn_sceneitem_crop crop = {vyn_sceneitem_crop_side(vyn_data_get_int(info, "crop_left")),
                                                  vyn_sceneitem_crop_side(vyn_data_get_int(info, "crop_top")),
                                                  vyn_sceneitem_crop_side(vyn_data_get_int(info, "crop_right")),
                                                  vyn_sceneitem_crop_side(vyn_data_get_int(info, "crop_bottom"))};
                // The info and crop changes are made between one defer begin and end pair.
                vyn_sceneitem_defer_update_begin(item);
                vyn_sceneitem_set_info(item, &t);
                vyn_sceneitem_set_crop(item, &crop);
                vyn_sceneitem_defer_update_end(item);
            }
            vyn_data_release(info);
        }
    } else if (!scene) {
        blog(LOG_WARNING, "%s: no scene named '%s'", __func__, vyn_data_get_string(data, "scene_name"));
    }
    vyn_data_array_release(infos);
    // The lookup's reference is dropped.
    vyn_source_release(source);
    vyn_data_release(data);
}

/* ------------------------------------------------------------------------- */
/* Removal and groups */

void vyn_sceneitem_remove(vyn_sceneitem_t *item)
{
    // A null item is logged and ignored.
    if (!item) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "item");
        return;
    }
    vyn_scene_t *scene;
    {
        VynSceneLock lock(vyn_scene_mutex());
        // A second removal does nothing.
        if (item->removed)
            return;
        scene = item->parent;
        unlink_item_locked(item);
        item->removed = true;
        // A removed item is no longer selected.
        item->selected = false;
        if (scene) {
            // Raised while the item still names its scene.
            vyn_scene_signal(scene, "item_remove", item);
            // Removing from a placed group resizes it, and both lists signal reorder.
            if (scene->is_group && scene->group_item) {
                vyn_sceneitem_resize_group(scene->group_item);
                vyn_scene_signal_reorder(scene);
            }
        }
        // Cleared only after the signals, which still read the parent.
        item->parent = nullptr;
    }
    // Detached outside the lock.
    vyn_sceneitem_detach(item);
    vyn_sceneitem_release(item); /* the scene's reference */
}

bool vyn_sceneitem_is_group(vyn_sceneitem_t *item)
{
    return item && item->is_group;
}

vyn_scene_t *vyn_sceneitem_group_get_scene(const vyn_sceneitem_t *group)
{
    // Null unless the item is a group with a group scene.
    return group && group->is_group ? vyn_group_from_source(group->source) : nullptr;
}

void vyn_sceneitem_group_enum_items(vyn_sceneitem_t *group, vyn_scene_enum_items_cb callback, void *param)
{
    // Non-group items are logged and ignored.
    vyn_scene_t *scene = vyn_sceneitem_group_get_scene(group);
    if (!scene) {
        blog(LOG_WARNING, "%s: the item is not a group", __func__);
        return;
    }
    vyn_scene_enum_items(scene, callback, param);
}

void vyn_sceneitem_group_ungroup(vyn_sceneitem_t *group)
{
    // Non-group items are logged and ignored.
    vyn_scene_t *group_scene = vyn_sceneitem_group_get_scene(group);
    if (!group_scene) {
        blog(LOG_WARNING, "%s: the item is not a group", __func__);
        return;
    }
    // Keeps the group alive until its removal below.
    vyn_sceneitem_addref(group);
    std::vector<vyn_sceneitem_t *> members;
    {
        VynSceneLock lock(vyn_scene_mutex());
        vyn_scene_t *parent = group->parent;
        // A group outside a scene, or already removed, releases no members but is still removed.
        if (parent && !group->removed) {
            auto it = std::find(parent->items.begin(), parent->items.end(), group);
            // Members go right above the group, in their order. Parent [A, G, B] with G holding
            // [X, Y] becomes [A, X, Y, B].
            size_t position = (size_t)(it - parent->items.begin()) + 1;
            members = group_scene->items;
            group_scene->items.clear();
            for (vyn_sceneitem_t *member : members) {
                // The group's transform comes off, so members stay where they showed.
                vyn_sceneitem_remove_group_transform(member, group);
                member->parent = parent;
                parent->items.insert(parent->items.begin() + (ptrdiff_t)position++, member);
            }
            // Indexes and chain hints go stale because members changed lists.
            vyn_scene_trees_changed();
            vyn_scene_signal(group_scene, "reorder", nullptr);
        }
    }
    /* The members follow the parent scene, and take their keys with them,
     * before the group goes. */
    for (vyn_sceneitem_t *member : members) {
        vyn_sceneitem_update_activity(member);
        vyn_sceneitem_rehome_hotkeys(member);
    }
    // The group is empty now, so it leaves alone.
    vyn_sceneitem_remove(group);
    vyn_sceneitem_release(group);
}

/* An item moved into or out of a group: the group takes its new bounds, both
 * lists announce their new order and the item follows its new parent's
 * activity. Called with the scene mutex held. */
static void vyn_sceneitem_group_membership_changed(vyn_sceneitem_t *group, vyn_scene_t *group_scene,
                                                   vyn_scene_t *parent, vyn_sceneitem_t *item)
{
    // Members changed lists, so indexes and chain hints go stale.
    vyn_scene_trees_changed();
    vyn_sceneitem_resize_group(group);
    // Both the group and its holder announce their new order.
    vyn_scene_signal(group_scene, "reorder", nullptr);
    vyn_scene_signal(parent, "reorder", nullptr);
    vyn_sceneitem_update_activity(item);
}

// Moves a sibling item onto the top of a group.
void vyn_sceneitem_group_add_item(vyn_sceneitem_t *group, vyn_sceneitem_t *item)
{
    vyn_scene_t *group_scene = vyn_sceneitem_group_get_scene(group);
    if (!group_scene || !item) {
        blog(LOG_WARNING, "%s: null or non-group parameter", __func__);
        return;
    }
    {
        VynSceneLock lock(vyn_scene_mutex());
        // Only a live, non-group item beside the group, in the same scene, can join.
        if (item->removed || item->is_group || !item->parent || item->parent != group->parent) {
            blog(LOG_WARNING, "%s: the item is not beside the group", __func__);
            return;
        }
        vyn_scene_t *parent = item->parent;
        parent->items.erase(std::remove(parent->items.begin(), parent->items.end(), item), parent->items.end());
        // The group's transform goes on before the parent changes.
        vyn_sceneitem_apply_group_transform(item, group);
        item->parent = group_scene;
        group_scene->items.push_back(item);
        vyn_sceneitem_group_membership_changed(group, group_scene, parent, item);
    }
    // Hotkeys move after the lock is released.
    vyn_sceneitem_rehome_hotkeys(item);
}

// Moves a member out, right above its group.
void vyn_sceneitem_group_remove_item(vyn_sceneitem_t *group, vyn_sceneitem_t *item)
{
    vyn_scene_t *group_scene = vyn_sceneitem_group_get_scene(group);
    if (!group_scene || !item) {
        blog(LOG_WARNING, "%s: null or non-group parameter", __func__);
        return;
    }
    {
        VynSceneLock lock(vyn_scene_mutex());
        vyn_scene_t *parent = group->parent;
        // The item must be in this group, and the group in a scene.
        if (item->parent != group_scene || !parent) {
            blog(LOG_WARNING, "%s: the item is not in the group", __func__);
            return;
        }
        auto &members = group_scene->items;
        members.erase(std::remove(members.begin(), members.end(), item), members.end());
        vyn_sceneitem_remove_group_transform(item, group);
        item->parent = parent;
        auto it = std::find(parent->items.begin(), parent->items.end(), group);
        // Inserted right after the group, so it sits just above it. [A, G, B] becomes [A, G, X,
        // B].
        parent->items.insert(it + 1, item);
        vyn_sceneitem_group_membership_changed(group, group_scene, parent, item);
    }
    vyn_sceneitem_rehome_hotkeys(item);
}

// Direct items only. No added reference is returned.
vyn_sceneitem_t *vyn_sceneitem_get_group(vyn_scene_t *scene, vyn_sceneitem_t *item)
{
    CHECK_SCENE(scene, nullptr);
    VYN_CHECK_PTR(item, "item", nullptr);
    VynSceneLock lock(vyn_scene_mutex());
    for (vyn_sceneitem_t *candidate : scene->items) {
        // A match is the group item holding the item.
        if (candidate->is_group && item->parent && item->parent->is_group && item->parent->group_item == candidate)
            return candidate;
    }
    return nullptr;
}
