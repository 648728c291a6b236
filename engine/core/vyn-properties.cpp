/*
 * Each property list is a singly linked chain of properties kept in insertion order. A group
 * property owns a nested list whose group_owner points back to it, so lists form a tree. Property
 * names stay unique across the whole tree, which any list reaches by climbing to its topmost list,
 * and lookups search nested groups depth-first. Destroying a list frees its parameter, then each
 * property and, through groups, every nested list. Kind-specific getters and setters check the
 * property's type and answer fixed defaults, or do nothing, on a mismatch.
 */
#include "vyn-properties.h"

#include <memory>
#include <string>
#include <vector>

#include <core/vyn-internal.h>
#include <util/base.h>

/* Property lists are built and read on one thread at a time (the thread that
 * asked an object for them), so they carry no lock. */

namespace
{

// One entry of a list or button group. name is the label, and only the value field matching the
// list's combo_format is read back (str for button groups).
struct ListItem {
    std::string name;
    std::string str;
    long long i = 0;
    double d = 0.0;
    // Only list entries can be disabled; button group entries keep this false.
    bool disabled = false;
};

// A named frame-rate choice. The name is required, and a null description is stored as "".
struct FrameRateOption {
    std::string name;
    std::string description;
};

// Stored exactly as passed to vyn_property_frame_rate_fps_range_add.
struct FrameRateRange {
    media_frames_per_second min;
    media_frames_per_second max;
};

} // namespace

// One node of a property list. The fields below are grouped by property kind, and only the group
// matching type is used.
struct vyn_property {
    VYN_BMEM_ALLOCATED
    std::string name;
    std::string desc;
    std::string long_desc;
    // These flags tell a description that was never set (read back as null) from an empty one.
    bool has_desc = false;
    bool has_long_desc = false;
    enum vyn_property_type type = VYN_PROPERTY_INVALID;
    bool visible = true;
    bool enabled = true;

    // The list this property is linked into; topmost starts from here to find the tree's top.
    vyn_properties_t *parent = nullptr;
    vyn_property_t *next = nullptr;

    // At most one of modified and modified2 is set, because each setter clears the other.
    // modified_priv goes only to modified2.
    vyn_property_modified_t modified = nullptr;
    vyn_property_modified2_t modified2 = nullptr;
    void *modified_priv = nullptr;

    /* int and float */
    int int_min = 0, int_max = 0, int_step = 0;
    double float_min = 0.0, float_max = 0.0, float_step = 0.0;
    enum vyn_number_type number_type = VYN_NUMBER_SCROLLER;
    // Shared by int and float properties.
    std::string suffix;

    /* text */
    enum vyn_text_type text_type = VYN_TEXT_DEFAULT;
    bool monospace = false;
    enum vyn_text_info_type info_type = VYN_TEXT_INFO_NORMAL;
    bool word_wrap = true;

    /* path and editable list */
    enum vyn_path_type path_type = VYN_PATH_FILE;
    enum vyn_editable_list_type editable_list_type = VYN_EDITABLE_LIST_TYPE_STRINGS;
    // filter and default_path serve both path and editable list properties.
    std::string filter;
    std::string default_path;

    /* list and button group */
    enum vyn_combo_type combo_type = VYN_COMBO_TYPE_INVALID;
    enum vyn_combo_format combo_format = VYN_COMBO_FORMAT_INVALID;
    // Holds list entries and button group entries alike.
    std::vector<ListItem> items;

    /* button */
    enum vyn_button_type button_type = VYN_BUTTON_DEFAULT;
    std::string url;
    vyn_property_clicked_t clicked = nullptr;
    // When non-null, this is passed to clicked in place of the object's data.
    void *button_priv = nullptr;

    /* frame rate */
    std::vector<FrameRateOption> fps_options;
    std::vector<FrameRateRange> fps_ranges;

    /* group */
    enum vyn_group_type group_type = VYN_GROUP_INVALID;
    // Owned: destroy_property destroys it, and its group_owner points back here.
    vyn_properties_t *content = nullptr;
};

struct vyn_properties {
    VYN_BMEM_ALLOCATED
    uint32_t flags = 0;
    void *param = nullptr;
    // Called on param when the list is destroyed or its parameter is replaced.
    void (*destroy_param)(void *param) = nullptr;
    // Head of the chain; new properties are added at its end.
    vyn_property_t *first = nullptr;
    /* The group property whose content this list is, or null. */
    vyn_property_t *group_owner = nullptr;
};

