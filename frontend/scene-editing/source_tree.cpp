/*
 * Shows the edited scene's items as a list of live row widgets and keeps the list, the engine and
 * the undo history in step. Engine item signals arrive on one connection per followed scene; maps
 * kept under a mutex hand each signal to the row of its item, at once on the GUI thread or posted
 * from other threads. A grouping holds back undo recording from BeginPendingGroup until
 * FinishPendingGroup or DropPendingGroup. A drop moves the model's rows first, then writes the new
 * order into the scene inside one atomic update, between two backups that make the undo entry.
 */
#include "scene-editing/source_tree.hpp"

#include <QCoreApplication>
#include <QDropEvent>
#include <QItemSelection>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "main-window/window_basic_main.hpp"
#include "shell/accessible_rows.hpp"
#include "shell/platform.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Translucent row backgrounds of the eight colour tags.
constexpr const char *ColorTagRules = "*[bgColor=\"1\"]{background-color:rgba(255,68,68,33%);}"
                                      "*[bgColor=\"2\"]{background-color:rgba(255,255,68,33%);}"
                                      "*[bgColor=\"3\"]{background-color:rgba(68,255,68,33%);}"
                                      "*[bgColor=\"4\"]{background-color:rgba(68,255,255,33%);}"
                                      "*[bgColor=\"5\"]{background-color:rgba(68,68,255,33%);}"
                                      "*[bgColor=\"6\"]{background-color:rgba(255,68,255,33%);}"
                                      "*[bgColor=\"7\"]{background-color:rgba(68,68,68,33%);}"
                                      "*[bgColor=\"8\"]{background-color:rgba(255,255,255,33%);}";

// Every new widget has its polish posted, and while an object has an event
// waiting, each event of a kind Qt merges (a layout request, a move, a
// resize) posted to it is compared with every event waiting in the thread:
// thousands of rows built before the event loop runs again would make the
// list's build and its first showing quadratic. The rows' polish and layout
// requests are delivered as the list grows, so they keep nothing waiting.
constexpr int RowsPerDelivery = 256;

// Delivers every polish request and then every layout request now waiting, for all receivers.
// Called after each RowsPerDelivery rows built and once after the last.
void DeliverRowRequests()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Reads the group's "collapsed" flag from its private settings; a collapsed group's members have
// no rows.
bool GroupCollapsed(vyn_sceneitem_t *item)
{
    VYNDataAutoRelease data = vyn_sceneitem_get_private_settings(item);
    return vyn_data_get_bool(data, "collapsed");
}

} // namespace

// The row takes its widget's height; an index without a widget gets a zero size. The width is the
// minimum width of the widget that owns the option.
QSize SourceTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    auto *tree = qobject_cast<SourceTree *>(parent());
    QWidget *item = tree ? tree->indexWidget(index) : nullptr;
    if (!item)
        return QSize(0, 0);
    return QSize(option.widget->minimumWidth(), item->height());
}

SourceTree::SourceTree(QWidget *parent) : QListView(parent)
{
    // The model keeps this view as its view.
    stm = new SourceTreeModel(this);
    // Connected before the view is: the view lets go of the widgets of rows
    // that go as soon as it hears of it.
    connect(stm, &QAbstractItemModel::modelAboutToBeReset, this, [this]() { RowsGo(0, stm->Count() - 1); });
    // Qt gives the removed range inclusive; a reset covers 0 to Count() - 1, which is an empty
    // range for an empty model.
    connect(stm, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { RowsGo(first, last); });
    setModel(stm);
    // The rules match any widget inside the list whose bgColor property holds a tag number from 1
    // to 8.
    setStyleSheet(ColorTagRules);
    // The eye and the lock of each row reach screen readers with the row.
    ExposeRowWidgets(this);

    // Run now so the empty-list hint exists before the first paint, and again whenever the style
    // changes.
    UpdateNoSourcesMessage();
    connect(App(), &VYNApp::StyleChanged, this, &SourceTree::UpdateNoSourcesMessage);
    connect(App(), &VYNApp::StyleChanged, this, &SourceTree::UpdateIcons);
    // A selected hidden source's name takes the new theme's text colour.
    connect(App(), &VYNApp::StyleChanged, this, [this] {
        for (int i = 0; i < stm->Count(); i++) {
            if (SourceTreeItem *row = GetItemWidget(i))
                row->UpdateNameColor();
        }
    });

    // The delegate's parent is the tree; sizeHint finds the tree through that parent.
    setItemDelegate(new SourceTreeDelegate(this));

    // Rows that go take their selection along without a selection change:
    // what the window shows of the selection is brought up to date.
    auto selectionFollowsRows = [this]() {
        if (VYNBasic *main = Main()) {
            main->UpdateContextBarDeferred(false);
            main->UpdateEditMenu();
        }
    };
    // These fire after the rows are gone, so the window reads the selection that is left.
    connect(stm, &QAbstractItemModel::rowsRemoved, this, selectionFollowsRows);
    connect(stm, &QAbstractItemModel::modelReset, this, selectionFollowsRows);
}

