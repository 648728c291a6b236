// Transitions attached to other things than the program switch: a scene's own
// override transition, and the show and hide transitions of scene items, with
// copy, paste and undo.

#include "main-window/window_basic_main.hpp"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QWidgetAction>

#include <cstring>
#include <functional>

#include "canvas/scene_tree_walk.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{

// Used when the scene's private settings have no "transition_duration" yet. It becomes that key's
// default in CreatePerSceneTransitionMenu, so a missing value reads as 300 rather than 0.
constexpr int DefaultOverrideDuration = 300;

// The box is parented to the menu, so it is deleted with the menu. The range is 50 to 20000 ms in
// steps of 50. The value is set after the range, so QSpinBox clamps it: a stored 20 shows as 50.
QSpinBox *DurationSpinBox(QMenu *menu, int value)
{
    auto *duration = new QSpinBox(menu);
    duration->setMinimum(50);
    duration->setSuffix(" ms");
    duration->setMaximum(20000);
    duration->setSingleStep(50);
    duration->setValue(value);
    return duration;
}

// Wraps the widget in a QWidgetAction owned by the menu, so the widget appears as a row of the
// menu rather than as a separate window.
void AddWidgetEntry(QMenu *menu, QWidget *widget)
{
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(widget);
    menu->addAction(action);
}

// The selected items of the edited scene, in the source list's order (a
// group's members follow the group).
std::vector<VYNSceneItem> SelectedItems(VYNBasic *window)
{
    // Returns an empty list when no scene is being edited, so callers can loop without a check.
    VYNScene scene = window->GetCurrentScene();
    return scene ? SelectedTreeItems(scene, false) : std::vector<VYNSceneItem>();
}

// Returns the first selected item in list order, or an empty VYNSceneItem when nothing is
// selected. Every menu slot below calls this again when it fires, so it acts on the selection at
// that moment.
VYNSceneItem TopSelectedItem(VYNBasic *window)
{
    std::vector<VYNSceneItem> items = SelectedItems(window);
    return items.empty() ? VYNSceneItem() : items.front();
}

// Gives the translation key used both for the menu title and for the name of a newly created
// transition.
const char *DirectionKey(bool visible)
{
    return visible ? "ShowTransition" : "HideTransition";
}

// Puts a saved state back into the item of that id in the scene of that
// name; nothing when either is gone.
void LoadItemTransition(const std::string &sceneName, int64_t id, bool visible, const std::string &state)
{
    // Looks the item up by scene name and id instead of holding a pointer, so an undo step whose
    // scene or item has since been deleted does nothing. A scene source that is a group is
    // resolved with vyn_group_from_source.
    VYNSourceAutoRelease source = vyn_get_source_by_name(sceneName.c_str());
    vyn_scene_t *scene = source ? vyn_scene_from_source(source) : nullptr;
    if (!scene && source)
        scene = vyn_group_from_source(source);
    vyn_sceneitem_t *item = scene ? vyn_scene_find_sceneitem_by_id(scene, id) : nullptr;
    if (!item)
        return;
    // Turns the JSON text kept in the undo step back into data for vyn_sceneitem_transition_load.
    VYNDataAutoRelease data = vyn_data_create_from_json(state.c_str());
    vyn_sceneitem_transition_load(item, data, visible);
}

// Changes one direction of an item's transitions and records the undo step
// when the saved state differs afterwards.
void ChangeItemTransition(undo_stack &undo, vyn_sceneitem_t *item, bool visible, const std::function<void()> &change)
{
    // The scene name and item id are taken before the change, because the undo closures find the
    // item through them later.
    vyn_source_t *sceneSource = vyn_scene_get_source(vyn_sceneitem_get_scene(item));
    std::string sceneName = vyn_source_get_name(sceneSource);
    int64_t id = vyn_sceneitem_get_id(item);

    // The state before the change is kept as JSON text, so the before and after states can be
    // compared as plain strings.
    VYNDataAutoRelease before = vyn_sceneitem_transition_save(item, visible);
    std::string undoData = vyn_data_get_json(before);

    change();

    VYNDataAutoRelease after = vyn_sceneitem_transition_save(item, visible);
    std::string redoData = vyn_data_get_json(after);
    // An unchanged state records no undo step. Picking the type the item already has is one such
    // case.
    if (undoData == redoData)
        return;

    // One restore closure serves both undo and redo. Each direction is paired with its own saved
    // text: the state before the change or the state after it.
    auto restore = [sceneName, id, visible](const std::string &state) {
        LoadItemTransition(sceneName, id, visible, state);
    };
    // The step's label inserts the source's name into the translated text for the direction.
    QString name = QString::fromUtf8(vyn_source_get_name(vyn_sceneitem_get_source(item)));
    undo.add_action(QTStr(visible ? "Undo.ShowTransition" : "Undo.HideTransition").arg(name), restore, restore,
                    undoData, redoData, false);
}

} // namespace

