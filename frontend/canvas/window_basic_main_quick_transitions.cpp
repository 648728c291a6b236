// Quick transitions: stored pairs of a transition and a duration (or a fade
// to black) with a button in the studio options pane and a hotkey each.

#include "main-window/window_basic_main.hpp"

#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <climits>
#include <utility>
#include <vector>

#include "canvas/transition_durations.hpp"
#include "shell/menu_button.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{

// Quick transitions created with no saved or chosen duration start with this many milliseconds. It
// also seeds the duration box of the Add menu.
constexpr int DefaultQuickDuration = DefaultTransitionDurationMs;
// Where the quick-transition buttons start in the options pane: after the
// stretch, the Transition row and the quick-transition title row.
constexpr int FirstQuickButtonRow = 3;

// Runs where the window's hotkey routing delivers hotkeys; the record and its
// window outlive the registration, which ends before either goes.
void QuickTransitionHotkey(void *data, vyn_hotkey_id, vyn_hotkey_t *, bool pressed)
{
    // Only the press acts, so one keystroke fires one transition.
    if (!pressed)
        return;
    auto *qt = static_cast<QuickTransition *>(data);
    // The call is queued onto the window's thread and carries the id, not the record. If the
    // record is removed before delivery, GetQuickTransition finds nothing and
    // TriggerQuickTransition does nothing.
    QMetaObject::invokeMethod(qt->window, "TriggerQuickTransition", Qt::QueuedConnection, Q_ARG(int, qt->id));
}

QString HotkeyDescription(QuickTransition *qt)
{
    return QTStr("QuickTransitions.HotkeyName").arg(MakeQuickTransitionText(qt));
}

// The transition a menu entry names: the fade for the fade-to-black entry,
// else the list's transition at the entry's index (null when none is there).
vyn_source_t *ChosenTransition(QObject *entry, QComboBox *list, vyn_source_t *fade)
{
    // The property is read as a bool, so an entry without it counts as a plain transition entry.
    if (entry->property("fadeToBlack").toBool())
        return fade;
    // The index is resolved against the list when the entry is chosen, not when the menu was
    // built.
    VYNSource transition = list->itemData(entry->property("transition_index").toInt()).value<VYNSource>();
    return transition;
}

void DeleteQuickTransitionWidgets(QWidget *pane)
{
    QLayout *layout = pane ? pane->layout() : nullptr;
    if (!layout)
        return;
    // The loop runs backwards because deleting a widget takes it out of the layout, which shifts
    // every later index down by one.
    for (int i = layout->count() - 1; i >= 0; i--) {
        QWidget *widget = layout->itemAt(i)->widget();
        // Only widgets whose "id" property reads as nonzero are deleted, so the Transition button,
        // the labels and the T-bar stay.
        if (widget && widget->property("id").toInt() != 0)
            delete widget;
    }
}

} // namespace

// The rename signal of the record's own transition is connected from the start. The hotkey
// description can then follow the name before any hotkey exists, and SourceRenamed checks for
// that.
QuickTransition::QuickTransition(VYNSource source_, int duration_, int id_, bool fadeToBlack_)
    : source(std::move(source_)), duration(duration_), id(id_), fadeToBlack(fadeToBlack_),
      renameConnection(vyn_source_get_signal_handler(source), "rename", SourceRenamed, this)
{
}

QuickTransition::~QuickTransition()
{
    // RemoveQuickTransitionHotkey leaves the id invalid. A record cleared that way is not
    // unregistered a second time here.
    if (hotkey != VYN_INVALID_HOTKEY_ID)
        vyn_hotkey_unregister(hotkey);
}

void QuickTransition::SourceRenamed(void *data, calldata_t *)
{
    auto *qt = static_cast<QuickTransition *>(data);
    // Before AddQuickTransitionHotkey runs there is nothing to describe, so a rename only updates
    // live registrations.
    if (qt->hotkey != VYN_INVALID_HOTKEY_ID)
        vyn_hotkey_set_description(qt->hotkey, HotkeyDescription(qt).toUtf8().constData());
}