namespace
{

// Declared ahead because destroying a property and destroying a list call each other through group
// content.
void destroy_property(vyn_property_t *p);

void free_param(vyn_properties_t *props)
{
    if (props->destroy_param && props->param)
        props->destroy_param(props->param);
    // Both fields are cleared, so a later call, such as from destroy_properties after
    // vyn_properties_set_param, does not destroy the same parameter again.
    props->param = nullptr;
    props->destroy_param = nullptr;
}

/* The parameter's owner is told first, while the list is still whole: it
 * may be using the list or its properties until then. */
void destroy_properties(vyn_properties_t *props)
{
    free_param(props);
    vyn_property_t *p = props->first;
    while (p) {
        // next is read before the node is freed.
        vyn_property_t *next = p->next;
        destroy_property(p);
        p = next;
    }
    delete props;
}

void destroy_property(vyn_property_t *p)
{
    // A group's content goes with it, so destroying the top list frees the whole tree depth-first.
    if (p->content)
        destroy_properties(p->content);
    delete p;
}

// Climbs through owning groups. If list C is the content of a group in B, and B is the content of
// a group in A, topmost(C) is A. A list with no owner is its own top, and null stays null.
vyn_properties_t *topmost(vyn_properties_t *props)
{
    while (props && props->group_owner && props->group_owner->parent)
        props = props->group_owner->parent;
    return props;
}

// Depth-first in list order. A group's own name is compared before its content, and the first
// match in that order wins.
vyn_property_t *find_in(vyn_properties_t *props, const char *name)
{
    for (vyn_property_t *p = props ? props->first : nullptr; p; p = p->next) {
        if (p->name == name)
            return p;
        if (p->type == VYN_PROPERTY_GROUP) {
            vyn_property_t *found = find_in(p->content, name);
            if (found)
                return found;
        }
    }
    return nullptr;
}

// Every name in incoming, including names inside its nested groups, is looked up across the whole
// tree.
bool names_clash(vyn_properties_t *tree, vyn_properties_t *incoming)
{
    for (vyn_property_t *p = incoming->first; p; p = p->next) {
        if (find_in(tree, p->name.c_str()))
            return true;
        if (p->type == VYN_PROPERTY_GROUP && names_clash(tree, p->content))
            return true;
    }
    return false;
}

// func names the public caller in log lines. The name must be unused across the whole tree from
// topmost(props), so a name already taken in any nested group is refused as well.
vyn_property_t *new_property(vyn_properties_t *props, const char *func, const char *name, const char *description,
                             enum vyn_property_type type)
{
    if (!props) {
        blog(LOG_WARNING, "%s: null '%s' parameter", func, "props");
        return nullptr;
    }
    if (!name) {
        blog(LOG_WARNING, "%s: null '%s' parameter", func, "name");
        return nullptr;
    }
    if (find_in(topmost(props), name)) {
        blog(LOG_WARNING, "%s: a property named '%s' already exists", func, name);
        return nullptr;
    }

    auto *p = new vyn_property;
    p->name = name;
    // A null description leaves has_desc false, so vyn_property_description returns null.
    if (description) {
        p->desc = description;
        p->has_desc = true;
    }
    p->type = type;
    p->parent = props;

    // Walking to the end keeps properties in insertion order, at a cost linear in the list's
    // length.
    vyn_property_t **tail = &props->first;
    while (*tail)
        tail = &(*tail)->next;
    *tail = p;
    return p;
}

/* Returns the property when it has the kind, else logs and answers null. */
vyn_property_t *of_type(vyn_property_t *p, const char *func, enum vyn_property_type type)
{
    if (!p) {
        blog(LOG_WARNING, "%s: null '%s' parameter", func, "p");
        return nullptr;
    }
    if (p->type != type)
        return nullptr;
    return p;
}

vyn_property_t *of_list(vyn_property_t *p, const char *func)
{
    if (!p) {
        blog(LOG_WARNING, "%s: null '%s' parameter", func, "p");
        return nullptr;
    }
    return p->type == VYN_PROPERTY_LIST ? p : nullptr;
}

// Null for a non-list property or for an index at or past the end.
const ListItem *list_item(vyn_property_t *p, const char *func, size_t idx)
{
    p = of_list(p, func);
    if (!p || idx >= p->items.size())
        return nullptr;
    return &p->items[idx];
}

// Returns the index used, or (size_t)-1 when p is not a list or its format differs from the
// item's. An index past the end appends: with 3 items, idx 10 inserts at 3 and returns 3. The add
// functions append this way by passing (size_t)-1.
size_t list_insert(vyn_property_t *p, const char *func, size_t idx, enum vyn_combo_format format, ListItem item)
{
    p = of_list(p, func);
    if (!p || p->combo_format != format)
        return (size_t)-1;
    if (idx > p->items.size())
        idx = p->items.size();
    p->items.insert(p->items.begin() + (ptrdiff_t)idx, std::move(item));
    return idx;
}

const char *opt_str(const std::string &s, bool present)
{
    return present ? s.c_str() : nullptr;
}

void apply_settings(vyn_properties_t *list, vyn_properties_t *top, vyn_data_t *settings)
{
    /* A callback may remove or replace properties of the tree, so walk by name
     * and look every property up again before calling it. */
    std::vector<std::string> names;
    // Only this list's direct properties are collected; nested lists are handled by the recursion
    // below.
    for (vyn_property_t *p = list->first; p; p = p->next)
        names.push_back(p->name);

    for (const std::string &name : names) {
        vyn_property_t *p = find_in(list, name.c_str());
        // find_in also searches nested groups, so the parent check skips a name that now exists
        // only deeper in the tree.
        if (!p || p->parent != list)
            continue;
        // Callback results are ignored here, and every callback gets the same top list.
        if (p->modified2)
            p->modified2(p->modified_priv, top, p, settings);
        else if (p->modified)
            p->modified(top, p, settings);

        // Looked up again because the callback may have replaced this property, its kind or its
        // content.
        p = find_in(list, name.c_str());
        if (p && p->parent == list && p->type == VYN_PROPERTY_GROUP && p->content)
            apply_settings(p->content, top, settings);
    }
}

} // namespace

