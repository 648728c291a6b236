// A row of the source list: follows its scene item through the engine's
// signals and turns clicks and renames into engine calls with undo.

#include "scene-editing/source_tree.hpp"

#include <QColor>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpacerItem>
#include <QStyleOption>

#include "canvas/window_basic_preview.hpp"
#include "main-window/window_basic_main.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/visibility_checkbox.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// A single row widget in the source list, showing one scene item's icon, name, visibility box and
// lock box. ReconnectSignals keeps the row attached to its item: the tree follows the item, and
// the source's rename, remove and group reorder signals reach the GUI thread through
// QMetaObject::invokeMethod. Update decides whether the row is a top-level item, a group or a
// group member, and rebuilds the indent or expander to match. Box clicks and in-place renames
// become engine calls; visibility changes and renames also add an entry to the main window's undo
// stack. Clear and SourceGone drop the item and disconnect everything, so no later signal reaches
// the row.
vyn_source_t *ContainingSceneSource(vyn_sceneitem_t *item)
{
    return vyn_scene_get_source(vyn_sceneitem_get_scene(item));
}

// The item is looked up again on every call, by the scene's name and the item's id, so an undo
// entry keeps no pointer to it. The name may be a scene or a group. If either lookup fails,
// nothing changes.
void SetItemVisible(const std::string &sceneName, int64_t id, bool visible)
{
    VYNSourceAutoRelease source = vyn_get_source_by_name(sceneName.c_str());
    vyn_scene_t *scene = vyn_scene_from_source(source);
    if (!scene)
        scene = vyn_group_from_source(source);
    vyn_sceneitem_t *item = vyn_scene_find_sceneitem_by_id(scene, id);
    if (item)
        vyn_sceneitem_set_visible(item, visible);
}

// Each lookup stands on its own. If no source has the name `from`, the rename is skipped, but the
// scene can still be made current. If no source has the scene name, only the rename happens.
void RenameAndShow(VYNBasic *main, const std::string &from, const std::string &to, const std::string &sceneName)
{
    VYNSourceAutoRelease source = vyn_get_source_by_name(from.c_str());
    if (source)
        vyn_source_set_name(source, to.c_str());

    VYNSourceAutoRelease scene = vyn_get_source_by_name(sceneName.c_str());
    if (scene)
        QMetaObject::invokeMethod(main, "SetCurrentScene", Q_ARG(VYNSource, VYNSource(scene.Get())), Q_ARG(bool, true));
}

} // namespace

