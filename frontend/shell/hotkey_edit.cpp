/*
 * Edits the key bindings of one hotkey in the settings dialog. VYNHotkeyWidget holds one row per
 * binding: a read-only VYNHotkeyEdit that records a pressed key or mouse button with its
 * modifiers, plus revert, clear, add and remove buttons. Each edit keeps a saved and a current
 * combination; the widget's Changed, Apply and Save compare and commit them, and Save hands the
 * non-empty ones to the engine. Engine signals about the key layout and about binding changes
 * reach the widgets through invokeMethod calls by name. VYNHotkeyLabel and the widget highlight
 * their pair together while the mouse is over either.
 */
#include "shell/hotkey_edit.hpp"

#include <QAction>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <util/dstr.h>

#include "shell/dialog_buttons.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// The platform's virtual key code of Caps Lock.
constexpr int kCapsLockVirtualKey = 57;

void RegisterHotkeyMetaTypes()
{
    // Runs once per process. The engine's types must be known to the meta-object system before
    // invokeMethod can pass them with Q_ARG or queue them.
    static bool registered = false;
    if (registered)
        return;
    qRegisterMetaType<vyn_key_combination_t>("vyn_key_combination_t");
    qRegisterMetaType<vyn_hotkey_id>("vyn_hotkey_id");
    registered = true;
}

// The engine mouse key of a Qt button other than left and right.
vyn_key_t MouseKey(Qt::MouseButton button)
{
    switch (button) {
    case Qt::MiddleButton:
        return VYN_KEY_MOUSE3;
    case Qt::BackButton:
        return VYN_KEY_MOUSE4;
    case Qt::ForwardButton:
        return VYN_KEY_MOUSE5;
    case Qt::TaskButton:
        return VYN_KEY_MOUSE6;
    default:
        break;
    }
    // Extra buttons 4 to 24 are consecutive bits after the task button.
    uint32_t bit = uint32_t(button);
    // Example: Qt::ExtraButton5 is ExtraButton4 shifted by one bit, so extra is 5 and the key is
    // the one after VYN_KEY_MOUSE7. A button outside this range gives VYN_KEY_NONE.
    for (int extra = 4; extra <= 24; extra++) {
        if (bit == (uint32_t(Qt::ExtraButton4) << (extra - 4)))
            return vyn_key_t(VYN_KEY_MOUSE7 + (extra - 4));
    }
    return VYN_KEY_NONE;
}

} // namespace

/* ---- VYNHotkeyEdit ------------------------------------------------------- */

VYNHotkeyEdit::VYNHotkeyEdit(QWidget *parent, vyn_key_combination_t original, QWidget *settings)
    : QLineEdit(parent), savedCombo(original), settingsDialog(settings)
{
    RegisterHotkeyMetaTypes();
    // Being read-only with input methods off, the edit gets keys only as key events, and nothing
    // typed lands in its text.
    setReadOnly(true);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAttribute(Qt::WA_MacShowFocusRect, true);
    InitSignalHandler();
    CreateDupeIcon();
    // The edit starts unmodified, showing its saved combination.
    currentCombo = savedCombo;
    isModified = false;
    emit KeyChanged(currentCombo);
    RenderKey();

    // The edit shows the key it holds and nothing else. Read-only stops
    // typing, not a screen reader's setting of the text: such text would
    // look like a binding that is never saved.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        // shownText is what RenderKey last wrote. Writing it back fires this signal once more with
        // equal text, which stops here.
        if (text != shownText)
            setText(shownText);
    });
}

// Starts with no binding and no settings dialog, so there is no conflict icon. ResetKey then sets
// the current combination to that saved empty one.
VYNHotkeyEdit::VYNHotkeyEdit(QWidget *parent) : VYNHotkeyEdit(parent, {0, VYN_KEY_NONE}, nullptr)
{
    ResetKey();
}

void VYNHotkeyEdit::InitSignalHandler()
{
    // The engine callback gets the edit as its data and asks for ReloadKeyLayout by name, so that
    // method must stay known to the meta-object system.
    layoutSignal.Connect(
        vyn_get_signal_handler(), "hotkey_layout_change",
        [](void *this_, calldata_t *) {
            auto *edit = static_cast<VYNHotkeyEdit *>(this_);
            QMetaObject::invokeMethod(edit, "ReloadKeyLayout");
        },
        this);
}