SourceTree::~SourceTree()
{
    // The main window and its undo history are already gone here.
    ClearPendingGroup();

    // The rows go after the list's members: they let go of their items now.
    for (SourceTreeItem *row : findChildren<SourceTreeItem *>())
        row->DisconnectSignals();
}

// Each call adds one to the scene's row count, so each must be matched by one StopFollowing for
// the same scene. For example, two rows in scene S take the count from 0 to 1, which connects the
// six signals, and then to 2. Two StopFollowing calls bring it back to 0 and disconnect them.
// followedScenes is touched only on the GUI thread, so it is changed outside the mutex.
void SourceTree::FollowItem(SourceTreeItem *row, vyn_sceneitem_t *item, vyn_source_t *scene)
{
    FollowedScene &followed = followedScenes[scene];
    if (followed.rows++ == 0) {
        signal_handler_t *handler = vyn_source_get_signal_handler(scene);
        followed.connections.emplace_back(handler, "remove", SceneRemoved, this);
        followed.connections.emplace_back(handler, "item_remove", ItemRemoved, this);
        followed.connections.emplace_back(handler, "item_select", ItemSelected, this);
        followed.connections.emplace_back(handler, "item_deselect", ItemDeselected, this);
        followed.connections.emplace_back(handler, "item_visible", ItemVisible, this);
        followed.connections.emplace_back(handler, "item_locked", ItemLocked, this);
    }
    std::lock_guard lock(followingMutex);
    FollowingRow &following = followingRows[item];
    // An item followed under another scene before (moved into or out of a group) leaves that
    // scene's item set.
    if (following.scene && following.scene != scene)
        ForgetItem(following.scene, item);
    following = FollowingRow{row, scene};
    // Lets SceneRemoved find a scene's items without a walk of every row.
    followedItems[scene].insert(item);
}

// followingMutex held.
void SourceTree::ForgetItem(vyn_source_t *scene, vyn_sceneitem_t *item)
{
    // Empty sets are erased, so followedItems holds only scenes that still have followed items.
    auto items = followedItems.find(scene);
    if (items == followedItems.end())
        return;
    items->second.erase(item);
    if (items->second.empty())
        followedItems.erase(items);
}

void SourceTree::StopFollowing(SourceTreeItem *row, vyn_sceneitem_t *item, vyn_source_t *scene)
{
    {
        // A row that replaced this one for the item keeps it.
        std::lock_guard lock(followingMutex);
        auto found = followingRows.find(item);
        // Only the row still registered for the item drops the mapping. The scene's count below is
        // lowered in every case, matching the count FollowItem raised.
        if (found != followingRows.end() && found->second.row == row) {
            ForgetItem(found->second.scene, item);
            followingRows.erase(found);
        }
    }

    // Disconnected without the mutex: a signal being raised holds the
    // scene's connections while it waits for the mutex.
    auto followed = followedScenes.find(scene);
    if (followed != followedScenes.end() && --followed->second.rows == 0) {
        // The connections move into a local, so the map entry is erased first; they are
        // disconnected when the local is destroyed at the end of the block.
        std::vector<VYNSignal> connections = std::move(followed->second.connections);
        followedScenes.erase(followed);
    }
}