// The frame is a child of the tree's viewport. The visibility state is read once here and applied
// to the icon, the name and the box together.
SourceTreeItem::SourceTreeItem(SourceTree *tree, VYNSceneItem sceneItem_)
    : QFrame(tree->viewport()), view(tree), sceneItem(std::move(sceneItem_))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);

    vyn_source_t *source = vyn_sceneitem_get_source(sceneItem);
    QString name = QString::fromUtf8(vyn_source_get_name(source));
    bool visible = vyn_sceneitem_visible(sceneItem);

    // The colour tag is applied before the children exist, so they start out over the row's
    // background.
    ApplyColorTag();

    // The icon label is created only when the tree shows icons. Otherwise it stays null, and
    // UpdateIcon, the layout and VisibilityChanged all check for that.
    if (view->IconsVisible()) {
        iconLabel = new QLabel(this);
        UpdateIcon();
        iconLabel->setEnabled(visible);
        iconLabel->setStyleSheet("background: none");
    }

    visibleBox = new VisibilityCheckBox(this);
    visibleBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    visibleBox->setChecked(visible);
    visibleBox->setStyleSheet("background: none");
    visibleBox->setAccessibleName(QTStr("Basic.Main.Sources.Visibility"));
    // The row's own source name is put into the description, so each box is described per source.
    visibleBox->setAccessibleDescription(QTStr("Basic.Main.Sources.VisibilityDescription").arg(name));

    lockBox = new LockedCheckBox(this);
    lockBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    lockBox->setChecked(vyn_sceneitem_locked(sceneItem));
    lockBox->setStyleSheet("background: none");
    lockBox->setAccessibleName(QTStr("Basic.Main.Sources.Lock"));
    lockBox->setAccessibleDescription(QTStr("Basic.Main.Sources.LockDescription").arg(name));

    // Names are the user's text, never markup.
    nameLabel = new QLabel(name, this);
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    nameLabel->setAttribute(Qt::WA_TranslucentBackground);
    nameLabel->setEnabled(visible);

    // These widgets are laid out by their widget rectangles, not by the style's layout rectangles,
    // so the boxes keep a fixed footprint.
    visibleBox->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    lockBox->setAttribute(Qt::WA_LayoutUsesWidgetRect);

    rowLayout = new QHBoxLayout();
    rowLayout->setContentsMargins(0, 0, 0, 0);
    if (iconLabel) {
        rowLayout->addWidget(iconLabel);
        rowLayout->addSpacing(2);
    }
    rowLayout->addWidget(nameLabel);
    rowLayout->addWidget(visibleBox);
    rowLayout->addWidget(lockBox);
    // A fixed 16-pixel gap follows the lock box at the row's right end.
    rowLayout->addSpacing(16);

    // Update inserts the indent or expander at the front of the layout and connects the item's
    // signals.
    Update(false);
    setLayout(rowLayout);
    // The name colour is set only after the layout is in place. It may look up this row's
    // selection in the tree's model.
    UpdateNameColor();

    // The boxes act on every change of their state, also one a screen reader
    // makes without a click; a box that follows its item changes nothing.
    connect(visibleBox, &QCheckBox::toggled, this, &SourceTreeItem::OnVisibilityClicked);
    connect(lockBox, &QCheckBox::toggled, this, &SourceTreeItem::OnLockClicked);
}

// The follow and the engine signals are ended here, so no callback can reach a destroyed row.
SourceTreeItem::~SourceTreeItem()
{
    DisconnectSignals();
}

void SourceTreeItem::UpdateIcon()
{
    // The label check comes first, so rows without icons do nothing even when a main window
    // exists.
    VYNBasic *main = view->Main();
    if (!iconLabel || !main)
        return;

    // Scenes and groups get the main window's fixed icons. Every other source type gets the icon
    // for its id.
    const char *id = vyn_source_get_id(vyn_sceneitem_get_source(sceneItem));
    QIcon icon;
    if (strcmp(id, "scene") == 0)
        icon = main->GetSceneIcon();
    else if (strcmp(id, "group") == 0)
        icon = main->GetGroupIcon();
    else
        icon = main->GetSourceIcon(id);
    // A new picture asks the row for a new layout, which thousands of rows
    // pay for: a row keeps the picture of the icon it already shows.
    if (shownIconKey == icon.cacheKey() && !iconLabel->pixmap().isNull())
        return;
    // The key is stored before the pixmap is set, so the next call with the same icon returns
    // early.
    shownIconKey = icon.cacheKey();
    iconLabel->setPixmap(icon.pixmap(QSize(16, 16)));
}

void SourceTreeItem::ApplyColorTag()
{
    // Colour settings are read from the item's private settings, not from the source, so two items
    // of one source can be tagged differently.
    VYNDataAutoRelease privData = vyn_sceneitem_get_private_settings(sceneItem);
    int64_t preset = vyn_data_get_int(privData, "color-preset");

    // The custom colour comes from the collection file: only a colour that
    // parses as one reaches the style sheet, in the form written here.
    QColor custom(QString::fromUtf8(vyn_data_get_string(privData, "color")));
    // Preset 1 means a custom colour. If that colour fails to parse, the code falls through to the
    // last branch and the row gets no background.
    if (preset == 1 && custom.isValid()) {
        setStyleSheet("background: " + custom.name(QColor::HexArgb));
    } else if (preset > 1) {
        setStyleSheet("");
        setProperty("bgColor", int(preset - 1));
    } else {
        setStyleSheet("background: none");
    }
}