// The menu reflects the edited scene's override: the private setting "transition" holds a
// transition's name, and "transition_duration" holds the override's length. Every slot fetches the
// current scene again when it fires, and writes to the settings directly, with no undo step.
QMenu *VYNBasic::CreatePerSceneTransitionMenu()
{
    VYNSource scene = GetCurrentSceneSource();
    VYNDataAutoRelease data = scene ? vyn_source_get_private_settings(scene) : nullptr;
    std::string current;
    int duration = DefaultOverrideDuration;
    if (data) {
        // Without this default, a scene that never had an override would show a duration of 0. The
        // spin box would then clamp it to 50.
        vyn_data_set_default_int(data, "transition_duration", DefaultOverrideDuration);
        current = vyn_data_get_string(data, "transition");
        duration = int(vyn_data_get_int(data, "transition_duration"));
    }

    // The menu has no parent, so the caller owns it and must delete it.
    auto *menu = new QMenu(QTStr("TransitionOverride"));
    QSpinBox *durationBox = DurationSpinBox(menu, duration);
    connect(durationBox, &QSpinBox::valueChanged, this, [this](int value) {
        VYNSource edited = GetCurrentSceneSource();
        if (!edited)
            return;
        VYNDataAutoRelease settings = vyn_source_get_private_settings(edited);
        vyn_data_set_int(settings, "transition_duration", value);
    });

    // Each entry stores the row it stands for in the transitions combo box; the None entry uses
    // -1. When an entry fires, that row is read again, so the row's source at that moment is the
    // one used.
    auto addEntry = [&](const QString &text, int index, bool checked) {
        QAction *action = menu->addAction(text);
        action->setProperty("transition_index", index);
        action->setCheckable(true);
        action->setChecked(checked);
        connect(action, &QAction::triggered, this, [this, index]() {
            VYNSource edited = GetCurrentSceneSource();
            if (!edited)
                return;
            std::string name;
            // For None, the empty name is written, which removes the override. A row that no
            // longer holds a source leaves the setting unchanged.
            if (index != -1) {
                VYNSource transition = ui->transitions->itemData(index).value<VYNSource>();
                if (!transition)
                    return;
                name = vyn_source_get_name(transition);
            }
            VYNDataAutoRelease settings = vyn_source_get_private_settings(edited);
            vyn_data_set_string(settings, "transition", name.c_str());
        });
    };

    // None is checked when no override name is stored.
    addEntry(QTStr("None"), -1, current.empty());
    // Rows without a source are skipped, but the combo box index i is kept as the entry's index,
    // so the lookup in the slot points at the same row.
    for (int i = 0; i < ui->transitions->count(); i++) {
        VYNSource transition = ui->transitions->itemData(i).value<VYNSource>();
        if (!transition)
            continue;
        const char *name = vyn_source_get_name(transition);
        // Entries are matched against the setting by name. If several transitions share that name,
        // each of them is checked.
        addEntry(QString::fromUtf8(name), i, current == name);
    }

    menu->addSeparator();
    AddWidgetEntry(menu, durationBox);
    return menu;
}