QString MakeQuickTransitionText(QuickTransition *qt)
{
    // For example, a transition named "Fade" with duration 300 reads "Fade (300ms)". A fade to
    // black reads the FadeToBlack string followed by the fade's duration.
    QString text = qt->fadeToBlack ? QTStr("FadeToBlack") : QString::fromUtf8(vyn_source_get_name(qt->source));
    // Transitions that report themselves fixed get no duration suffix, since their length does not
    // come from the record.
    if (!vyn_transition_fixed(qt->source))
        text += QString(" (%1ms)").arg(qt->duration);
    return text;
}

void VYNBasic::CreateDefaultQuickTransitions()
{
    // Each default has its hotkey at once, so it can be bound and saved
    // before the collection is ever loaded again.
    auto add = [this](vyn_source_t *transition, bool fadeToBlack) {
        // The cut or fade transition may be absent, and then its default is skipped rather than
        // stored with a null source.
        if (!transition)
            return;
        quickTransitions.push_back(std::make_unique<QuickTransition>(VYNSource(transition), DefaultQuickDuration,
                                                                     nextQuickTransitionId++, fadeToBlack));
        AddQuickTransitionHotkey(quickTransitions.back().get());
    };
    // The order fixes the ids and button order: cut, then fade, then fade to black, each drawn
    // from nextQuickTransitionId in turn.
    add(cutTransition, false);
    add(fadeTransition, false);
    add(fadeTransition, true);
}

void VYNBasic::LoadQuickTransitions(vyn_data_array_t *array)
{
    // Ids restart at 1 on every load. Each usable or kept saved id then pushes the counter past
    // itself.
    nextQuickTransitionId = 1;

    // Records whose saved id cannot be used (below 1, too large or taken by an
    // earlier record) get a fresh one once every usable id is known.
    std::vector<std::pair<QuickTransition *, VYNDataArray>> renumbered;

    // A collection without quick transitions (an imported one) has none.
    size_t count = array ? vyn_data_array_count(array) : 0;
    for (size_t i = 0; i < count; i++) {
        VYNDataAutoRelease entry = vyn_data_array_item(array, i);
        VYNDataArrayAutoRelease hotkeys = vyn_data_get_array(entry, "hotkeys");
        const char *name = vyn_data_get_string(entry, "name");
        // The raw value is kept to tell a stored out-of-range duration, which is logged, from an
        // absent one, which reads as 0 and is not logged.
        long long savedDuration = vyn_data_get_int(entry, "duration");
        int duration = BoundedTransitionDuration(savedDuration);
        long long savedId = vyn_data_get_int(entry, "id");
        bool fadeToBlack = vyn_data_get_bool(entry, "fade_to_black");

        // A zero id is what vyn_data_get_int yields when the key is missing, so such a record has
        // nothing to match its hotkeys or buttons by.
        if (savedId == 0) {
            blog(LOG_WARNING, "Quick transition with '%s' has no id; it is left out", name);
            continue;
        }
        vyn_source_t *transition = FindTransition(name);
        if (!transition) {
            // Its transition is of a type this build lacks: both wait for
            // the type, the quick transition in its place among the others.
            if (keptTransitions.HasName(name)) {
                blog(LOG_INFO, "Quick transition %lld with '%s' is kept as it is: its transition cannot be used here",
                     savedId, name);
                // The saved entry is kept at the index the next live record would take.
                // SaveQuickTransitions writes it back between the same neighbours.
                keptQuickTransitions.Keep(quickTransitions.size(), entry);
                // A kept record's id stays reserved, so no live or renumbered record can take it
                // while the transition waits.
                if (savedId >= nextQuickTransitionId && savedId < INT_MAX)
                    nextQuickTransitionId = int(savedId) + 1;
                continue;
            }
            blog(LOG_WARNING,
                 "Quick transition %lld names the transition '%s', which the collection does not hold; it "
                 "is left out",
                 savedId, name);
            continue;
        }
        if (duration != savedDuration && savedDuration != 0)
            blog(LOG_WARNING,
                 "Quick transition %lld with '%s': its duration %lld ms cannot be used; %d ms takes its "
                 "place",
                 savedId, name, savedDuration, duration);

        // Worked case: saved ids 5, 5 and 2. The first 5 is usable and the counter becomes 6. The
        // second 5 is taken and waits. The 2 is usable and the counter stays 6. After the loop the
        // waiting record gets 6.
        bool usable = savedId >= 1 && savedId < INT_MAX && !GetQuickTransition(int(savedId));
        int id = usable ? int(savedId) : 0;
        quickTransitions.push_back(std::make_unique<QuickTransition>(VYNSource(transition), duration, id, fadeToBlack));
        QuickTransition *qt = quickTransitions.back().get();

        if (!usable) {
            // The record's hotkey array travels with it, so its saved bindings are loaded under
            // the final id.
            renumbered.emplace_back(qt, VYNDataArray(hotkeys.Get()));
            continue;
        }
        if (nextQuickTransitionId <= id)
            nextQuickTransitionId = id + 1;
        AddQuickTransitionHotkey(qt);
        // The hotkey must be registered before its saved bindings can be loaded into it.
        vyn_hotkey_load(qt->hotkey, hotkeys);
    }

    // Renumbering waits until the loop ends, so the fresh ids start above every usable or kept
    // saved id.
    for (auto &[qt, hotkeys] : renumbered) {
        qt->id = nextQuickTransitionId++;
        blog(LOG_INFO, "Quick transition with '%s' takes the id %d: its saved one is taken or out of range",
             vyn_source_get_name(qt->source), qt->id);
        AddQuickTransitionHotkey(qt);
        vyn_hotkey_load(qt->hotkey, hotkeys);
    }
}