void VYNHotkeyEdit::CreateDupeIcon()
{
    if (!settingsDialog)
        return;
    // The settings dialog's conflict icon: the icon theme's, else the bundled one.
    QIcon icon = QIcon::fromTheme("vyn", QIcon(":/res/images/warning.svg"));
    // A trailing action inside the line edit, hidden until UpdateDuplicationState shows it; a
    // click emits SearchKey with the current combination.
    conflictAction = addAction(icon, ActionPosition::TrailingPosition);
    conflictAction->setToolTip(QTStr("Basic.Settings.Hotkeys.DuplicateWarning"));
    QObject::connect(conflictAction, &QAction::triggered, this, [this] { emit SearchKey(currentCombo); });
    conflictAction->setVisible(false);
}

void VYNHotkeyEdit::keyPressEvent(QKeyEvent *event)
{
    // Holding a key sends repeats; ignoring them turns one press into one combination.
    if (event->isAutoRepeat())
        return;

    vyn_key_combination_t new_key;
    switch (event->key()) {
    // A modifier on its own gives no key. The modifiers are still recorded below, and HandleNewKey
    // drops the result if the engine counts it as empty.
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        new_key.key = VYN_KEY_NONE;
        break;
    case Qt::Key_CapsLock:
        // Caps Lock is taken by its platform virtual key instead of through the event's native
        // key.
        new_key.key = vyn_key_from_virtual_key(kCapsLockVirtualKey);
        break;
    default:
        new_key.key = TranslateQtNativeVirtualKey(event);
        break;
    }
    new_key.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());

    HandleNewKey(new_key);
}

void VYNHotkeyEdit::keyReleaseEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    // Only Caps Lock is also recorded on release. After its press, the same combination arrives
    // again and HandleNewKey ignores it as unchanged, so a release alone still binds the key.
    if (event->key() != Qt::Key_CapsLock)
        return;

    vyn_key_combination_t new_key;
    new_key.key = vyn_key_from_virtual_key(kCapsLockVirtualKey);
    new_key.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
    HandleNewKey(new_key);
}

void VYNHotkeyEdit::mousePressEvent(QMouseEvent *event)
{
    switch (event->button()) {
    // Left and right clicks stay with the line edit and never become bindings.
    case Qt::NoButton:
    case Qt::LeftButton:
    case Qt::RightButton:
        return;
    default:
        break;
    }

    vyn_key_combination_t new_key;
    // Buttons that MouseKey cannot map give VYN_KEY_NONE.
    new_key.key = MouseKey(event->button());
    new_key.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
    HandleNewKey(new_key);
}

QVariant VYNHotkeyEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Pairs with the disabled input-method attribute, so an input method never composes text into
    // the edit.
    if (query == Qt::ImEnabled)
        return false;
    return QLineEdit::inputMethodQuery(query);
}

void VYNHotkeyEdit::HandleNewKey(vyn_key_combination_t new_key)
{
    // A repeat of the current combination, or an empty one, changes nothing: isModified stays as
    // it is, no KeyChanged is sent, and the revert and clear buttons keep their state.
    if (new_key == currentCombo || vyn_key_combination_is_empty(new_key))
        return;

    currentCombo = new_key;
    isModified = true;
    emit KeyChanged(currentCombo);
    RenderKey();
}

void VYNHotkeyEdit::RenderKey()
{
    // A zeroed dstr is empty, and its array may stay null when nothing is written, hence the
    // fallback. shownText must change before setText, or the textChanged guard from the
    // constructor would put the old text back.
    struct dstr str = {};
    vyn_key_combination_to_str(currentCombo, &str);
    shownText = QString::fromUtf8(str.array ? str.array : "");
    dstr_free(&str);
    setText(shownText);
}

void VYNHotkeyEdit::ResetKey()
{
    // Returns to the last applied combination and clears the modified mark that
    // VYNHotkeyWidget::Changed reads.
    currentCombo = savedCombo;
    isModified = false;
    emit KeyChanged(currentCombo);
    RenderKey();
}

void VYNHotkeyEdit::ClearKey()
{
    // Clearing counts as a change even when nothing was bound; GetCombinations later skips the
    // empty row.
    currentCombo = {0, VYN_KEY_NONE};
    isModified = true;
    emit KeyChanged(currentCombo);
    RenderKey();
}

void VYNHotkeyEdit::UpdateDuplicationState()
{
    // With no settings dialog there is no conflict icon. Otherwise the icon changes, and the edit
    // repaints, only when isDuplicate differs from what is shown.
    if (!conflictAction || conflictAction->isVisible() == isDuplicate)
        return;
    conflictAction->setVisible(isDuplicate);
    update();
}