/* ------------------------------------------------------------------------- */

vyn_properties_t *vyn_properties_create(void)
{
    // An empty list with no flags, parameter or owner.
    return new vyn_properties;
}

// Same as creating a list and then calling vyn_properties_set_param.
vyn_properties_t *vyn_properties_create_param(void *param, void (*destroy)(void *param))
{
    vyn_properties_t *props = vyn_properties_create();
    vyn_properties_set_param(props, param, destroy);
    return props;
}

// A group's content is refused here, because it is freed with its group property. Only lists
// without an owner are destroyed.
void vyn_properties_destroy(vyn_properties_t *props)
{
    if (!props)
        return;
    if (props->group_owner) {
        blog(LOG_WARNING, "%s: the list belongs to group '%s'", __func__, props->group_owner->name.c_str());
        return;
    }
    destroy_properties(props);
}

void vyn_properties_set_flags(vyn_properties_t *props, uint32_t flags)
{
    if (!props) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "props");
        return;
    }
    props->flags = flags;
}

uint32_t vyn_properties_get_flags(const vyn_properties_t *props)
{
    if (!props) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "props");
        return 0;
    }
    return props->flags;
}

// The previous parameter is passed to its destroy function before the new pair is stored.
void vyn_properties_set_param(vyn_properties_t *props, void *param, void (*destroy)(void *param))
{
    if (!props) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "props");
        return;
    }
    free_param(props);
    props->param = param;
    props->destroy_param = destroy;
}

void *vyn_properties_get_param(const vyn_properties_t *props)
{
    return props ? props->param : nullptr;
}

// Only the list's own first property; nested properties are reached through
// vyn_property_group_content.
vyn_property_t *vyn_properties_first(vyn_properties_t *props)
{
    if (!props) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "props");
        return nullptr;
    }
    return props->first;
}

// Searches nested groups as well as props' own properties.
vyn_property_t *vyn_properties_get(vyn_properties_t *props, const char *property)
{
    if (!props || !property) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, !props ? "props" : "property");
        return nullptr;
    }
    return find_in(props, property);
}

// The list holding the group that owns props, or null for a top-level list.
vyn_properties_t *vyn_properties_get_parent(vyn_properties_t *props)
{
    return props && props->group_owner ? props->group_owner->parent : nullptr;
}

// The name is searched in nested groups too, so the property is unlinked from its own parent list,
// which may be a nested one. A group property takes its content with it.
void vyn_properties_remove_by_name(vyn_properties_t *props, const char *property)
{
    if (!props || !property) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, !props ? "props" : "property");
        return;
    }
    vyn_property_t *p = find_in(props, property);
    if (!p)
        return;
    // p was found in p->parent's chain, so this walk ends at it.
    vyn_property_t **link = &p->parent->first;
    while (*link != p)
        link = &(*link)->next;
    *link = p->next;
    destroy_property(p);
}

void vyn_properties_apply_settings(vyn_properties_t *props, vyn_data_t *settings)
{
    if (!props) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "props");
        return;
    }
    // Callbacks receive the topmost list even when props is a nested group's content.
    apply_settings(props, topmost(props), settings);
}

/* ------------------------------------------------------------------------- */

vyn_property_t *vyn_properties_add_bool(vyn_properties_t *props, const char *name, const char *description)
{
    return new_property(props, __func__, name, description, VYN_PROPERTY_BOOL);
}

// Stores the limits as given. The public int wrappers differ only in the number_type they pass.
static vyn_property_t *add_int(vyn_properties_t *props, const char *func, const char *name, const char *description,
                               int min, int max, int step, enum vyn_number_type type)
{
    vyn_property_t *p = new_property(props, func, name, description, VYN_PROPERTY_INT);
    if (p) {
        p->int_min = min;
        p->int_max = max;
        p->int_step = step;
        p->number_type = type;
    }
    return p;
}

static vyn_property_t *add_float(vyn_properties_t *props, const char *func, const char *name, const char *description,
                                 double min, double max, double step, enum vyn_number_type type)
{
    vyn_property_t *p = new_property(props, func, name, description, VYN_PROPERTY_FLOAT);
    if (p) {
        p->float_min = min;
        p->float_max = max;
        p->float_step = step;
        p->number_type = type;
    }
    return p;
}

vyn_property_t *vyn_properties_add_int(vyn_properties_t *props, const char *name, const char *description, int min,
                                       int max, int step)
{
    return add_int(props, __func__, name, description, min, max, step, VYN_NUMBER_SCROLLER);
}