// An item without a registered row is ignored.
void SourceTree::InvokeRow(vyn_sceneitem_t *item, const char *slot, QGenericArgument argument)
{
    std::unique_lock lock(followingMutex);
    auto found = followingRows.find(item);
    if (found == followingRows.end())
        return;
    SourceTreeItem *row = found->second.row;
    if (QThread::currentThread() == thread()) {
        // Only this thread deletes rows; the slot may change the rows.
        lock.unlock();
        QMetaObject::invokeMethod(row, slot, Qt::DirectConnection, argument);
    } else {
        // Posted while the row cannot go.
        QMetaObject::invokeMethod(row, slot, Qt::QueuedConnection, argument);
    }
}

static vyn_sceneitem_t *SignalItem(calldata_t *params)
{
    return static_cast<vyn_sceneitem_t *>(calldata_ptr(params, "item"));
}

void SourceTree::ItemSelected(void *data, calldata_t *params)
{
    static_cast<SourceTree *>(data)->InvokeRow(SignalItem(params), "Select");
}

void SourceTree::ItemDeselected(void *data, calldata_t *params)
{
    static_cast<SourceTree *>(data)->InvokeRow(SignalItem(params), "Deselect");
}

void SourceTree::ItemVisible(void *data, calldata_t *params)
{
    bool visible = calldata_bool(params, "visible");
    static_cast<SourceTree *>(data)->InvokeRow(SignalItem(params), "VisibilityChanged", Q_ARG(bool, visible));
}

void SourceTree::ItemLocked(void *data, calldata_t *params)
{
    bool locked = calldata_bool(params, "locked");
    static_cast<SourceTree *>(data)->InvokeRow(SignalItem(params), "LockedChanged", Q_ARG(bool, locked));
}

// The check under the lock skips items no row shows. The lock is released before invoking, because
// on the GUI thread Remove runs directly and changes the rows.
void SourceTree::ItemRemoved(void *data, calldata_t *params)
{
    auto *tree = static_cast<SourceTree *>(data);
    vyn_sceneitem_t *item = SignalItem(params);
    {
        std::lock_guard lock(tree->followingMutex);
        if (!item || tree->followingRows.count(item) == 0)
            return;
    }
    QMetaObject::invokeMethod(tree, "Remove", Q_ARG(VYNSceneItem, VYNSceneItem(item)));
    tree->InvokeRow(item, "Clear");
}

// The rows of a removed scene or group let go of their items.
void SourceTree::SceneRemoved(void *data, calldata_t *params)
{
    // The item list is copied under the lock and cleared outside it. InvokeRow takes the mutex
    // itself, and the Clear slots can change the very set being walked.
    auto *tree = static_cast<SourceTree *>(data);
    auto *scene = static_cast<vyn_source_t *>(calldata_ptr(params, "source"));
    std::vector<vyn_sceneitem_t *> items;
    {
        std::lock_guard lock(tree->followingMutex);
        auto followed = tree->followedItems.find(scene);
        if (followed != tree->followedItems.end())
            items.assign(followed->second.begin(), followed->second.end());
    }
    for (vyn_sceneitem_t *item : items)
        tree->InvokeRow(item, "Clear");
}

// Walks up the parent chain to the main window; when no ancestor is one, falls back to
// VYNBasic::Get().
VYNBasic *SourceTree::Main() const
{
    for (QObject *object = parent(); object; object = object->parent()) {
        if (auto *main = qobject_cast<VYNBasic *>(object))
            return main;
    }
    return VYNBasic::Get();
}

// Null when the row has no widget or its widget is not a SourceTreeItem.
SourceTreeItem *SourceTree::GetItemWidget(int row) const
{
    return qobject_cast<SourceTreeItem *>(indexWidget(stm->createIndex(row, 0)));
}

// Releases the reference taken by BeginPendingGroup but leaves the undo stack alone. Finish and
// Drop pop the stack themselves, while the destructor, run after the main window is gone, only
// releases.
void SourceTree::ClearPendingGroup()
{
    vyn_data_release(pendingGroupBackup);
    pendingGroupBackup = nullptr;
    pendingGroupScene = nullptr;
}

// A grouping still waiting is finished first, so each push_disabled is matched by one
// pop_disabled. A null backup or a missing main window then leaves nothing pending. The scene is
// kept as a weak reference: a scene removed meanwhile yields no entry.
void SourceTree::BeginPendingGroup(vyn_data_t *backup, vyn_scene_t *scene)
{
    // A grouping still waiting for its name is recorded first.
    if (pendingGroupBackup)
        FinishPendingGroup(QTStr("Group"));

    VYNBasic *main = Main();
    if (!main || !backup)
        return;

    vyn_data_addref(backup);
    pendingGroupBackup = backup;
    pendingGroupScene = VYNGetWeakRef(vyn_scene_get_source(scene));
    main->UndoStack().push_disabled();
}