// Builds the Show or Hide menu for the top selected item: one entry per registered transition type
// plus None, a duration box, and Properties, Copy and Paste entries. Choosing a type goes through
// ChangeVisibilityTransition, which records undo steps; the duration box does not.
QMenu *VYNBasic::CreateVisibilityTransitionMenu(bool visible)
{
    VYNSceneItem item = TopSelectedItem(this);
    vyn_source_t *transition = item ? vyn_sceneitem_get_transition(item, visible) : nullptr;
    const char *currentId = transition ? vyn_source_get_id(transition) : nullptr;
    int duration = item ? int(vyn_sceneitem_get_transition_duration(item, visible)) : 0;
    // This covers both having no selected item, which gives 0 above, and an item whose duration
    // was never set. The global transition duration is shown in either case.
    if (duration <= 0)
        duration = GetTransitionDuration();

    auto *menu = new QMenu(QTStr(DirectionKey(visible)));
    QSpinBox *durationBox = DurationSpinBox(menu, duration);
    // The duration goes to the item that is top-selected when the value changes, which may differ
    // from the item the menu was built for.
    connect(durationBox, &QSpinBox::valueChanged, this, [this, visible](int value) {
        VYNSceneItem selected = TopSelectedItem(this);
        if (selected)
            vyn_sceneitem_set_transition_duration(selected, visible, uint32_t(value));
    });

    auto addType = [&](const QString &text, const QString &id, bool checked) {
        QAction *action = menu->addAction(text);
        action->setProperty("transition_id", id);
        action->setCheckable(true);
        action->setChecked(checked);
        connect(action, &QAction::triggered, this, [this, visible, id]() { ChangeVisibilityTransition(visible, id); });
    };

    // None is checked when the item has no transition in this direction. A type entry is checked
    // when its id equals the current transition's id.
    addType(QTStr("None"), QString(), !transition);
    const char *id;
    // Enumeration ends when vyn_enum_transition_types returns false. The display name is looked up
    // from each type's id.
    for (size_t i = 0; vyn_enum_transition_types(i, &id); i++)
        addType(QString::fromUtf8(vyn_source_get_display_name(id)), QString::fromUtf8(id),
                currentId && strcmp(currentId, id) == 0);

    menu->addSeparator();
    AddWidgetEntry(menu, durationBox);

    // Properties is offered only for an existing transition that has settings to show.
    if (transition && vyn_source_configurable(transition)) {
        menu->addSeparator();
        QAction *properties = menu->addAction(QTStr("Properties"));
        connect(properties, &QAction::triggered, this,
                visible ? &VYNBasic::on_actionShowTransitionProperties_triggered
                        : &VYNBasic::on_actionHideTransitionProperties_triggered);
    }

    menu->addSeparator();
    // Copy is enabled only when the item has a transition. It keeps only a weak reference, so the
    // copied transition is not kept alive by the clipboard.
    QAction *copy = menu->addAction(QTStr("Copy"));
    copy->setEnabled(transition != nullptr);
    connect(copy, &QAction::triggered, this, [this, visible]() {
        VYNSceneItem selected = TopSelectedItem(this);
        vyn_source_t *copied = selected ? vyn_sceneitem_get_transition(selected, visible) : nullptr;
        if (copied)
            copiedShowHideTransition = VYNGetWeakRef(copied);
    });

    QAction *paste = menu->addAction(QTStr("Paste"));
    // Paste is enabled only while the copied transition still exists.
    paste->setEnabled(bool(VYNGetStrongRef(copiedShowHideTransition)));
    connect(paste, &QAction::triggered, this, [this, visible]() {
        VYNSource copied = VYNGetStrongRef(copiedShowHideTransition);
        if (!copied)
            return;
        // Each selected item gets its own duplicate and its own undo step.
        for (const VYNSceneItem &selected : SelectedItems(this))
            PasteShowHideTransition(selected, visible, copied);
    });

    return menu;
}

// An empty id removes the transition. Picking the item's current type keeps that transition and
// its settings unchanged. Any other type creates a private source named from the item's source and
// the direction, for example "Camera " followed by the translated direction text.
void VYNBasic::ChangeVisibilityTransition(bool visible, const QString &transitionId)
{
    VYNSceneItem item = TopSelectedItem(this);
    if (!item)
        return;

    std::string id = transitionId.toStdString();
    ChangeItemTransition(undo_s, item, visible, [&]() {
        if (id.empty()) {
            vyn_sceneitem_set_transition(item, visible, nullptr);
            return;
        }

        vyn_source_t *current = vyn_sceneitem_get_transition(item, visible);
        if (current && id == vyn_source_get_id(current))
            return;

        QString name =
            QString::fromUtf8(vyn_source_get_name(vyn_sceneitem_get_source(item))) + " " + QTStr(DirectionKey(visible));
        // The local reference is released when the lambda returns, after the item has been given
        // the new transition.
        VYNSourceAutoRelease created = vyn_source_create_private(id.c_str(), name.toUtf8().constData(), nullptr);
        vyn_sceneitem_set_transition(item, visible, created);
        // A new transition starts with the global duration only when the item has none of its own.
        // A duration set earlier is kept.
        if (vyn_sceneitem_get_transition_duration(item, visible) == 0)
            vyn_sceneitem_set_transition_duration(item, visible, uint32_t(GetTransitionDuration()));
    });

    // The new or the kept transition is set up in its properties window.
    if (id.empty())
        return;
    // The transition is read again after the change. A removed transition, or one with nothing to
    // configure, opens no window.
    vyn_source_t *transition = vyn_sceneitem_get_transition(item, visible);
    if (transition && vyn_source_configurable(transition))
        CreatePropertiesWindow(transition);
}

void VYNBasic::on_actionShowTransitionProperties_triggered()
{
    OpenItemTransitionProperties(true);
}

void VYNBasic::on_actionHideTransitionProperties_triggered()
{
    OpenItemTransitionProperties(false);
}

// Does nothing when nothing is selected or the item has no transition in that direction.
void VYNBasic::OpenItemTransitionProperties(bool visible)
{
    VYNSceneItem item = TopSelectedItem(this);
    vyn_source_t *transition = item ? vyn_sceneitem_get_transition(item, visible) : nullptr;
    if (transition)
        CreatePropertiesWindow(transition);
}

// The duplicate is made inside the change, so its creation is covered by the undo step. Each item
// gets a copy of its own rather than sharing the copied source.
void VYNBasic::PasteShowHideTransition(vyn_sceneitem_t *item, bool visible, vyn_source_t *transition)
{
    ChangeItemTransition(undo_s, item, visible, [&]() {
        VYNSourceAutoRelease duplicate = vyn_source_duplicate(transition, vyn_source_get_name(transition), true);
        vyn_sceneitem_set_transition(item, visible, duplicate);
    });
}