vyn_data_array_t *VYNBasic::SaveQuickTransitions()
{
    vyn_data_array_t *array = vyn_data_array_create();

    size_t written = 0;
    for (const auto &qt : quickTransitions) {
        // Kept entries are slotted in by the count of live entries written so far, which restores
        // the positions recorded by Keep during loading.
        keptQuickTransitions.WriteAt(array, written, false);
        VYNDataAutoRelease entry = vyn_data_create();
        VYNDataArrayAutoRelease hotkeys = vyn_hotkey_save(qt->hotkey);

        vyn_data_set_string(entry, "name", vyn_source_get_name(qt->source));
        vyn_data_set_int(entry, "duration", qt->duration);
        vyn_data_set_array(entry, "hotkeys", hotkeys);
        vyn_data_set_int(entry, "id", qt->id);
        vyn_data_set_bool(entry, "fade_to_black", qt->fadeToBlack);
        vyn_data_array_push_back(array, entry);
        written++;
    }
    // This last call, with true, comes after all live entries. Entries kept at or past the end of
    // the live list have their turn here.
    keptQuickTransitions.WriteAt(array, written, true);

    return array;
}

void VYNBasic::AddQuickTransitionHotkey(QuickTransition *qt)
{
    // The hotkey's name depends on the id. A record's id must be final before this call, or saved
    // bindings would be filed under the wrong name.
    std::string name = "VYNBasic.QuickTransition." + std::to_string(qt->id);
    // QuickTransitionHotkey posts to this window, so it is recorded before the hotkey can fire.
    qt->window = this;
    qt->hotkey = vyn_hotkey_register_frontend(name.c_str(), HotkeyDescription(qt).toUtf8().constData(),
                                              QuickTransitionHotkey, qt);
}

void VYNBasic::RemoveQuickTransitionHotkey(QuickTransition *qt)
{
    vyn_hotkey_unregister(qt->hotkey);
    // Marking the id invalid stops the destructor, SourceRenamed and description updates from
    // touching a hotkey that is gone.
    qt->hotkey = VYN_INVALID_HOTKEY_ID;
}

QuickTransition *VYNBasic::GetQuickTransition(int id)
{
    int idx = GetQuickTransitionIdx(id);
    return idx == -1 ? nullptr : quickTransitions[size_t(idx)].get();
}

// The search is linear over the list and returns the first match. -1 means no record has the id,
// which callers test for.
int VYNBasic::GetQuickTransitionIdx(int id)
{
    for (size_t i = 0; i < quickTransitions.size(); i++) {
        if (quickTransitions[i]->id == id)
            return int(i);
    }
    return -1;
}