void SourceTree::FinishPendingGroup(const QString &groupName)
{
    VYNBasic *main = Main();
    if (!pendingGroupBackup || !main)
        return;

    // Both values are taken before ClearPendingGroup resets the members they come from.
    VYNData before(pendingGroupBackup);
    VYNSource sceneSource = VYNGetStrongRef(pendingGroupScene);
    ClearPendingGroup();
    // Recording resumes before the entry is created, so the entry is kept.
    main->UndoStack().pop_disabled();

    // The entry restores the scene that was grouped, whichever is edited now.
    vyn_scene_t *scene = vyn_scene_from_source(sceneSource);
    // The grouped scene is gone: recording has resumed, but no entry is made.
    if (!scene)
        return;
    VYNData after = main->BackupScene(scene);
    main->CreateSceneUndoRedoAction(QTStr("Undo.GroupItems").arg(groupName), before, after);
}

void SourceTree::DropPendingGroup()
{
    VYNBasic *main = Main();
    if (!pendingGroupBackup || !main)
        return;

    ClearPendingGroup();
    main->UndoStack().pop_disabled();
}

// Rows that go end their edit, and let go of their items now rather than
// when the view deletes their widgets later: a removal the list learns of
// by a rebuild (an undo or redo restoring a scene) must release what it
// removed before anything else runs, as a removal it is told of does.
void SourceTree::RowsGo(int first, int last)
{
    // The range is clamped to the rows that exist. Every open edit in the range ends, discarding
    // its typed name, before any row in it lets go of its item.
    for (int i = std::max(first, 0); i <= last && i < stm->Count(); i++) {
        SourceTreeItem *row = GetItemWidget(i);
        if (row && row->IsEditing())
            row->ExitEditMode(false);
    }
    for (int i = std::max(first, 0); i <= last && i < stm->Count(); i++) {
        if (SourceTreeItem *row = GetItemWidget(i))
            row->Clear();
    }
}

// Every row gets a new widget, even one that already has one; setIndexWidget deletes the widget it
// replaces. With 600 rows, requests are delivered after rows 256 and 512 and once more at the end.
void SourceTree::ResetWidgets()
{
    stm->UpdateGroupState(false);
    for (int i = 0; i < stm->Count(); i++) {
        QModelIndex index = stm->createIndex(i, 0);
        setIndexWidget(index, new SourceTreeItem(this, stm->rows[size_t(i)]));
        if ((i + 1) % RowsPerDelivery == 0)
            DeliverRowRequests();
    }
    DeliverRowRequests();
}

void SourceTree::UpdateWidget(const QModelIndex &index, vyn_sceneitem_t *item)
{
    setIndexWidget(index, new SourceTreeItem(this, VYNSceneItem(item)));
}

// Rows that have widgets are only updated; only rows without widgets are built and counted. For
// example, 300 built rows deliver requests at 256 and once after the loop. Nothing built means no
// delivery.
void SourceTree::UpdateWidgets(bool force)
{
    int made = 0;
    for (int i = 0; i < stm->Count(); i++) {
        if (SourceTreeItem *row = GetItemWidget(i)) {
            row->Update(force);
            continue;
        }
        UpdateWidget(stm->createIndex(i, 0), stm->rows[size_t(i)]);
        if (++made % RowsPerDelivery == 0)
            DeliverRowRequests();
    }
    if (made > 0)
        DeliverRowRequests();
}