// A row's kind depends on its item and on the scene currently shown, so the same item may need a
// new layout after the scene changes.
void SourceTreeItem::Update(bool force)
{
    VYNBasic *main = view->Main();
    VYNScene scene = main ? main->GetCurrentScene() : VYNScene();

    SourceRowKind newKind;
    // The group test comes first: a group stays a Group row even when it is nested inside another
    // group.
    if (vyn_sceneitem_is_group(sceneItem))
        newKind = SourceRowKind::Group;
    else if (vyn_sceneitem_get_scene(sceneItem) == scene)
        newKind = SourceRowKind::TopLevel;
    else
        newKind = SourceRowKind::GroupMember;

    // Without force, an unchanged kind keeps both the current layout and the current signal
    // connections.
    if (!force && newKind == rowKind)
        return;

    // Signals are reconnected on every rebuild, so the followed scene always matches the scene
    // that holds the item now.
    ReconnectSignals();

    if (indentSpacer) {
        rowLayout->removeItem(indentSpacer);
        delete indentSpacer;
        indentSpacer = nullptr;
    }

    // The old expander exists only if the previous kind was Group. deleteLater keeps it alive
    // until control returns to the event loop.
    if (rowKind == SourceRowKind::Group && expander) {
        rowLayout->removeWidget(expander);
        expander->deleteLater();
        expander = nullptr;
    }

    rowKind = newKind;

    switch (rowKind) {
    case SourceRowKind::GroupMember:
        // Group members are indented 16 pixels. Top-level rows get a 3-pixel indent. Groups get
        // the expander instead of a spacer.
        indentSpacer = new QSpacerItem(16, 1);
        rowLayout->insertItem(0, indentSpacer);
        break;
    case SourceRowKind::Group: {
        expander = new SourceTreeSubItemCheckBox();
        expander->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        expander->setMaximumSize(10, 16);
        expander->setMinimumSize(10, 0);
        expander->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        expander->setAccessibleName(QTStr("Basic.Main.Sources.Collapsed"));
        rowLayout->insertWidget(0, expander);

        VYNDataAutoRelease privData = vyn_sceneitem_get_private_settings(sceneItem);
        {
            // The stored collapsed state is shown without emitting toggled, so nothing reacts to
            // it as if it were a user's click.
            QSignalBlocker blocker(expander);
            expander->setChecked(vyn_data_get_bool(privData, "collapsed"));
        }
        connect(expander, &QCheckBox::toggled, this, &SourceTreeItem::ExpandClicked);
        break;
    }
    case SourceRowKind::TopLevel:
    default:
        indentSpacer = new QSpacerItem(3, 1);
        rowLayout->insertItem(0, indentSpacer);
        break;
    }
}

void SourceTreeItem::ReconnectSignals()
{
    // A row without an item keeps whatever connections it has, which is none once Clear or
    // SourceGone has run.
    if (!sceneItem)
        return;

    // Disconnecting first ensures the tree never follows one row twice and no signal has two
    // connections.
    DisconnectSignals();

    followedItem = sceneItem;
    // The item's scene is stored alongside it, so StopFollowing later gets the same pair even if
    // the item has since moved elsewhere.
    followedScene = ContainingSceneSource(sceneItem);
    view->FollowItem(this, followedItem, followedScene);

    vyn_source_t *source = vyn_sceneitem_get_source(sceneItem);
    signal_handler_t *sourceSignals = vyn_source_get_signal_handler(source);
    // Only a group's source can reorder items inside the row's own list, so only groups listen for
    // reorder.
    if (vyn_sceneitem_is_group(sceneItem))
        groupReorderConn = VYNSignal(sourceSignals, "reorder", GroupReorder, this);

    sourceRenameConn = VYNSignal(sourceSignals, "rename", SourceRenamed, this);
    sourceRemoveConn = VYNSignal(sourceSignals, "remove", SourceRemoved, this);
}