void VYNBasic::TriggerQuickTransition(int id)
{
    QuickTransition *qt = GetQuickTransition(id);
    // Outside studio mode a quick transition does nothing. That covers a hotkey press as well as a
    // stale queued call.
    if (!qt || !IsPreviewProgramMode())
        return;

    // The override is installed only when the record's transition differs from the current one.
    // transitionOverridden marks that the current transition was replaced.
    if (qt->source != GetCurrentTransition().Get()) {
        OverrideTransition(qt->source);
        transitionOverridden = true;
    }

    // The record's duration and fade-to-black flag go through to the switch itself, so the same
    // transition can run at different lengths from different records.
    TransitionToScene(GetCurrentSceneSource(), false, true, qt->duration, qt->fadeToBlack, false);
}

void VYNBasic::AddQuickTransitionId(int id)
{
    QuickTransition *qt = GetQuickTransition(id);
    auto *layout = programOptionsPane ? qobject_cast<QVBoxLayout *>(programOptionsPane->layout()) : nullptr;
    // Outside studio mode there is no pane. RefreshQuickTransitions can then call this for every
    // record without effect.
    if (!qt || !layout)
        return;

    auto *button = new MenuButton(programOptionsPane);
    // The button's "id" property is what DeleteQuickTransitionWidgets and the row search below
    // tell quick buttons apart by.
    button->setProperty("id", id);
    qt->button = button;
    button->setText(MakeQuickTransitionText(qt));
    button->setMenu(CreateTransitionMenu(button, qt));
    connect(button, &QPushButton::clicked, this, &VYNBasic::QuickTransitionClicked);

    int row = FirstQuickButtonRow;
    // The search walks past the existing quick buttons, each of which has an "id" property. It
    // stops at the T-bar, which has none, so new buttons go below the earlier ones and above the
    // T-bar.
    while (row < layout->count()) {
        QWidget *widget = layout->itemAt(row)->widget();
        if (!widget || !widget->property("id").isValid())
            break;
        row++;
    }
    layout->insertWidget(row, button);
}

QMenu *VYNBasic::CreateTransitionMenu(QWidget *parent, QuickTransition *qt)
{
    auto *menu = new QMenu(parent);

    // With a record, the menu edits that record. Without one, it builds the Add menu, whose
    // entries create a new record.
    if (qt) {
        QAction *remove = menu->addAction(QTStr("Remove"));
        remove->setProperty("id", qt->id);
        connect(remove, &QAction::triggered, this, &VYNBasic::QuickTransitionRemoveClicked);
        menu->addSeparator();
    }

    auto *duration = new QSpinBox(menu);
    duration->setMinimum(50);
    duration->setSuffix(" ms");
    duration->setMaximum(20000);
    duration->setSingleStep(50);
    duration->setValue(qt ? qt->duration : DefaultQuickDuration);
    // Only an existing record's box changes a duration live. In the Add menu the box is read once,
    // when an entry is chosen.
    if (qt) {
        duration->setProperty("id", qt->id);
        connect(duration, &QSpinBox::valueChanged, this, &VYNBasic::QuickTransitionChangeDuration);
    }

    auto setUp = [&](QAction *action) {
        if (qt) {
            action->setProperty("id", qt->id);
            connect(action, &QAction::triggered, this, &VYNBasic::QuickTransitionChange);
        } else {
            // The Add entries carry the spin box itself, so AddQuickTransition reads whatever
            // duration was set before the click.
            action->setProperty("duration", QVariant::fromValue<QSpinBox *>(duration));
            connect(action, &QAction::triggered, this, &VYNBasic::AddQuickTransition);
        }
    };

    QAction *black = menu->addAction(QTStr("FadeToBlack"));
    black->setProperty("fadeToBlack", true);
    setUp(black);

    // Entries with no transition are skipped, but transition_index stays the list index i, not the
    // entry's position in the menu.
    for (int i = 0; i < ui->transitions->count(); i++) {
        VYNSource transition = ui->transitions->itemData(i).value<VYNSource>();
        if (!transition)
            continue;
        QAction *action = menu->addAction(QString::fromUtf8(vyn_source_get_name(transition)));
        action->setProperty("transition_index", i);
        setUp(action);
    }

    menu->addSeparator();
    auto *durationAction = new QWidgetAction(menu);
    durationAction->setDefaultWidget(duration);
    menu->addAction(durationAction);

    return menu;
}