void SourceTree::SelectItem(vyn_sceneitem_t *item, bool select)
{
    // An item that is not listed is ignored.
    int row = stm->Find(item);
    if (row == -1)
        return;

    // The engine echoes every selection the list makes: the list has it.
    QModelIndex index = stm->createIndex(row, 0);
    if (selectionModel()->isSelected(index) == select)
        return;
    selectionModel()->select(index, select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

void SourceTree::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    {
        // While the engine takes the view's selection, the list's own signals are blocked. The
        // engine's echo then finds each index already in that state in SelectItem.
        QSignalBlocker blocker(this);
        for (const QModelIndex &index : selected.indexes()) {
            // Get returns null for a row outside the list, which is skipped.
            if (VYNSceneItem item = stm->Get(index.row()))
                vyn_sceneitem_select(item, true);
        }
        for (const QModelIndex &index : deselected.indexes()) {
            if (VYNSceneItem item = stm->Get(index.row()))
                vyn_sceneitem_select(item, false);
        }
    }
    QListView::selectionChanged(selected, deselected);

    // The name colours are set with the selection state given outright, since the rows are known
    // to have just changed.
    for (const QItemSelection *changed : {&selected, &deselected}) {
        for (const QModelIndex &index : changed->indexes()) {
            if (SourceTreeItem *row = GetItemWidget(index.row()))
                row->UpdateNameColor(changed == &selected);
        }
    }

    // Once for the whole change, not once for every row of a select all.
    if (VYNBasic *main = Main()) {
        main->UpdateContextBarDeferred(false);
        main->UpdateEditMenu();
    }
}

// True when the selection is not empty and every selected row is a non-group item directly in the
// edited scene. Rows of group members belong to their group's scene, so they make it false.
bool SourceTree::MultipleBaseSelected() const
{
    QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return false;

    VYNScene scene = stm->EditedScene();
    return std::all_of(selected.begin(), selected.end(), [&](const QModelIndex &index) {
        VYNSceneItem item = stm->Get(index.row());
        return !vyn_sceneitem_is_group(item) && vyn_sceneitem_get_scene(item) == scene;
    });
}

// True when the selection is not empty and every selected row is a group.
bool SourceTree::GroupsSelected() const
{
    QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return false;

    return std::all_of(selected.begin(), selected.end(),
                       [&](const QModelIndex &index) { return vyn_sceneitem_is_group(stm->Get(index.row())); });
}

// True when any selected row lies inside a group, meaning its scene is not the edited one. An
// empty selection gives false.
bool SourceTree::GroupedItemsSelected() const
{
    QModelIndexList selected = selectionModel()->selectedIndexes();
    VYNScene scene = stm->EditedScene();
    return std::any_of(selected.begin(), selected.end(), [&](const QModelIndex &index) {
        return vyn_sceneitem_get_scene(stm->Get(index.row())) != scene;
    });
}

// The theme's icons come with its style, which the window takes when it is
// first shown or the theme changes: the rows keep their widgets and only
// their icons change.
void SourceTree::UpdateIcons()
{
    for (int i = 0; i < stm->Count(); i++) {
        if (SourceTreeItem *row = GetItemWidget(i))
            row->UpdateIcon();
    }
}

// The flag is stored before the model hears of a scene change, so whatever the change builds reads
// the new value.
void SourceTree::SetIconsVisible(bool visible)
{
    showIcons = visible;
    stm->SceneChanged();
}

void SourceTree::UpdateNoSourcesMessage()
{
    std::string darkPath;
    GetDataFilePath("themes/Dark/no_sources.svg", darkPath);

    // A dark theme loads the picture from the data files, while any other theme loads it from the
    // built-in resources.
    QString file = App()->IsThemeDark() ? QString::fromStdString(darkPath) : QString(":res/images/no_sources.svg");
    emptyIcon.load(file);

    QTextOption textOption(Qt::AlignHCenter);
    textOption.setWrapMode(QTextOption::WordWrap);

    // The text is shown as rich text, so its line breaks become <br/>. The prepared flag is reset
    // so the next empty paint lays the text out again with the painter's font.
    QString text = QTStr("NoSources.Label").replace("\n", "<br/>");
    emptyText.setText(text);
    emptyText.setTextOption(textOption);
    emptyText.setTextFormat(Qt::RichText);
    emptyTextPrepared = false;
}

void SourceTree::paintEvent(QPaintEvent *event)
{
    // The hint is painted only while the model has no rows.
    if (!stm || stm->Count() > 0) {
        QListView::paintEvent(event);
        return;
    }

    QPainter painter(viewport());

    if (!emptyTextPrepared) {
        emptyText.prepare(QTransform(), painter.font());
        emptyTextPrepared = true;
    }

    double w = width();
    double h = height();
    QSizeF textSize = emptyText.size();
    // A 32 px icon with the text 16 px below it; 48 = 32 + 16. For example, with h = 400 and a
    // text height of 40, top = 200 - 44 = 156, so the icon spans 156 to 188 and the text starts at
    // 204.
    double top = h / 2.0 - (textSize.height() + 48.0) / 2.0;

    QRectF iconRect(std::round(w / 2.0 - 16.0), std::round(top), 32.0, 32.0);
    emptyIcon.render(&painter, iconRect);

    painter.drawStaticText(int(w / 2.0 - textSize.width() / 2.0), int(top + 48.0), emptyText);
}

void SourceTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Only left-button double clicks reach the list.
    if (event->button() == Qt::LeftButton)
        QListView::mouseDoubleClickEvent(event);
}