vyn_property_t *vyn_properties_add_int_slider(vyn_properties_t *props, const char *name, const char *description,
                                              int min, int max, int step)
{
    return add_int(props, __func__, name, description, min, max, step, VYN_NUMBER_SLIDER);
}

vyn_property_t *vyn_properties_add_float(vyn_properties_t *props, const char *name, const char *description, double min,
                                         double max, double step)
{
    return add_float(props, __func__, name, description, min, max, step, VYN_NUMBER_SCROLLER);
}

vyn_property_t *vyn_properties_add_float_slider(vyn_properties_t *props, const char *name, const char *description,
                                                double min, double max, double step)
{
    return add_float(props, __func__, name, description, min, max, step, VYN_NUMBER_SLIDER);
}

vyn_property_t *vyn_properties_add_text(vyn_properties_t *props, const char *name, const char *description,
                                        enum vyn_text_type type)
{
    vyn_property_t *p = new_property(props, __func__, name, description, VYN_PROPERTY_TEXT);
    if (p)
        p->text_type = type;
    return p;
}

vyn_property_t *vyn_properties_add_path(vyn_properties_t *props, const char *name, const char *description,
                                        enum vyn_path_type type, const char *filter, const char *default_path)
{
    // A null filter or default path is stored as "", so these getters never return null for a path
    // property.
    vyn_property_t *p = new_property(props, __func__, name, description, VYN_PROPERTY_PATH);
    if (p) {
        p->path_type = type;
        p->filter = filter ? filter : "";
        p->default_path = default_path ? default_path : "";
    }
    return p;
}

vyn_property_t *vyn_properties_add_list(vyn_properties_t *props, const char *name, const char *description,
                                        enum vyn_combo_type type, enum vyn_combo_format format)
{
    // An invalid format is rejected before anything is added, so the tree is left unchanged.
    if (format < VYN_COMBO_FORMAT_INT || format > VYN_COMBO_FORMAT_STRING) {
        blog(LOG_WARNING, "%s: invalid list format %d for '%s'", __func__, (int)format, name ? name : "");
        return nullptr;
    }
    vyn_property_t *p = new_property(props, __func__, name, description, VYN_PROPERTY_LIST);
    if (p) {
        p->combo_type = type;
        p->combo_format = format;
    }
    return p;
}

vyn_property_t *vyn_properties_add_color(vyn_properties_t *props, const char *name, const char *description)
{
    return new_property(props, __func__, name, description, VYN_PROPERTY_COLOR);
}

vyn_property_t *vyn_properties_add_color_alpha(vyn_properties_t *props, const char *name, const char *description)
{
    return new_property(props, __func__, name, description, VYN_PROPERTY_COLOR_ALPHA);
}

static vyn_property_t *add_button(vyn_properties_t *props, const char *func, const char *name, const char *text,
                                  vyn_property_clicked_t callback, void *priv)
{
    // The button's text is stored as its description.
    vyn_property_t *p = new_property(props, func, name, text, VYN_PROPERTY_BUTTON);
    if (p) {
        p->clicked = callback;
        p->button_priv = priv;
    }
    return p;
}

vyn_property_t *vyn_properties_add_button(vyn_properties_t *props, const char *name, const char *text,
                                          vyn_property_clicked_t callback)
{
    return add_button(props, __func__, name, text, callback, nullptr);
}

vyn_property_t *vyn_properties_add_button2(vyn_properties_t *props, const char *name, const char *text,
                                           vyn_property_clicked_t callback, void *priv)
{
    return add_button(props, __func__, name, text, callback, priv);
}

vyn_property_t *vyn_properties_add_button_group(vyn_properties_t *props, const char *name, const char *description)
{
    vyn_property_t *p = new_property(props, __func__, name, description, VYN_PROPERTY_BUTTON_GROUP);
    // Fixed to string, since button group items carry a string value.
    if (p)
        p->combo_format = VYN_COMBO_FORMAT_STRING;
    return p;
}

vyn_property_t *vyn_properties_add_font(vyn_properties_t *props, const char *name, const char *description)
{
    return new_property(props, __func__, name, description, VYN_PROPERTY_FONT);
}

vyn_property_t *vyn_properties_add_editable_list(vyn_properties_t *props, const char *name, const char *description,
                                                 enum vyn_editable_list_type type, const char *filter,
                                                 const char *default_path)
{
    // The same null-to-empty rule for filter and default path as for path properties.
    vyn_property_t *p = new_property(props, __func__, name, description, VYN_PROPERTY_EDITABLE_LIST);
    if (p) {
        p->editable_list_type = type;
        p->filter = filter ? filter : "";
        p->default_path = default_path ? default_path : "";
    }
    return p;
}

vyn_property_t *vyn_properties_add_frame_rate(vyn_properties_t *props, const char *name, const char *description)
{
    return new_property(props, __func__, name, description, VYN_PROPERTY_FRAME_RATE);
}