void VYNBasic::QuickTransitionClicked()
{
    TriggerQuickTransition(sender()->property("id").toInt());
}

void VYNBasic::QuickTransitionRemoveClicked()
{
    int idx = GetQuickTransitionIdx(sender()->property("id").toInt());
    if (idx == -1)
        return;

    // The sender is the Remove action, which lives inside the button's own menu. The button is
    // therefore deleted later rather than while its signal is still being delivered.
    QuickTransition *qt = quickTransitions[size_t(idx)].get();
    if (qt->button)
        qt->button->deleteLater();
    RemoveQuickTransitionHotkey(qt);
    // Erasing destroys the record. Its hotkey was unregistered just above, so the destructor finds
    // nothing to do.
    quickTransitions.erase(quickTransitions.begin() + idx);
}

void VYNBasic::QuickTransitionChangeDuration(int value)
{
    QuickTransition *qt = GetQuickTransition(sender()->property("id").toInt());
    if (!qt)
        return;

    // Values stay within the spin box's range of 50 to 20000 ms in steps of 50.
    qt->duration = value;
    if (qt->button)
        qt->button->setText(MakeQuickTransitionText(qt));
    // The hotkey's description names the duration too.
    if (qt->hotkey != VYN_INVALID_HOTKEY_ID)
        vyn_hotkey_set_description(qt->hotkey, HotkeyDescription(qt).toUtf8().constData());
}

void VYNBasic::QuickTransitionChange()
{
    QObject *action = sender();
    QuickTransition *qt = GetQuickTransition(action->property("id").toInt());
    if (!qt)
        return;

    bool fadeToBlack = action->property("fadeToBlack").toBool();
    vyn_source_t *transition = ChosenTransition(action, ui->transitions, fadeTransition);
    if (!transition)
        return;

    // The chosen entry decides both: a fade to black, or that transition.
    qt->source = transition;
    qt->fadeToBlack = fadeToBlack;
    qt->renameConnection.Connect(vyn_source_get_signal_handler(transition), "rename", QuickTransition::SourceRenamed,
                                 qt);
    if (qt->button)
        qt->button->setText(MakeQuickTransitionText(qt));
    if (qt->hotkey != VYN_INVALID_HOTKEY_ID)
        vyn_hotkey_set_description(qt->hotkey, HotkeyDescription(qt).toUtf8().constData());
}

void VYNBasic::AddQuickTransition()
{
    QObject *action = sender();
    bool fadeToBlack = action->property("fadeToBlack").toBool();
    vyn_source_t *transition = ChosenTransition(action, ui->transitions, fadeTransition);
    if (!transition)
        return;

    // Only Add menu entries carry the box. An entry without one falls back to the default
    // duration.
    auto *duration = action->property("duration").value<QSpinBox *>();
    int ms = duration ? duration->value() : DefaultQuickDuration;

    int id = nextQuickTransitionId++;
    quickTransitions.push_back(std::make_unique<QuickTransition>(VYNSource(transition), ms, id, fadeToBlack));
    // The button needs the record already in the list, since AddQuickTransitionId looks it up by
    // id.
    AddQuickTransitionId(id);
    AddQuickTransitionHotkey(quickTransitions.back().get());
}

void VYNBasic::ClearQuickTransitions()
{
    // Hotkeys are unregistered before the records go. clear() then destroys each record with its
    // hotkey already invalid.
    for (auto &qt : quickTransitions)
        RemoveQuickTransitionHotkey(qt.get());
    quickTransitions.clear();

    DeleteQuickTransitionWidgets(programOptionsPane);
}

void VYNBasic::ClearQuickTransitionWidgets()
{
    // Only studio mode has a pane to clean. The records and their hotkeys are left alone, so
    // RefreshQuickTransitions can rebuild the buttons.
    if (IsPreviewProgramMode())
        DeleteQuickTransitionWidgets(programOptionsPane);
}

void VYNBasic::RefreshQuickTransitions()
{
    if (!IsPreviewProgramMode())
        return;
    for (const auto &qt : quickTransitions)
        AddQuickTransitionId(qt->id);
}