void VYNHotkeyEdit::ReloadKeyLayout()
{
    // Key names come from the engine's conversion at render time, so redrawing shows the names it
    // gives now.
    RenderKey();
}

/* ---- VYNHotkeyWidget ----------------------------------------------------- */

VYNHotkeyWidget::VYNHotkeyWidget(QWidget *parent, vyn_hotkey_id id, std::string name, QWidget *settings,
                                 const std::vector<vyn_key_combination_t> &combos)
    : QWidget(parent), hotkeyId(id), hotkeyName(std::move(name)), settingsDialog(settings)
{
    RegisterHotkeyMetaTypes();
    // BindingsChanged is a static engine callback that reaches HandleChangedBindings with this
    // widget as its data.
    bindingsSignal.Connect(vyn_get_signal_handler(), "hotkey_bindings_changed", &VYNHotkeyWidget::BindingsChanged,
                           this);

    // Rows stack with no gaps; each row's own layout adds a top margin.
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    SetKeyCombinations(combos);
}

void VYNHotkeyWidget::SetKeyCombinations(const std::vector<vyn_key_combination_t> &combos)
{
    // An empty list still gives one blank row, so there is always an edit to press a key into.
    if (combos.empty())
        AddEdit({0, VYN_KEY_NONE});
    for (const vyn_key_combination_t &combo : combos)
        AddEdit(combo);
}

bool VYNHotkeyWidget::Changed() const
{
    // rowsChanged records removed rows that had a saved binding, which no remaining edit can
    // report.
    if (rowsChanged)
        return true;
    for (const auto &edit : rowEdits)
        if (edit && edit->isModified)
            return true;
    return false;
}

void VYNHotkeyWidget::Apply()
{
    for (auto &edit : rowEdits) {
        if (!edit)
            continue;
        // The current combinations become the saved ones. The revert buttons are turned off below
        // because no KeyChanged follows to update them.
        edit->savedCombo = edit->currentCombo;
        edit->isModified = false;
    }
    for (auto &revert : rowRevertButtons)
        if (revert)
            revert->setEnabled(false);
    rowsChanged = false;
}

void VYNHotkeyWidget::GetCombinations(std::vector<vyn_key_combination_t> &combinations) const
{
    // Gives the rows in their on-screen order and skips empty ones, so a widget whose rows are all
    // clear gives an empty list.
    combinations.clear();
    for (const auto &edit : rowEdits)
        if (edit && !vyn_key_combination_is_empty(edit->currentCombo))
            combinations.emplace_back(edit->currentCombo);
}

void VYNHotkeyWidget::Save()
{
    // Overload for callers that do not need the saved list back.
    std::vector<vyn_key_combination_t> combinations;
    Save(combinations);
}

void VYNHotkeyWidget::Save(std::vector<vyn_key_combination_t> &combinations)
{
    // Collect, then mark as saved, then load into the engine: the engine gets exactly the
    // combinations that Apply has just taken as saved.
    GetCombinations(combinations);
    Apply();

    struct SaveData {
        VYNHotkeyWidget *widget;
        std::vector<vyn_key_combination_t> *combinations;
    } data{this, &combinations};

    vyn_hotkey_update_atomic(
        [](void *param) {
            auto *save = static_cast<SaveData *>(param);
            // selfUpdate is set only for the length of the load. If the engine's bindings-changed
            // notice reaches HandleChangedBindings during that call, the rows being saved are not
            // torn down and rebuilt.
            save->widget->selfUpdate = true;
            vyn_hotkey_load_bindings(save->widget->hotkeyId, save->combinations->data(), save->combinations->size());
            save->widget->selfUpdate = false;
        },
        &data);
}

void VYNHotkeyWidget::SetRowToolTip(const QString &toolTip)
{
    // Kept so that rows added later by AddEdit get the same tool tip.
    rowToolTip = toolTip;
    for (auto &edit : rowEdits)
        if (edit)
            edit->setToolTip(toolTip);
}

void VYNHotkeyWidget::SetRowAccessibleName(const QString &name)
{
    // As with the tool tip, rows added later take this name.
    rowAccessibleName = name;
    for (auto &edit : rowEdits)
        if (edit)
            edit->setAccessibleName(name);
}