// All checks run before new_property, so a refused group is not attached and stays with the
// caller.
vyn_property_t *vyn_properties_add_group(vyn_properties_t *props, const char *name, const char *description,
                                         enum vyn_group_type type, vyn_properties_t *group)
{
    // A null group is rejected up front, so every group property made here has content.
    if (!group) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "group");
        return nullptr;
    }
    if (type != VYN_GROUP_NORMAL && type != VYN_GROUP_CHECKABLE) {
        blog(LOG_WARNING, "%s: invalid group type %d for '%s'", __func__, (int)type, name ? name : "");
        return nullptr;
    }
    // A list can be the content of only one group, since group_owner has a single slot.
    if (group->group_owner) {
        blog(LOG_WARNING, "%s: the content of '%s' already belongs to a group", __func__, name ? name : "");
        return nullptr;
    }
    /* A list may not become part of its own tree. */
    for (vyn_properties_t *ancestor = props; ancestor; ancestor = vyn_properties_get_parent(ancestor)) {
        // Walks from props up through the owning groups. For example, making A's own top list the
        // content of a group inside A meets A on the way up.
        if (ancestor == group) {
            blog(LOG_WARNING, "%s: group '%s' would contain itself", __func__, name ? name : "");
            return nullptr;
        }
    }
    // Every name in the incoming content must be new to the whole target tree, so names stay
    // unique after the merge.
    if (props && names_clash(topmost(props), group)) {
        blog(LOG_WARNING, "%s: a property of group '%s' clashes with an existing name", __func__, name ? name : "");
        return nullptr;
    }
    // new_property checks only the target tree, so the group's own name is compared with its
    // content here.
    if (name && find_in(group, name)) {
        blog(LOG_WARNING, "%s: group '%s' holds a property of its own name", __func__, name);
        return nullptr;
    }

    vyn_property_t *p = new_property(props, __func__, name, description, VYN_PROPERTY_GROUP);
    if (p) {
        p->group_type = type;
        p->content = group;
        // From here the group property owns the list: the list is destroyed with the property, and
        // vyn_properties_destroy refuses it.
        group->group_owner = p;
    }
    return p;
}

/* ------------------------------------------------------------------------- */

void vyn_property_set_modified_callback(vyn_property_t *p, vyn_property_modified_t modified)
{
    if (!p) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "p");
        return;
    }
    // Replaces any modified2 callback and its private pointer.
    p->modified = modified;
    p->modified2 = nullptr;
    p->modified_priv = nullptr;
}

void vyn_property_set_modified_callback2(vyn_property_t *p, vyn_property_modified2_t modified, void *priv)
{
    if (!p) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "p");
        return;
    }
    p->modified = nullptr;
    p->modified2 = modified;
    p->modified_priv = priv;
}

// Returns the callback's answer, or false when the property has no callback.
bool vyn_property_modified(vyn_property_t *p, vyn_data_t *settings)
{
    if (!p) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "p");
        return false;
    }
    vyn_properties_t *top = topmost(p->parent);
    if (p->modified2)
        return p->modified2(p->modified_priv, top, p, settings);
    if (p->modified)
        return p->modified(top, p, settings);
    return false;
}

bool vyn_property_button_clicked(vyn_property_t *p, void *obj)
{
    p = of_type(p, __func__, VYN_PROPERTY_BUTTON);
    if (!p || !p->clicked)
        return false;
    vyn_properties_t *top = topmost(p->parent);
    // A non-null private pointer from vyn_properties_add_button2 takes precedence over obj.
    if (p->button_priv)
        return p->clicked(top, p, p->button_priv);
    /* Without a private pointer, the callback gets the object's data. */
    return p->clicked(top, p, obj ? vyn_obj_get_data(obj) : nullptr);
}

void vyn_property_set_visible(vyn_property_t *p, bool visible)
{
    if (!p) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "p");
        return;
    }
    p->visible = visible;
}

void vyn_property_set_enabled(vyn_property_t *p, bool enabled)
{
    if (!p) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "p");
        return;
    }
    p->enabled = enabled;
}

void vyn_property_set_description(vyn_property_t *p, const char *description)
{
    if (!p) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "p");
        return;
    }
    // A null description makes vyn_property_description return null again, not an empty string.
    p->has_desc = description != nullptr;
    p->desc = description ? description : "";
}

void vyn_property_set_long_description(vyn_property_t *p, const char *long_description)
{
    if (!p) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "p");
        return;
    }
    p->has_long_desc = long_description != nullptr;
    p->long_desc = long_description ? long_description : "";
}

const char *vyn_property_name(vyn_property_t *p)
{
    return p ? p->name.c_str() : nullptr;
}

const char *vyn_property_description(vyn_property_t *p)
{
    return p ? opt_str(p->desc, p->has_desc) : nullptr;
}

const char *vyn_property_long_description(vyn_property_t *p)
{
    return p ? opt_str(p->long_desc, p->has_long_desc) : nullptr;
}

enum vyn_property_type vyn_property_get_type(vyn_property_t *p)
{
    return p ? p->type : VYN_PROPERTY_INVALID;
}

bool vyn_property_enabled(vyn_property_t *p)
{
    // A null property answers false for both enabled and visible.
    return p ? p->enabled : false;
}