void SourceTree::ReorderItems()
{
    stm->ReorderItems();
}

void SourceTree::RefreshItems()
{
    stm->SceneChanged();
}

void SourceTree::Remove(VYNSceneItem item)
{
    VYNBasic *main = Main();
    // The model row goes even without a main window.
    stm->Remove(item);
    if (!main)
        return;

    main->SaveProject();

    // Removals made while saving is disabled or while scene items are being restored (undo and
    // redo) are not logged as the user's.
    if (!main->SavingDisabled() && !main->RestoringSceneItems()) {
        vyn_source_t *source = vyn_sceneitem_get_source(item);
        vyn_source_t *sceneSource = vyn_scene_get_source(vyn_sceneitem_get_scene(item));
        blog(LOG_INFO, "User Removed source '%s' (%s) from scene '%s'", vyn_source_get_name(source),
             vyn_source_get_id(source), vyn_source_get_name(sceneSource));
    }
}

void SourceTree::GroupSelectedItems()
{
    QModelIndexList indices = selectionModel()->selectedIndexes();
    // selectedIndexes comes in selection order; the model gets the rows top first.
    std::sort(indices.begin(), indices.end());
    stm->GroupSelectedItems(indices);
}

void SourceTree::UngroupSelectedGroups()
{
    QModelIndexList indices = selectionModel()->selectedIndexes();
    stm->UngroupSelectedGroups(indices);
}

void SourceTree::AddGroup()
{
    stm->AddGroup();
}

// Toggles the edit. Returns true only when an edit began; an edit already open is saved and ended
// instead, giving false.
bool SourceTree::Edit(int row)
{
    if (row < 0 || row >= stm->Count())
        return false;

    SourceTreeItem *item = GetItemWidget(row);
    if (!item)
        return false;

    if (item->IsEditing()) {
        item->ExitEditMode(true);
        return false;
    }

    item->EnterEditMode();
    edit(stm->createIndex(row, 0));
    return true;
}

void SourceTree::NewGroupEdit(int row)
{
    // Only when the edit did not begin and a grouping is still waiting is the grouping recorded,
    // under "Unknown", so undo recording resumes.
    if (Edit(row) || !pendingGroupBackup)
        return;

    blog(LOG_WARNING, "Uh, somehow the edit didn't process, this code should never be reached.\n"
                      "The new group's name edit ended before it began, so the\n"
                      "grouping's undo entry is recorded here instead, under an\n"
                      "unknown name.\n"
                      "The group itself is fine; only the name of its undo entry\n"
                      "is missing.\n"
                      "If you see this, please report what you did just before,\n"
                      "together with this log.\n"
                      "Nothing needs to be done to recover.\n"
                      "Thank you.");

    FinishPendingGroup("Unknown");
}

