// The transitions dock: the list of transitions that scenes switch with, the
// one of them on the program channel, the duration, and the list's share of
// the scene collection.

#include "main-window/window_basic_main.hpp"

#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <cstring>
#include <string>

#include "main-window/vyn_studio_api.hpp"
#include "scene-editing/name_dialog.hpp"
#include "scene-editing/scene_tree.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{

// Engine threads: only post to the GUI thread.
void TransitionVideoStopped(void *data, calldata_t *)
{
    // Both handlers are called on engine threads. A queued invokeMethod only posts the slot call,
    // by name, to the thread that owns the window, so the slot must be known to Qt's meta-object
    // system.
    QMetaObject::invokeMethod(static_cast<VYNBasic *>(data), "TransitionStopped", Qt::QueuedConnection);
}

void TransitionFullStop(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<VYNBasic *>(data), "TransitionFullyStopped", Qt::QueuedConnection);
}

// An item whose data holds no VYNSource yields an empty one.
VYNSource ItemTransition(QComboBox *list, int index)
{
    return list->itemData(index).value<VYNSource>();
}

// Matches by source pointer, and returns -1 when the list lacks the transition.
int FindTransitionIndex(QComboBox *list, vyn_source_t *transition)
{
    for (int i = 0; i < list->count(); i++) {
        if (ItemTransition(list, i) == transition)
            return i;
    }
    return -1;
}

// An exact, case-sensitive match against each item's source name.
bool NameInList(QComboBox *list, const std::string &name)
{
    for (int i = 0; i < list->count(); i++) {
        VYNSource transition = ItemTransition(list, i);
        const char *itemName = vyn_source_get_name(transition);
        if (itemName && name == itemName)
            return true;
    }
    return false;
}

// The name itself when the list does not hold it yet, else the name followed
// by " (2)", " (3)" and so on.
std::string FreeTransitionName(QComboBox *list, const char *name)
{
    QString base = QString::fromUtf8(name ? name : "");
    std::string candidate = base.toStdString();
    // Each try is built from the base name, not from the last candidate. With "Fade" and "Fade
    // (2)" in the list, "Fade" is taken, n = 2 gives the taken "Fade (2)", and n = 3 gives "Fade
    // (3)", which is returned. A null name is treated as an empty string.
    for (int n = 2; NameInList(list, candidate); n++)
        candidate = QString("%1 (%2)").arg(base, QString::number(n)).toStdString();
    return candidate;
}

// Marks the transitions every collection gets anew, which it does not save.
constexpr int DefaultTransitionRole = Qt::UserRole + 1;

void AddListItem(QComboBox *list, vyn_source_t *transition, bool isDefault = false)
{
    list->addItem(QString::fromUtf8(vyn_source_get_name(transition)), QVariant::fromValue(VYNSource(transition)));
    // The flag goes on the item just appended, which is the list's last.
    list->setItemData(list->count() - 1, isDefault, DefaultTransitionRole);
}

bool IsDefaultTransition(QComboBox *list, vyn_source_t *transition)
{
    int index = FindTransitionIndex(list, transition);
    // A transition not in the list counts as not default.
    return index != -1 && list->itemData(index, DefaultTransitionRole).toBool();
}

} // namespace

void VYNBasic::FireFrontendEvent(enum vyn_frontend_event event)
{
    // Events are dropped while no api is set.
    if (api)
        api->on_event(event);
}

// Each transition needs both connections. "transition_video_stop" re-enables the controls through
// TransitionStopped, and "transition_stop" undoes overrides through TransitionFullyStopped. The
// connections are kept in transitionSignals.
void VYNBasic::InitTransition(vyn_source_t *transition)
{
    signal_handler_t *handler = vyn_source_get_signal_handler(transition);
    transitionSignals.emplace_back(handler, "transition_video_stop", TransitionVideoStopped, this);
    transitionSignals.emplace_back(handler, "transition_stop", TransitionFullStop, this);
}