void VYNHotkeyWidget::AddEdit(vyn_key_combination_t combo, int index)
{
    // settingsDialog decides whether the edit gets a conflict icon.
    auto *edit = new VYNHotkeyEdit(this, combo, settingsDialog);
    edit->setToolTip(rowToolTip);
    edit->setAccessibleName(rowAccessibleName);

    // The buttons show only icons: screen readers say what their tool tips say.
    auto *revert = new QPushButton();
    revert->setProperty("themeID", "revertIcon");
    revert->setToolTip(QTStr("Revert"));
    revert->setAccessibleName(QTStr("Revert"));
    // A new row equals its saved combination, so revert starts off. The KeyChanged handler below
    // enables it once the current combination differs from the saved one.
    revert->setEnabled(false);

    auto *clear = new QPushButton();
    clear->setProperty("themeID", "clearIconSmall");
    clear->setToolTip(QTStr("Clear"));
    clear->setAccessibleName(QTStr("Clear"));
    // Clear is enabled only while the row holds a combination.
    clear->setEnabled(!vyn_key_combination_is_empty(combo));

    QObject::connect(edit, &VYNHotkeyEdit::KeyChanged, edit, [=](vyn_key_combination_t newCombo) {
        clear->setEnabled(!vyn_key_combination_is_empty(newCombo));
        revert->setEnabled(edit->savedCombo != newCombo);
    });

    auto *add = new QPushButton();
    add->setProperty("themeID", "addIconSmall");
    add->setToolTip(QTStr("Add"));
    add->setAccessibleName(QTStr("Add"));

    auto *remove = new QPushButton();
    remove->setProperty("themeID", "removeIconSmall");
    remove->setToolTip(QTStr("Remove"));
    remove->setAccessibleName(QTStr("Remove"));
    // A lone row cannot be removed. This row is alone when no remove button exists yet.
    remove->setEnabled(!rowRemoveButtons.empty());

    // Return in the dialog confirms it; it never reverts, clears or removes a
    // binding.
    for (QPushButton *button : {revert, clear, remove})
        KeepReturnOff(button);

    // Rows shift as others are added or removed, so a row looks up its index each time by finding
    // its own remove button. Example: with rows A, B and C, removing A makes B's index 0.
    auto CurrentIndex = [this, remove] {
        auto it = std::find(rowRemoveButtons.begin(), rowRemoveButtons.end(), remove);
        return int(std::distance(rowRemoveButtons.begin(), it));
    };

    QObject::connect(add, &QPushButton::clicked, this, [this, CurrentIndex] {
        // A blank row goes directly below the row whose add button was clicked.
        AddEdit({0, VYN_KEY_NONE}, CurrentIndex() + 1);
    });
    QObject::connect(remove, &QPushButton::clicked, this, [this, CurrentIndex] { RemoveEdit(size_t(CurrentIndex())); });

    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 4, 0, 0);
    row->addWidget(edit);
    row->addWidget(revert);
    row->addWidget(clear);
    row->addWidget(add);
    row->addWidget(remove);

    // Checked before this row is stored: the arrival of a second row makes the first one
    // removable.
    if (rowRemoveButtons.size() == 1 && rowRemoveButtons.front())
        rowRemoveButtons.front()->setEnabled(true);

    // The three lists and the layout's rows share indexes, and RemoveEdit takes the layout item at
    // the same index. An index of -1 appends here, as insertLayout also does with -1.
    if (index != -1) {
        rowRevertButtons.insert(rowRevertButtons.begin() + index, revert);
        rowRemoveButtons.insert(rowRemoveButtons.begin() + index, remove);
        rowEdits.insert(rowEdits.begin() + index, edit);
    } else {
        rowRevertButtons.emplace_back(revert);
        rowRemoveButtons.emplace_back(remove);
        rowEdits.emplace_back(edit);
    }

    static_cast<QVBoxLayout *>(layout())->insertLayout(index, row);

    QObject::connect(revert, &QPushButton::clicked, edit, &VYNHotkeyEdit::ResetKey);
    QObject::connect(clear, &QPushButton::clicked, edit, &VYNHotkeyEdit::ClearKey);
    // Every change in an edit reaches the widget's own KeyChanged, without the combination.
    QObject::connect(edit, &VYNHotkeyEdit::KeyChanged, this, [this](vyn_key_combination_t) { emit KeyChanged(); });
    QObject::connect(edit, &VYNHotkeyEdit::SearchKey, this,
                     [this](vyn_key_combination_t combo) { emit SearchKey(combo); });
}