void SourceTreeItem::DisconnectSignals()
{
    // A follow is ended only while one is recorded, and both fields are cleared afterwards. A
    // second call therefore does nothing.
    if (followedItem) {
        view->StopFollowing(this, followedItem, followedScene);
        followedItem = nullptr;
        followedScene = nullptr;
    }
    sourceRenameConn.Disconnect();
    sourceRemoveConn.Disconnect();
    groupReorderConn.Disconnect();
}

void SourceTreeItem::GroupReorder(void *data, calldata_t *)
{
    // A reorder inside the group is handled by the tree as a whole, which re-sorts its rows.
    QMetaObject::invokeMethod(static_cast<SourceTreeItem *>(data)->view, "ReorderItems");
}

void SourceTreeItem::SourceRenamed(void *data, calldata_t *params)
{
    auto *row = static_cast<SourceTreeItem *>(data);
    // The new name is copied into a QString before the call, so the engine's calldata isn't read
    // after the signal returns.
    QMetaObject::invokeMethod(row, "Renamed", Q_ARG(QString, QString::fromUtf8(calldata_string(params, "new_name"))));
}

void SourceTreeItem::SourceRemoved(void *data, calldata_t *)
{
    // The source may be removed on any thread; the row and its item belong to
    // the GUI thread, which may be using them right now.
    QMetaObject::invokeMethod(static_cast<SourceTreeItem *>(data), "SourceGone");
}

void SourceTreeItem::SourceGone()
{
    // Same as Clear, but it also asks the tree to rebuild its rows later. The queued call keeps
    // that rebuild out of this function, which runs for this row.
    DisconnectSignals();
    sceneItem = nullptr;
    QMetaObject::invokeMethod(view, "RefreshItems", Qt::QueuedConnection);
}

void SourceTreeItem::VisibilityChanged(bool visible)
{
    // Called with the engine's state. setChecked emits toggled, but OnVisibilityClicked returns
    // early because the item already matches, so no undo entry is added.
    if (iconLabel)
        iconLabel->setEnabled(visible);
    nameLabel->setEnabled(visible);
    visibleBox->setChecked(visible);
    UpdateNameColor();
}

// A hidden source's name is greyed like a disabled control, which cannot be
// read on the selection colour: a selected row shows it in the colour of any
// other name. Most names are not greyed: their rows are not looked up.
void SourceTreeItem::UpdateNameColor()
{
    bool selected = false;
    if (!nameLabel->isEnabled() && sceneItem) {
        // The lookup runs only for greyed rows, using the model's cached row-of-item map.
        int row = view->GetStm()->Find(sceneItem);
        QItemSelectionModel *selection = view->selectionModel();
        // A missing row or a missing selection model counts as not selected.
        selected = row >= 0 && selection && selection->isSelected(view->GetStm()->index(row));
    }
    UpdateNameColor(selected);
}

void SourceTreeItem::UpdateNameColor(bool selected)
{
    QString sheet;
    // Only a greyed name on a selected row is given a colour: the active window-text colour of the
    // tree. An empty sheet returns every other name to the colour it inherits.
    if (selected && !nameLabel->isEnabled()) {
        QColor text = view->palette().color(QPalette::Active, QPalette::WindowText);
        sheet = QString("color: %1;").arg(text.name(QColor::HexArgb));
    }
    // The sheet is set only when it differs, so repeated calls don't restyle the label.
    if (nameLabel->styleSheet() != sheet)
        nameLabel->setStyleSheet(sheet);
}

void SourceTreeItem::LockedChanged(bool locked)
{
    // As in VisibilityChanged, the toggled signal finds the item already in that state and changes
    // nothing.
    lockBox->setChecked(locked);
    // The Edit menu is refreshed for the new lock state.
    if (VYNBasic *main = view->Main())
        main->UpdateEditMenu();
}

void SourceTreeItem::Renamed(const QString &name)
{
    nameLabel->setText(name);
}