void VYNBasic::InitDefaultTransitions()
{
    std::vector<VYNSource> created;
    const char *id;

    // Only types without properties are created here. Types with properties are offered by
    // on_transitionAdd_clicked instead, so the two sets never overlap.
    for (size_t i = 0; vyn_enum_transition_types(i, &id); i++) {
        if (vyn_is_source_configurable(id))
            continue;

        const char *name = vyn_source_get_display_name(id);
        // Each default is named after its type's display name and created with no settings.
        VYNSourceAutoRelease transition = vyn_source_create_private(id, name, nullptr);
        if (!transition)
            continue;
        InitTransition(transition);
        // `created` holds each new transition past the auto-release at the end of the iteration,
        // until it is added to the list below.
        created.emplace_back(transition.Get());

        // The fade and cut transitions are also kept in their own fields, besides the list.
        if (strcmp(id, "fade_transition") == 0)
            fadeTransition = transition;
        else if (strcmp(id, "cut_transition") == 0)
            cutTransition = transition;
    }

    // Marking them default makes SaveTransitions skip them and on_transitionRemove_clicked refuse
    // to remove them.
    for (const VYNSource &transition : created)
        AddListItem(ui->transitions, transition, true);
}

VYNSource VYNBasic::GetCurrentTransition()
{
    // Empty when the list has no current item.
    return ui->transitions->currentData().value<VYNSource>();
}

// Returns the first item with exactly this name, as a pointer borrowed from the list item. A null
// or unknown name gives null.
vyn_source_t *VYNBasic::FindTransition(const char *name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < ui->transitions->count(); i++) {
        VYNSource transition = ItemTransition(ui->transitions, i);
        const char *itemName = vyn_source_get_name(transition);
        if (itemName && strcmp(itemName, name) == 0)
            return transition;
    }
    return nullptr;
}

// Switches the output the same way OverrideTransition does, and also brings the list to the new
// transition and updates the dock's controls.
void VYNBasic::SetTransition(VYNSource transition)
{
    VYNSourceAutoRelease oldTransition = vyn_get_output_source(0);

    if (oldTransition && transition) {
        vyn_transition_swap_begin(transition, oldTransition);
        if (transition != GetCurrentTransition()) {
            int index = FindTransitionIndex(ui->transitions, transition);
            // Signals are blocked so the index change does not call back into
            // on_transitions_currentIndexChanged, and through it into this method.
            QSignalBlocker blocker(ui->transitions);
            ui->transitions->setCurrentIndex(index);
        }
        vyn_set_output_source(0, transition);
        vyn_transition_swap_end(transition, oldTransition);
    } else {
        // When there is no transition on the output yet, or the new one is null, the output is set
        // without a swap.
        vyn_set_output_source(0, transition);
    }

    // A fixed transition has no duration to set, so the duration controls are hidden.
    bool fixed = transition && vyn_transition_fixed(transition);
    ui->transitionDurationLabel->setVisible(!fixed);
    ui->transitionDuration->setVisible(!fixed);

    // Every transition of the collection may go (the defaults come with
    // every collection); only those with properties have any to show.
    bool configurable = transition && vyn_source_configurable(transition);
    ui->transitionRemove->setEnabled(transition && !IsDefaultTransition(ui->transitions, transition));
    ui->transitionProps->setEnabled(configurable);

    FireFrontendEvent(VYN_FE_TRANSITION_CHANGED);
}

void VYNBasic::on_transitions_currentIndexChanged(int)
{
    // The index is not used; the current item's data gives the transition.
    SetTransition(GetCurrentTransition());
}

void VYNBasic::on_transitionAdd_clicked()
{
    QMenu menu(this);
    const char *id;

    for (size_t i = 0; vyn_enum_transition_types(i, &id); i++) {
        // Only types with properties are offered, since the types without properties already exist
        // as defaults.
        if (!vyn_is_source_configurable(id))
            continue;
        QAction *action = menu.addAction(QString::fromUtf8(vyn_source_get_display_name(id)));
        // AddTransition reads the type id back from this property through sender().
        action->setProperty("id", QString::fromUtf8(id));
        connect(action, &QAction::triggered, this, &VYNBasic::AddTransition);
    }

    // An empty menu is not shown.
    if (!menu.actions().isEmpty())
        menu.exec(QCursor::pos());
}