void SourceTree::dropEvent(QDropEvent *event)
{
    // Only drags from this list are reordered here; any other drop goes to the base class.
    if (event->source() != this) {
        QListView::dropEvent(event);
        return;
    }

    VYNBasic *main = Main();
    VYNScene scene = stm->EditedScene();
    if (!main || !scene) {
        QListView::dropEvent(event);
        return;
    }

    QModelIndexList indices = selectionModel()->selectedIndexes();
    DropIndicatorPosition indicator = dropIndicatorPosition();
    int row = indexAt(event->position().toPoint()).row();
    bool emptyDrop = row == -1;

    // A drop below every row counts as a drop under the last row, at the top level.
    if (emptyDrop) {
        if (stm->Count() == 0) {
            QListView::dropEvent(event);
            return;
        }
        row = stm->Count() - 1;
        indicator = QAbstractItemView::BelowItem;
    }

    vyn_sceneitem_t *dropItem = stm->rows[size_t(row)];
    // The drop target's group: the row itself when it is a group, or else the group holding it,
    // which is null at the top level.
    vyn_sceneitem_t *dropGroup = vyn_sceneitem_is_group(dropItem) ? dropItem : vyn_sceneitem_get_group(scene, dropItem);

    bool dropOnCollapsed = false;
    // Dropping above a group's header, or in the empty space, places the rows outside any group.
    if (emptyDrop || (vyn_sceneitem_is_group(dropItem) && indicator == QAbstractItemView::AboveItem))
        dropGroup = nullptr;
    else
        dropOnCollapsed = dropGroup && GroupCollapsed(dropGroup);

    // From here on, row is an insertion index from 0 to Count(): the drop target's row for
    // "above", the one after it otherwise.
    if (indicator != QAbstractItemView::AboveItem)
        row++;

    if (row < 0 || row > stm->Count()) {
        QListView::dropEvent(event);
        return;
    }

    bool hasGroups = std::any_of(indices.begin(), indices.end(), [&](const QModelIndex &index) {
        return vyn_sceneitem_is_group(stm->rows[size_t(index.row())]);
    });

    // Groups stay outside groups. When the row under the insertion point is not inside dropGroup,
    // the drop goes to the top level.
    if (hasGroups) {
        vyn_sceneitem_t *below = row == stm->Count() ? nullptr : stm->rows[size_t(row)].Get();
        if (!below || vyn_sceneitem_get_group(scene, below) != dropGroup) {
            dropGroup = nullptr;
            dropOnCollapsed = false;
        }
    }

    // Groups dropped between two members of one group are left to the base class, and no reorder
    // is made.
    if (dropGroup && hasGroups) {
        QListView::dropEvent(event);
        return;
    }

    // The backups also cover the groups whose contents change: the scenes of selected members
    // outside the edited scene, and the target group.
    std::vector<vyn_source_t *> undoSources;
    for (const QModelIndex &index : indices) {
        vyn_scene_t *itemScene = vyn_sceneitem_get_scene(stm->rows[size_t(index.row())]);
        if (itemScene != scene)
            undoSources.push_back(vyn_scene_get_source(itemScene));
    }
    if (dropGroup)
        undoSources.push_back(vyn_sceneitem_get_source(dropGroup));
    VYNData before = main->BackupScene(scene, &undoSources);

    // Members selected along with groups are dropped, since they move with their group. Each
    // selected group then gets all of its listed members inserted right after it. Inserting at i +
    // 1 while j counts down keeps them in row order: a group at row 2 with members at rows 3 and 4
    // becomes 2, 3, 4.
    if (hasGroups) {
        for (int i = int(indices.size()) - 1; i >= 0; i--) {
            if (vyn_sceneitem_get_scene(stm->rows[size_t(indices[i].row())]) != scene)
                indices.removeAt(i);
        }
        for (int i = int(indices.size()) - 1; i >= 0; i--) {
            vyn_sceneitem_t *item = stm->rows[size_t(indices[i].row())];
            if (!vyn_sceneitem_is_group(item))
                continue;
            for (int j = stm->Count() - 1; j >= 0; j--) {
                if (vyn_sceneitem_get_group(scene, stm->rows[size_t(j)]) == item)
                    indices.insert(i + 1, stm->createIndex(j, 0));
            }
        }
    }

    // Persistent indexes follow the moves, top first.
    QList<QPersistentModelIndex> persistent;
    for (const QModelIndex &index : indices)
        persistent.append(QPersistentModelIndex(index));
    std::sort(persistent.begin(), persistent.end());

    int to = row;
    for (const QPersistentModelIndex &index : persistent) {
        int from = index.row();
        // Moving down, the row's removal shifts the target up by one. For example, in a, b, c, d,
        // e, f, moving b and c before f (to = 5) puts each at row 4 in turn, giving a, d, e, b, c,
        // f. beginMoveRows takes the target as it was before the removal.
        int finalPos = to > from ? to - 1 : to;
        if (finalPos != from) {
            stm->beginMoveRows(QModelIndex(), from, from, QModelIndex(), to);
            VYNSceneItem moved = stm->rows[size_t(from)];
            stm->rows.erase(stm->rows.begin() + from);
            stm->rows.insert(stm->rows.begin() + finalPos, moved);
            stm->endMoveRows();
        }
        to = index.row() + 1;
    }

    // Sorted again, giving the first and last rows of the moved block.
    std::sort(persistent.begin(), persistent.end());
    int first = persistent.first().row();
    int last = persistent.last().row();

    // IsDropReorderActive reads true only while the scene is being reordered.
    dropReorderActive = true;
    ReorderScene(scene, dropGroup, hasGroups, first, last);
    dropReorderActive = false;

    VYNData after = main->BackupScene(scene, &undoSources);
    QString sceneName = QString::fromUtf8(vyn_source_get_name(vyn_scene_get_source(scene)));
    main->CreateSceneUndoRedoAction(QTStr("Undo.ReorderSources").arg(sceneName), before, after);

    // Rows dropped into a collapsed group leave the list, because its members are not listed.
    if (dropOnCollapsed) {
        stm->beginRemoveRows(QModelIndex(), first, last);
        stm->rows.erase(stm->rows.begin() + first, stm->rows.begin() + last + 1);
        stm->endRemoveRows();
    }

    UpdateWidgets(true);

    event->accept();
    // Reported as a copy so the drag does not remove the dragged rows, as it would after a move.
    event->setDropAction(Qt::CopyAction);
    QListView::dropEvent(event);
}