bool vyn_property_visible(vyn_property_t *p)
{
    return p ? p->visible : false;
}

// Advances *p to its sibling in the same list and returns whether one exists. It does not descend
// into group content.
bool vyn_property_next(vyn_property_t **p)
{
    if (!p || !*p)
        return false;
    *p = (*p)->next;
    return *p != nullptr;
}

/* ------------------------------------------------------------------------- */

int vyn_property_int_min(vyn_property_t *p)
{
    // Each int getter answers 0 (or the scroller type) when p is not an int property.
    p = of_type(p, __func__, VYN_PROPERTY_INT);
    return p ? p->int_min : 0;
}

int vyn_property_int_max(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_INT);
    return p ? p->int_max : 0;
}

int vyn_property_int_step(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_INT);
    return p ? p->int_step : 0;
}

enum vyn_number_type vyn_property_int_type(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_INT);
    return p ? p->number_type : VYN_NUMBER_SCROLLER;
}

const char *vyn_property_int_suffix(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_INT);
    // An int property without a suffix answers "", not null; null means p is not an int property.
    return p ? p->suffix.c_str() : nullptr;
}

// The number_type chosen at creation is kept.
void vyn_property_int_set_limits(vyn_property_t *p, int min, int max, int step)
{
    p = of_type(p, __func__, VYN_PROPERTY_INT);
    if (p) {
        p->int_min = min;
        p->int_max = max;
        p->int_step = step;
    }
}

void vyn_property_int_set_suffix(vyn_property_t *p, const char *suffix)
{
    p = of_type(p, __func__, VYN_PROPERTY_INT);
    if (p)
        p->suffix = suffix ? suffix : "";
}

double vyn_property_float_min(vyn_property_t *p)
{
    // The float getters mirror the int ones and answer 0.0 on a wrong kind.
    p = of_type(p, __func__, VYN_PROPERTY_FLOAT);
    return p ? p->float_min : 0.0;
}

double vyn_property_float_max(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_FLOAT);
    return p ? p->float_max : 0.0;
}

double vyn_property_float_step(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_FLOAT);
    return p ? p->float_step : 0.0;
}

enum vyn_number_type vyn_property_float_type(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_FLOAT);
    return p ? p->number_type : VYN_NUMBER_SCROLLER;
}

const char *vyn_property_float_suffix(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_FLOAT);
    return p ? p->suffix.c_str() : nullptr;
}

void vyn_property_float_set_limits(vyn_property_t *p, double min, double max, double step)
{
    p = of_type(p, __func__, VYN_PROPERTY_FLOAT);
    if (p) {
        p->float_min = min;
        p->float_max = max;
        p->float_step = step;
    }
}

void vyn_property_float_set_suffix(vyn_property_t *p, const char *suffix)
{
    p = of_type(p, __func__, VYN_PROPERTY_FLOAT);
    if (p)
        p->suffix = suffix ? suffix : "";
}

enum vyn_text_type vyn_property_text_type(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_TEXT);
    return p ? p->text_type : VYN_TEXT_DEFAULT;
}

bool vyn_property_text_monospace(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_TEXT);
    return p ? p->monospace : false;
}

enum vyn_text_info_type vyn_property_text_info_type(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_TEXT);
    return p ? p->info_type : VYN_TEXT_INFO_NORMAL;
}

bool vyn_property_text_info_word_wrap(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_TEXT);
    // A text property starts with word_wrap true, so false here means either it was turned off or
    // p is not a text property.
    return p ? p->word_wrap : false;
}

void vyn_property_text_set_monospace(vyn_property_t *p, bool monospace)
{
    p = of_type(p, __func__, VYN_PROPERTY_TEXT);
    if (p)
        p->monospace = monospace;
}

void vyn_property_text_set_info_type(vyn_property_t *p, enum vyn_text_info_type type)
{
    p = of_type(p, __func__, VYN_PROPERTY_TEXT);
    if (p)
        p->info_type = type;
}

void vyn_property_text_set_info_word_wrap(vyn_property_t *p, bool word_wrap)
{
    p = of_type(p, __func__, VYN_PROPERTY_TEXT);
    if (p)
        p->word_wrap = word_wrap;
}

enum vyn_path_type vyn_property_path_type(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_PATH);
    // A non-path property reads as VYN_PATH_FILE, the same value a new path property starts with.
    return p ? p->path_type : VYN_PATH_FILE;
}

const char *vyn_property_path_filter(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_PATH);
    return p ? p->filter.c_str() : nullptr;
}

const char *vyn_property_path_default_path(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_PATH);
    return p ? p->default_path.c_str() : nullptr;
}

/* ------------------------------------------------------------------------- */

enum vyn_combo_type vyn_property_list_type(vyn_property_t *p)
{
    p = of_list(p, __func__);
    // A list reports VYN_COMBO_TYPE_INVALID or VYN_COMBO_FORMAT_INVALID here only when p is not a
    // list.
    return p ? p->combo_type : VYN_COMBO_TYPE_INVALID;
}