// Asks again after each empty or already-used name, until the user gives a free one (returns true)
// or cancels (returns false). The answer is written to `name`.
bool VYNBasic::AskForTransitionName(std::string &name, const std::string &initial)
{
    for (;;) {
        if (!NameDialog::AskForName(this, QTStr("TransitionNameDlg.Title"), QTStr("TransitionNameDlg.Text"), name,
                                    QString::fromStdString(initial), 170))
            return false;

        if (name.empty()) {
            VYNMessageBox::warning(this, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
            continue;
        }
        if (NameInList(ui->transitions, name)) {
            VYNMessageBox::warning(this, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
            continue;
        }
        return true;
    }
}

void VYNBasic::RebuildQuickTransitionButtons()
{
    // Clears the quick transition widgets and then builds them again, so they match the list's
    // current members and names.
    ClearQuickTransitionWidgets();
    RefreshQuickTransitions();
}

void VYNBasic::AddTransition()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    std::string id = action->property("id").toString().toStdString();
    if (id.empty())
        return;

    // The dialog starts with a name not yet in the list, for example "Fade (2)" when "Fade" is
    // taken.
    std::string candidate = FreeTransitionName(ui->transitions, vyn_source_get_display_name(id.c_str()));

    std::string name;
    if (!AskForTransitionName(name, candidate))
        return;

    // A new transition starts with no settings; the properties window opened below is where they
    // get set.
    VYNSourceAutoRelease transition = vyn_source_create_private(id.c_str(), name.c_str(), nullptr);
    if (!transition)
        return;

    InitTransition(transition);
    AddListItem(ui->transitions, transition);
    // Making it current fires on_transitions_currentIndexChanged, which puts it on the output
    // through SetTransition.
    ui->transitions->setCurrentIndex(ui->transitions->count() - 1);
    CreatePropertiesWindow(transition);

    FireFrontendEvent(VYN_FE_TRANSITION_LIST_CHANGED);
    RebuildQuickTransitionButtons();
}

void VYNBasic::on_transitionRemove_clicked()
{
    VYNSource transition = GetCurrentTransition();
    // Defaults come with every collection and are never removed.
    if (!transition || IsDefaultTransition(ui->transitions, transition))
        return;
    if (!QueryRemoveSource(transition))
        return;

    int index = FindTransitionIndex(ui->transitions, transition);
    if (index == -1)
        return;

    // Walks backwards so that erasing an entry does not shift entries not yet checked.
    for (int i = int(quickTransitions.size()) - 1; i >= 0; i--) {
        QuickTransition *qt = quickTransitions[size_t(i)].get();
        if (qt->source != transition.Get())
            continue;
        // deleteLater defers destroying the button to the event loop instead of deleting it at
        // once.
        if (qt->button)
            qt->button->deleteLater();
        RemoveQuickTransitionHotkey(qt);
        quickTransitions.erase(quickTransitions.begin() + i);
    }

    // Removing the current item makes another item current, and the change handler then puts that
    // one on the output.
    ui->transitions->removeItem(index);

    FireFrontendEvent(VYN_FE_TRANSITION_LIST_CHANGED);
    RebuildQuickTransitionButtons();
}

void VYNBasic::on_transitionProps_clicked()
{
    VYNSource transition = GetCurrentTransition();
    if (!transition || !vyn_source_configurable(transition))
        return;

    QMenu menu(this);
    QAction *rename = menu.addAction(QTStr("Rename"));
    // The action carries the transition, so RenameTransition renames the one chosen here even if
    // the list's selection changes meanwhile.
    rename->setProperty("transition", QVariant::fromValue(transition));
    connect(rename, &QAction::triggered, this, &VYNBasic::RenameTransition);

    QAction *properties = menu.addAction(QTStr("Properties"));
    connect(properties, &QAction::triggered, this, [this, transition]() { CreatePropertiesWindow(transition); });

    menu.exec(QCursor::pos());
}

void VYNBasic::RenameTransition()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    VYNSource transition = action->property("transition").value<VYNSource>();
    if (!transition)
        return;

    std::string name;
    // prevName is copied before renaming, so it still holds the old name when the scenes are
    // searched.
    const std::string prevName = vyn_source_get_name(transition);
    if (!AskForTransitionName(name, prevName.c_str()))
        return;

    vyn_source_set_name(transition, name.c_str());
    // A scene's transition override names its transition: it keeps it.
    struct Renamed {
        const std::string &prev, &next;
    } renamed{prevName, name};
    vyn_enum_scenes(
        [](void *data, vyn_source_t *scene) {
            auto *names = static_cast<Renamed *>(data);
            VYNDataAutoRelease settings = vyn_source_get_private_settings(scene);
            const char *chosen = vyn_data_get_string(settings, "transition");
            if (chosen && names->prev == chosen)
                vyn_data_set_string(settings, "transition", names->next.c_str());
            // Returning true moves on to the next scene.
            return true;
        },
        &renamed);
    int index = FindTransitionIndex(ui->transitions, transition);
    if (index == -1)
        return;

    // Only the displayed text changes; the item's data is the same source, which now carries the
    // new name.
    ui->transitions->setItemText(index, QString::fromStdString(name));
    FireFrontendEvent(VYN_FE_TRANSITION_LIST_CHANGED);
    RebuildQuickTransitionButtons();
}