void SourceTreeItem::ExpandClicked(bool checked)
{
    VYNDataAutoRelease privData = vyn_sceneitem_get_private_settings(sceneItem);
    // Checked means collapsed. The flag is stored in the item's private settings, which
    // SourceListItems and any rebuilt row read back.
    vyn_data_set_bool(privData, "collapsed", checked);

    if (checked)
        view->GetStm()->CollapseGroup(sceneItem);
    else
        view->GetStm()->ExpandGroup(sceneItem);
}

// A change of the list's selection brings the window's menus and context
// bar up to date (SourceTree::selectionChanged).
void SourceTreeItem::Select()
{
    // The tree selects or deselects this row's item. Both calls pass the item even when it is
    // null.
    view->SelectItem(sceneItem, true);
}

void SourceTreeItem::Deselect()
{
    view->SelectItem(sceneItem, false);
}

void SourceTreeItem::Clear()
{
    // The row keeps its widgets but no longer refers to or follows any item.
    DisconnectSignals();
    sceneItem = nullptr;
}

void SourceTreeItem::OnVisibilityClicked(bool visible)
{
    VYNBasic *main = view->Main();
    // A box that matches the engine's state adds no undo entry and makes no call, so echoes from
    // VisibilityChanged end here.
    if (!main || !sceneItem || vyn_sceneitem_visible(sceneItem) == visible)
        return;

    // The undo entry stores the containing scene's name and the item's id, which SetItemVisible
    // uses to find the item again.
    std::string sceneName = vyn_source_get_name(ContainingSceneSource(sceneItem));
    int64_t id = vyn_sceneitem_get_id(sceneItem);
    QString sourceName = QString::fromUtf8(vyn_source_get_name(vyn_sceneitem_get_source(sceneItem)));

    QString entry =
        QTStr(visible ? "Undo.ShowSceneItem" : "Undo.HideSceneItem").arg(sourceName, QString::fromStdString(sceneName));
    // Undo applies the opposite state and redo applies the new one. Both receive the scene name as
    // their data.
    main->UndoStack().add_action(
        entry, [id, visible](const std::string &data) { SetItemVisible(data, id, !visible); },
        [id, visible](const std::string &data) { SetItemVisible(data, id, visible); }, sceneName, sceneName);

    // The undo entry is added before the change. The blocker silences this row's own signals while
    // the engine applies it.
    QSignalBlocker blocker(this);
    vyn_sceneitem_set_visible(sceneItem, visible);
}

void SourceTreeItem::OnLockClicked(bool locked)
{
    // Locking adds no undo entry. As with visibility, a matching state ends the call.
    if (!sceneItem || vyn_sceneitem_locked(sceneItem) == locked)
        return;
    QSignalBlocker blocker(this);
    vyn_sceneitem_set_locked(sceneItem, locked);
}

void SourceTreeItem::EnterEditMode()
{
    setFocusPolicy(Qt::StrongFocus);
    // The editor takes the label's exact slot in the layout. The label leaves the layout but isn't
    // deleted, so ExitEditModeInternal can put it back.
    int index = rowLayout->indexOf(nameLabel);
    rowLayout->removeWidget(nameLabel);

    nameEditor = new QLineEdit(nameLabel->text());
    nameEditor->setStyleSheet("background: none");
    nameEditor->selectAll();
    // The row filters the editor's events to see the end of an edit, which eventFilter turns into
    // ExitEditMode.
    nameEditor->installEventFilter(this);
    rowLayout->insertWidget(index, nameEditor);
    setFocusProxy(nameEditor);
}

void SourceTreeItem::ExitEditMode(bool save)
{
    ExitEditModeInternal(save);
    // The tree is told the edited name after every exit, including a cancel. If no editor was
    // open, editedName still holds its earlier value.
    view->FinishPendingGroup(QString::fromStdString(editedName));
}