// Runs inside vyn_scene_atomic_update, so the whole new order reaches the scene in one update.
void SourceTree::ReorderScene(vyn_scene_t *scene, vyn_sceneitem_t *dropGroup, bool hasGroups, int first, int last)
{
    struct Context {
        SourceTree *tree;
        vyn_scene_t *scene;
        vyn_sceneitem_t *dropGroup;
        bool hasGroups;
        int first;
        int last;
    } context{this, scene, dropGroup, hasGroups, first, last};

    vyn_scene_atomic_update(
        scene,
        [](void *data, vyn_scene_t *) {
            auto *c = static_cast<Context *>(data);
            std::vector<vyn_sceneitem_order_info> order;

            // Rows are walked top first and each entry goes to the front, so the vector ends in
            // reverse row order.
            auto insertFront = [&](vyn_sceneitem_t *group, vyn_sceneitem_t *item) {
                order.insert(order.begin(), vyn_sceneitem_order_info{group, item});
            };
            auto flush = [&](vyn_sceneitem_t *group) {
                // A collapsed group's members have no rows, so they are enumerated from the group
                // itself and placed right after the group's own entry. An expanded group's members
                // were already inserted, and the header goes in front of them.
                if (GroupCollapsed(group)) {
                    std::vector<vyn_sceneitem_t *> members;
                    vyn_sceneitem_group_enum_items(
                        group,
                        [](vyn_scene_t *, vyn_sceneitem_t *item, void *param) {
                            static_cast<std::vector<vyn_sceneitem_t *> *>(param)->push_back(item);
                            return true;
                        },
                        &members);
                    for (size_t i = 0; i < members.size(); i++)
                        order.insert(order.begin() + long(i), vyn_sceneitem_order_info{group, members[i]});
                }
                order.insert(order.begin(), vyn_sceneitem_order_info{nullptr, group});
            };

            vyn_sceneitem_t *lastGroup = nullptr;
            SourceTreeModel *model = c->tree->stm;
            for (int i = 0; i < model->Count(); i++) {
                vyn_sceneitem_t *item = model->rows[size_t(i)];
                if (vyn_sceneitem_is_group(item)) {
                    if (lastGroup)
                        flush(lastGroup);
                    lastGroup = item;
                    continue;
                }

                // Without groups in the drop, every moved row takes the target group, which may be
                // null for the top level. Every other row keeps its own group.
                vyn_sceneitem_t *group = !c->hasGroups && i >= c->first && i <= c->last
                                             ? c->dropGroup
                                             : vyn_sceneitem_get_group(c->scene, item);
                // A group's header is written once the rows after it stop being its members.
                if (lastGroup && lastGroup != group)
                    flush(lastGroup);
                lastGroup = group;
                insertFront(group, item);
            }
            if (lastGroup)
                flush(lastGroup);

            vyn_scene_reorder_items2(c->scene, order.data(), order.size());
        },
        &context);
}