enum vyn_combo_format vyn_property_list_format(vyn_property_t *p)
{
    p = of_list(p, __func__);
    return p ? p->combo_format : VYN_COMBO_FORMAT_INVALID;
}

size_t vyn_property_list_add_string(vyn_property_t *p, const char *name, const char *val)
{
    // Aggregate order fills name first and then str.
    ListItem item{name ? name : "", val ? val : ""};
    // Returns the new index, or (size_t)-1 when p is not a string list.
    return list_insert(p, __func__, (size_t)-1, VYN_COMBO_FORMAT_STRING, std::move(item));
}

size_t vyn_property_list_add_int(vyn_property_t *p, const char *name, long long val)
{
    ListItem item;
    item.name = name ? name : "";
    item.i = val;
    // Int lists only; a string or float list refuses the item.
    return list_insert(p, __func__, (size_t)-1, VYN_COMBO_FORMAT_INT, std::move(item));
}

size_t vyn_property_list_add_float(vyn_property_t *p, const char *name, double val)
{
    ListItem item;
    item.name = name ? name : "";
    item.d = val;
    return list_insert(p, __func__, (size_t)-1, VYN_COMBO_FORMAT_FLOAT, std::move(item));
}

void vyn_property_list_insert_string(vyn_property_t *p, size_t idx, const char *name, const char *val)
{
    ListItem item{name ? name : "", val ? val : ""};
    // A refusal has no visible result here, because the index from list_insert is dropped.
    list_insert(p, __func__, idx, VYN_COMBO_FORMAT_STRING, std::move(item));
}

void vyn_property_list_insert_int(vyn_property_t *p, size_t idx, const char *name, long long val)
{
    ListItem item;
    item.name = name ? name : "";
    item.i = val;
    list_insert(p, __func__, idx, VYN_COMBO_FORMAT_INT, std::move(item));
}

void vyn_property_list_insert_float(vyn_property_t *p, size_t idx, const char *name, double val)
{
    ListItem item;
    item.name = name ? name : "";
    item.d = val;
    list_insert(p, __func__, idx, VYN_COMBO_FORMAT_FLOAT, std::move(item));
}

void vyn_property_list_item_disable(vyn_property_t *p, size_t idx, bool disabled)
{
    p = of_list(p, __func__);
    // Out-of-range indices are ignored.
    if (p && idx < p->items.size())
        p->items[idx].disabled = disabled;
}

// Later entries move down one index.
void vyn_property_list_item_remove(vyn_property_t *p, size_t idx)
{
    p = of_list(p, __func__);
    if (p && idx < p->items.size())
        p->items.erase(p->items.begin() + (ptrdiff_t)idx);
}

void vyn_property_list_clear(vyn_property_t *p)
{
    // Removes the entries but keeps the list's type and format.
    p = of_list(p, __func__);
    if (p)
        p->items.clear();
}

size_t vyn_property_list_item_count(vyn_property_t *p)
{
    p = of_list(p, __func__);
    return p ? p->items.size() : 0;
}

bool vyn_property_list_item_disabled(vyn_property_t *p, size_t idx)
{
    const ListItem *item = list_item(p, __func__, idx);
    return item ? item->disabled : false;
}

const char *vyn_property_list_item_name(vyn_property_t *p, size_t idx)
{
    const ListItem *item = list_item(p, __func__, idx);
    return item ? item->name.c_str() : nullptr;
}

const char *vyn_property_list_item_string(vyn_property_t *p, size_t idx)
{
    const ListItem *item = list_item(p, __func__, idx);
    // The name is readable for every format, but the string only for a string list; other lists
    // answer null.
    return item && p->combo_format == VYN_COMBO_FORMAT_STRING ? item->str.c_str() : nullptr;
}

long long vyn_property_list_item_int(vyn_property_t *p, size_t idx)
{
    const ListItem *item = list_item(p, __func__, idx);
    // 0 comes back both for a non-int list and for an item whose value really is 0.
    return item && p->combo_format == VYN_COMBO_FORMAT_INT ? item->i : 0;
}

double vyn_property_list_item_float(vyn_property_t *p, size_t idx)
{
    const ListItem *item = list_item(p, __func__, idx);
    return item && p->combo_format == VYN_COMBO_FORMAT_FLOAT ? item->d : 0.0;
}

/* ------------------------------------------------------------------------- */

enum vyn_button_type vyn_property_button_type(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_BUTTON);
    return p ? p->button_type : VYN_BUTTON_DEFAULT;
}

const char *vyn_property_button_url(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_BUTTON);
    return p ? p->url.c_str() : nullptr;
}

void vyn_property_button_set_type(vyn_property_t *p, enum vyn_button_type type)
{
    p = of_type(p, __func__, VYN_PROPERTY_BUTTON);
    if (p)
        p->button_type = type;
}

void vyn_property_button_set_url(vyn_property_t *p, const char *url)
{
    p = of_type(p, __func__, VYN_PROPERTY_BUTTON);
    if (p)
        p->url = url ? url : "";
}