void VYNBasic::on_transitionDuration_valueChanged(int)
{
    FireFrontendEvent(VYN_FE_TRANSITION_DURATION_CHANGED);
}

vyn_data_array_t *VYNBasic::SaveTransitions()
{
    // The array is returned without being released here, so the caller holds its reference.
    vyn_data_array_t *transitions = vyn_data_array_create();

    // The defaults come anew with every collection; every other transition
    // of the list is the collection's (one a user added, or one the file
    // held, of whatever type).
    size_t written = 0;
    for (int i = 0; i < ui->transitions->count(); i++) {
        VYNSource transition = ItemTransition(ui->transitions, i);
        // Defaults are skipped, since every collection creates them anew.
        if (!transition || ui->transitions->itemData(i, DefaultTransitionRole).toBool())
            continue;

        // At load time, each record kept for a missing type was tied to the number of list
        // transitions loaded before it. Passing the number written so far puts each record back
        // between the same neighbours. The call after the loop, passed true, comes once every list
        // transition has been written.
        keptTransitions.WriteAt(transitions, written, false);
        VYNDataAutoRelease entry = vyn_data_create();
        VYNDataAutoRelease settings = vyn_source_get_settings(transition);
        // Each record holds the name, type id and settings, which LoadTransitions reads back.
        vyn_data_set_string(entry, "name", vyn_source_get_name(transition));
        vyn_data_set_string(entry, "id", vyn_obj_get_id(transition));
        vyn_data_set_obj(entry, "settings", settings);
        vyn_data_array_push_back(transitions, entry);
        written++;
    }
    keptTransitions.WriteAt(transitions, written, true);

    return transitions;
}

namespace
{

// True only if id is one of the transition types enumerated at the moment of the call.
bool IsTransitionType(const char *id)
{
    const char *type;
    for (size_t i = 0; vyn_enum_transition_types(i, &type); i++) {
        if (strcmp(type, id) == 0)
            return true;
    }
    return false;
}

} // namespace

void VYNBasic::LoadTransitions(vyn_data_array_t *transitions, void (*callback)(void *param, vyn_source_t *transition),
                               void *param)
{
    // `loaded` counts only transitions that made it into the list; that count is the position
    // keptTransitions.Keep ties a kept record to.
    size_t count = vyn_data_array_count(transitions);
    size_t loaded = 0;

    for (size_t i = 0; i < count; i++) {
        VYNDataAutoRelease entry = vyn_data_array_item(transitions, i);
        const char *id = vyn_data_get_string(entry, "id");
        const char *saved = vyn_data_get_string(entry, "name");

        // A type this build lacks is a plug-in missing here: its record
        // waits, in its place, for the type to be installed again. A type
        // this build has that is no transition (an input, a filter) has no
        // place in the list.
        if (!vyn_source_get_display_name(id)) {
            blog(LOG_WARNING, "Transition '%s': its type '%s' is not installed; the collection keeps it as it is",
                 saved, id);
            keptTransitions.Keep(loaded, entry);
            continue;
        }
        if (!IsTransitionType(id)) {
            blog(LOG_WARNING, "Transition '%s': its type '%s' is no transition; it is left out", saved, id);
            continue;
        }

        // Every transition is found by its name (the current one, quick
        // transitions, scene overrides): a name the list already holds, or
        // none at all, gets a free one.
        std::string name = FreeTransitionName(ui->transitions, *saved ? saved : vyn_source_get_display_name(id));
        // A saved empty name falls back to the type's display name, and a taken name gets a free
        // variant: loading "Fade" into a list that already holds "Fade" gives "Fade (2)". The
        // warning is logged only when the name had to change.
        if (name != saved)
            blog(LOG_WARNING, "Transition '%s' is loaded as '%s': %s", saved, name.c_str(),
                 *saved ? "the list already holds that name" : "it has no name");

        VYNDataAutoRelease settings = vyn_data_get_obj(entry, "settings");
        // The saved settings are passed in at creation.
        VYNSourceAutoRelease transition = vyn_source_create_private(id, name.c_str(), settings);
        if (!transition)
            continue;

        InitTransition(transition);
        AddListItem(ui->transitions, transition);
        // Each loaded transition becomes current in turn, so the last one loaded ends up on the
        // output through SetTransition.
        ui->transitions->setCurrentIndex(ui->transitions->count() - 1);
        loaded++;
        // The callback receives each created transition while the auto-release still holds it.
        if (callback)
            callback(param, transition);
    }
}