void SourceTreeItem::ExitEditModeInternal(bool save)
{
    if (!nameEditor)
        return;

    // The text is read before the editor is deleted. ExitEditMode reads it afterwards.
    editedName = nameEditor->text().toStdString();

    // The editor stops being filtered before it goes: its focus-out on the
    // way would read as one more end of the edit.
    nameEditor->removeEventFilter(this);
    setFocusProxy(nullptr);
    int index = rowLayout->indexOf(nameEditor);
    rowLayout->removeWidget(nameEditor);
    delete nameEditor;
    nameEditor = nullptr;
    setFocusPolicy(Qt::NoFocus);
    rowLayout->insertWidget(index, nameLabel);
    nameLabel->setFocus(Qt::OtherFocusReason);

    // A cancel, or an item that has gone away, restores the label and renames nothing.
    if (!save || !sceneItem)
        return;

    VYNBasic *main = view->Main();
    vyn_source_t *source = vyn_sceneitem_get_source(sceneItem);

    if (editedName.empty()) {
        VYNMessageBox::information(main, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
        return;
    }

    std::string prevName = vyn_source_get_name(source);
    // An unchanged name adds no undo entry and makes no engine call.
    if (editedName == prevName)
        return;

    // Names must be unique among all sources, so a name taken by any source is refused.
    VYNSourceAutoRelease existing = vyn_get_source_by_name(editedName.c_str());
    if (existing) {
        VYNMessageBox::information(main, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
        return;
    }

    QSignalBlocker blocker(this);

    if (main) {
        VYNSource sceneSource = main->GetCurrentSceneSource();
        std::string sceneName = vyn_source_get_name(sceneSource);
        std::string newName = editedName;
        // The undo data is the new name and the redo data is the old one. For example, when "Cam"
        // becomes "Camera", undo looks up "Camera" and renames it to "Cam", and redo does the
        // reverse. Both then make the scene that was current during the edit current again.
        main->UndoStack().add_action(
            QTStr("Undo.Rename").arg(QString::fromStdString(newName)),
            [main, prevName, sceneName](const std::string &data) { RenameAndShow(main, data, prevName, sceneName); },
            [main, newName, sceneName](const std::string &data) { RenameAndShow(main, data, newName, sceneName); },
            newName, prevName);
    }

    // The engine is renamed only after the undo entry exists. The label is updated directly,
    // rather than waiting for the rename signal.
    vyn_source_set_name(source, editedName.c_str());
    nameLabel->setText(QString::fromStdString(editedName));
}

bool SourceTreeItem::eventFilter(QObject *object, QEvent *event)
{
    // Only the name editor's events are handled, and everything else passes through.
    if (object != nameEditor)
        return false;

    if (LineEditCanceled(event)) {
        // The exit is queued so the editor isn't deleted while it is still handling this event.
        // Returning true consumes the event.
        QMetaObject::invokeMethod(this, "ExitEditMode", Qt::QueuedConnection, Q_ARG(bool, false));
        return true;
    }
    if (LineEditChanged(event)) {
        QMetaObject::invokeMethod(this, "ExitEditMode", Qt::QueuedConnection, Q_ARG(bool, true));
        return true;
    }
    return false;
}

void SourceTreeItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);

    // On a group row, a double click toggles the expander, which emits toggled and runs
    // ExpandClicked. Other rows open the source's properties.
    if (expander) {
        expander->setChecked(!expander->isChecked());
        return;
    }
    vyn_source_t *source = vyn_sceneitem_get_source(sceneItem);
    VYNBasic *main = view->Main();
    if (source && main)
        main->CreatePropertiesWindow(source);
}

// The preview outlines the item of the row under the pointer.
void SourceTreeItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (VYNBasicPreview *preview = VYNBasicPreview::Get())
        preview->SetHoveredItem(sceneItem);
}

void SourceTreeItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Leaving any row clears every hovered outline, not only this row's.
    if (VYNBasicPreview *preview = VYNBasicPreview::Get())
        preview->ClearHoveredItems();
}

void SourceTreeItem::paintEvent(QPaintEvent *event)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // The style's widget primitive is drawn explicitly, so the background from ApplyColorTag's
    // style sheet is painted on this frame.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    QWidget::paintEvent(event);
}