// Appends and returns the new index, or (size_t)-1 when p is not a button group.
size_t vyn_property_button_group_add_item(vyn_property_t *p, const char *name, const char *val)
{
    p = of_type(p, __func__, VYN_PROPERTY_BUTTON_GROUP);
    if (!p)
        return (size_t)-1;
    // Button group items are never checked against combo_format; each one stores a string.
    p->items.push_back(ListItem{name ? name : "", val ? val : ""});
    return p->items.size() - 1;
}

size_t vyn_property_button_group_item_count(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_BUTTON_GROUP);
    return p ? p->items.size() : 0;
}

const char *vyn_property_button_group_item_name(vyn_property_t *p, size_t idx)
{
    p = of_type(p, __func__, VYN_PROPERTY_BUTTON_GROUP);
    // Null for a wrong kind or for an index past the end.
    return p && idx < p->items.size() ? p->items[idx].name.c_str() : nullptr;
}

const char *vyn_property_button_group_item_string(vyn_property_t *p, size_t idx)
{
    p = of_type(p, __func__, VYN_PROPERTY_BUTTON_GROUP);
    return p && idx < p->items.size() ? p->items[idx].str.c_str() : nullptr;
}

enum vyn_editable_list_type vyn_property_editable_list_type(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_EDITABLE_LIST);
    // A property that is not an editable list reads as the strings type.
    return p ? p->editable_list_type : VYN_EDITABLE_LIST_TYPE_STRINGS;
}

const char *vyn_property_editable_list_filter(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_EDITABLE_LIST);
    return p ? p->filter.c_str() : nullptr;
}

const char *vyn_property_editable_list_default_path(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_EDITABLE_LIST);
    return p ? p->default_path.c_str() : nullptr;
}

/* ------------------------------------------------------------------------- */

void vyn_property_frame_rate_clear(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_FRAME_RATE);
    if (p) {
        p->fps_options.clear();
        p->fps_ranges.clear();
    }
}

size_t vyn_property_frame_rate_option_add(vyn_property_t *p, const char *name, const char *description)
{
    p = of_type(p, __func__, VYN_PROPERTY_FRAME_RATE);
    // An option needs a name; a null description is stored as "".
    if (!p || !name)
        return (size_t)-1;
    p->fps_options.push_back(FrameRateOption{name, description ? description : ""});
    return p->fps_options.size() - 1;
}

size_t vyn_property_frame_rate_fps_range_add(vyn_property_t *p, struct media_frames_per_second min,
                                             struct media_frames_per_second max)
{
    p = of_type(p, __func__, VYN_PROPERTY_FRAME_RATE);
    if (!p)
        return (size_t)-1;
    // Ranges are kept in the order added, and the returned index addresses them in
    // vyn_property_frame_rate_fps_range_min and _max.
    p->fps_ranges.push_back(FrameRateRange{min, max});
    return p->fps_ranges.size() - 1;
}

size_t vyn_property_frame_rate_options_count(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_FRAME_RATE);
    return p ? p->fps_options.size() : 0;
}

const char *vyn_property_frame_rate_option_name(vyn_property_t *p, size_t idx)
{
    p = of_type(p, __func__, VYN_PROPERTY_FRAME_RATE);
    return p && idx < p->fps_options.size() ? p->fps_options[idx].name.c_str() : nullptr;
}

const char *vyn_property_frame_rate_option_description(vyn_property_t *p, size_t idx)
{
    p = of_type(p, __func__, VYN_PROPERTY_FRAME_RATE);
    return p && idx < p->fps_options.size() ? p->fps_options[idx].description.c_str() : nullptr;
}

size_t vyn_property_frame_rate_fps_ranges_count(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_FRAME_RATE);
    return p ? p->fps_ranges.size() : 0;
}

struct media_frames_per_second vyn_property_frame_rate_fps_range_min(vyn_property_t *p, size_t idx)
{
    p = of_type(p, __func__, VYN_PROPERTY_FRAME_RATE);
    // An index past the end, or a property that is not a frame rate, gives {0, 0}.
    if (!p || idx >= p->fps_ranges.size())
        return media_frames_per_second{0, 0};
    return p->fps_ranges[idx].min;
}

struct media_frames_per_second vyn_property_frame_rate_fps_range_max(vyn_property_t *p, size_t idx)
{
    p = of_type(p, __func__, VYN_PROPERTY_FRAME_RATE);
    if (!p || idx >= p->fps_ranges.size())
        return media_frames_per_second{0, 0};
    return p->fps_ranges[idx].max;
}

enum vyn_group_type vyn_property_group_type(vyn_property_t *p)
{
    p = of_type(p, __func__, VYN_PROPERTY_GROUP);
    // VYN_GROUP_INVALID comes back only for non-group properties, since add_group accepts only the
    // normal and checkable types.
    return p ? p->group_type : VYN_GROUP_INVALID;
}

vyn_properties_t *vyn_property_group_content(vyn_property_t *p)
{
    // Borrowed: the list stays owned by the group property.
    p = of_type(p, __func__, VYN_PROPERTY_GROUP);
    return p ? p->content : nullptr;
}