void VYNHotkeyWidget::RemoveEdit(size_t index, bool markChanged)
{
    // An index past the end, as given when a remove button is not found, does nothing.
    if (index >= rowEdits.size())
        return;

    VYNHotkeyEdit *edit = rowEdits[index];
    // Only a row with a saved binding marks the widget changed; removing a blank or never-saved
    // row does not. Reloads pass markChanged as false.
    if (markChanged && edit && !vyn_key_combination_is_empty(edit->savedCombo))
        rowsChanged = true;

    rowRevertButtons.erase(rowRevertButtons.begin() + index);
    rowRemoveButtons.erase(rowRemoveButtons.begin() + index);
    rowEdits.erase(rowEdits.begin() + index);

    // The row's layout goes through DeleteLayout; any other item is deleted directly.
    QLayoutItem *item = layout()->takeAt(int(index));
    if (item && item->layout())
        DeleteLayout(item->layout());
    else
        delete item;

    // Once only one row is left, its remove button turns off.
    if (rowRemoveButtons.size() == 1 && rowRemoveButtons.front())
        rowRemoveButtons.front()->setEnabled(false);

    emit KeyChanged();
}

void VYNHotkeyWidget::BindingsChanged(void *data, calldata_t *params)
{
    auto *widget = static_cast<VYNHotkeyWidget *>(data);
    // A notice without a hotkey is ignored. Otherwise only the id is passed on, using its
    // registered meta type.
    auto *key = static_cast<vyn_hotkey_t *>(calldata_ptr(params, "key"));
    if (!key)
        return;
    QMetaObject::invokeMethod(widget, "HandleChangedBindings", Q_ARG(vyn_hotkey_id, vyn_hotkey_get_id(key)));
}

void VYNHotkeyWidget::HandleChangedBindings(vyn_hotkey_id id)
{
    // Changes from the widget's own Save, and changes to other hotkeys, are skipped.
    if (selfUpdate || id != hotkeyId)
        return;

    struct Collect {
        vyn_hotkey_id id;
        std::vector<vyn_key_combination_t> combos;
    } collect{hotkeyId, {}};

    // Reads every binding the engine holds and keeps those of this hotkey, in the order the engine
    // gives them.
    vyn_enum_hotkey_bindings(
        [](void *param, size_t, vyn_hotkey_binding_t *binding) {
            auto *data = static_cast<Collect *>(param);
            if (vyn_hotkey_binding_get_hotkey_id(binding) == data->id)
                data->combos.push_back(vyn_hotkey_binding_get_key_combination(binding));
            return true;
        },
        &collect);

    // Rows are removed from last to first without marking the widget changed. They then come back
    // from the engine's list, or as one blank row when the list is empty.
    while (!rowEdits.empty())
        RemoveEdit(rowEdits.size() - 1, false);

    SetKeyCombinations(collect.combos);
}

void VYNHotkeyWidget::enterEvent(QEnterEvent *event)
{
    // Only a widget paired with a label reacts to hover; the pair stays highlighted while the
    // mouse is over the widget.
    if (!ownerLabel)
        return;
    event->accept();
    ownerLabel->highlightPair(true);
}

void VYNHotkeyWidget::leaveEvent(QEvent *event)
{
    if (!ownerLabel)
        return;
    event->accept();
    ownerLabel->highlightPair(false);
}

/* ---- VYNHotkeyLabel ------------------------------------------------------ */

void VYNHotkeyLabel::highlightPair(bool on)
{
    if (!partnerLabel)
        return;

    // The style sheet reads this dynamic property. Unpolishing and polishing make the style apply
    // it again, which setting a property alone does not do.
    partnerLabel->setProperty("hotkeyPairHover", on);
    partnerLabel->style()->unpolish(partnerLabel);
    partnerLabel->style()->polish(partnerLabel);
    partnerLabel->update();
    setProperty("hotkeyPairHover", on);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void VYNHotkeyLabel::enterEvent(QEnterEvent *event)
{
    // The label highlights itself and its partner only when it has one.
    if (!partnerLabel)
        return;
    event->accept();
    highlightPair(true);
}

void VYNHotkeyLabel::leaveEvent(QEvent *event)
{
    if (!partnerLabel)
        return;
    event->accept();
    highlightPair(false);
}

void VYNHotkeyLabel::setToolTip(const QString &toolTip)
{
    QLabel::setToolTip(toolTip);
    // The tool tip also goes to every row of the label's hotkey widget, now and for rows added
    // later.
    if (hotkeyWidget)
        hotkeyWidget->SetRowToolTip(toolTip);
}
