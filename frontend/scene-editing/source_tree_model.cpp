// The source list's model: the edited scene's items, topmost first, with the
// members of expanded groups after their group's row.

#include "scene-editing/source_tree.hpp"

#include <QItemSelection>
#include <QItemSelectionModel>

#include <algorithm>
#include <unordered_set>

#include "canvas/scene_tree_walk.hpp"
#include "main-window/window_basic_main.hpp"
#include "scene-editing/numbered_name.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Keeps the source list's rows as a flat vector of scene items. SourceListItems builds the rows
// from the engine's scene tree, and the model rebuilds them fully in SceneChanged, with smaller
// edits through moves, inserts and removals. Group membership is not stored: LastRowInside works
// it out from the order of the rows. A row-of-item map backs Find, and it is rebuilt lazily after
// any row change signal. Frontend events rebuild or clear the rows, and the tree view receives
// selection, widget and edit requests back from the model.
bool GroupCollapsed(vyn_sceneitem_t *item)
{
    VYNDataAutoRelease data = vyn_sceneitem_get_private_settings(item);
    return vyn_data_get_bool(data, "collapsed");
}

} // namespace

std::vector<VYNSceneItem> SourceListItems(vyn_scene_t *scene)
{
    std::vector<VYNSceneItem> items;
    if (!scene)
        return items;

    // The walk goes bottom-most first, a group's members before the group
    // itself; the list is that order reversed.
    WalkSceneTree(
        scene,
        [&](vyn_sceneitem_t *item) {
            // Items whose source is removed are left out, together with anything they hold.
            if (vyn_source_removed(vyn_sceneitem_get_source(item)))
                return SceneTreeStep::Skip;
            // A collapsed group is added here, when the walk reaches it, and then skipped, so none
            // of its members become rows.
            if (vyn_sceneitem_is_group(item) && GroupCollapsed(item)) {
                items.emplace_back(item);
                return SceneTreeStep::Skip;
            }
            return SceneTreeStep::Visit;
        },
        [&](vyn_sceneitem_t *item) { items.emplace_back(item); });
    // For example, a scene holding A (bottom) and an expanded group G with members m1 then m2 is
    // walked as A, m1, m2, G. Reversed, the rows are G, m2, m1, A.
    std::reverse(items.begin(), items.end());
    return items;
}

VYNScene SourceTreeModel::EditedScene() const
{
    VYNBasic *main = view->Main();
    return main ? main->GetCurrentScene() : VYNScene();
}

SourceTreeModel::SourceTreeModel(SourceTree *view_) : QAbstractListModel(view_), view(view_)
{
    // The model reacts to preview scene changes, exit and collection cleanup. The destructor
    // removes the same callback.
    vyn_frontend_add_event_callback(VYNFrontendEvent, this);

    // Every change of the rows, the list's own and those of drops, is made
    // between these signals.
    auto rowsChanged = [this] { rowOfItemCurrent = false; };
    // Each connection only marks the cached map stale. Find rebuilds it on its next call.
    connect(this, &QAbstractItemModel::rowsAboutToBeInserted, this, rowsChanged);
    connect(this, &QAbstractItemModel::rowsInserted, this, rowsChanged);
    connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this, rowsChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
    connect(this, &QAbstractItemModel::rowsAboutToBeMoved, this, rowsChanged);
    connect(this, &QAbstractItemModel::rowsMoved, this, rowsChanged);
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, rowsChanged);
    connect(this, &QAbstractItemModel::modelReset, this, rowsChanged);
    connect(this, &QAbstractItemModel::layoutAboutToBeChanged, this, rowsChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, rowsChanged);
}

SourceTreeModel::~SourceTreeModel()
{
    vyn_frontend_remove_event_callback(VYNFrontendEvent, this);
}

void SourceTreeModel::VYNFrontendEvent(enum vyn_frontend_event event, void *data)
{
    auto *stm = static_cast<SourceTreeModel *>(data);

    switch (event) {
    case VYN_FE_PREVIEW_SCENE_CHANGED:
        stm->SceneChanged();
        break;
    case VYN_FE_EXIT:
    case VYN_FE_SCENE_COLLECTION_CLEANUP:
        stm->Clear();
        break;
    default:
        break;
    }
}

int SourceTreeModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the root has rows.
    return parent.isValid() ? 0 : int(rows.size());
}

QVariant SourceTreeModel::data(const QModelIndex &index, int role) const
{
    // Only the accessible text is provided, which is the source's name. The row widgets draw
    // everything else.
    if (role == Qt::AccessibleTextRole && index.isValid() && index.row() < Count()) {
        vyn_source_t *source = vyn_sceneitem_get_source(rows[size_t(index.row())]);
        return QString::fromUtf8(vyn_source_get_name(source));
    }
    return QVariant();
}

Qt::DropActions SourceTreeModel::supportedDropActions() const
{
    return QAbstractListModel::supportedDropActions() | Qt::MoveAction;
}

Qt::ItemFlags SourceTreeModel::flags(const QModelIndex &index) const
{
    // The space outside any row accepts drops.
    if (!index.isValid())
        return QAbstractListModel::flags(index) | Qt::ItemIsDropEnabled;

    Qt::ItemFlags itemFlags = QAbstractListModel::flags(index) | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
    // Every row can be dragged and edited, but only group rows accept drops onto themselves.
    if (index.row() < Count() && vyn_sceneitem_is_group(rows[size_t(index.row())]))
        itemFlags |= Qt::ItemIsDropEnabled;
    return itemFlags;
}

VYNSceneItem SourceTreeModel::Get(int row) const
{
    // An out-of-range row returns an empty item instead of failing.
    if (row < 0 || row >= Count())
        return VYNSceneItem();
    return rows[size_t(row)];
}

int SourceTreeModel::Find(vyn_sceneitem_t *item) const
{
    if (!rowOfItemCurrent) {
        rowOfItem.clear();
        rowOfItem.reserve(rows.size());
        // If an item appears more than once, emplace keeps its first row.
        for (size_t i = 0; i < rows.size(); i++)
            rowOfItem.emplace(rows[i].Get(), int(i));
        rowOfItemCurrent = true;
    }
    auto found = rowOfItem.find(item);
    return found == rowOfItem.end() ? -1 : found->second;
}

void SourceTreeModel::Clear()
{
    // Any pending group is dropped before the rows it refers to go away.
    view->DropPendingGroup();
    beginResetModel();
    rows.clear();
    endResetModel();
    containsGroups = false;
}

void SourceTreeModel::SceneChanged()
{
    VYNScene scene = EditedScene();

    beginResetModel();
    // A scene-less EditedScene gives an empty list.
    rows = SourceListItems(scene);
    endResetModel();

    containsGroups =
        std::any_of(rows.begin(), rows.end(), [](const VYNSceneItem &item) { return vyn_sceneitem_is_group(item); });

    view->ResetWidgets();

    // The reset left nothing selected: the items selected in the scene are
    // selected in one change, each run of neighbouring rows as one range.
    QItemSelection selected;
    for (int i = 0; i < Count(); i++) {
        if (!vyn_sceneitem_selected(rows[size_t(i)]))
            continue;
        int last = i;
        // Neighbouring selected rows are joined. For example, selected rows 1, 2 and 4 become the
        // ranges 1–2 and 4–4.
        while (last + 1 < Count() && vyn_sceneitem_selected(rows[size_t(last + 1)]))
            last++;
        selected.select(createIndex(i, 0), createIndex(last, 0));
        i = last;
    }
    if (!selected.isEmpty())
        view->selectionModel()->select(selected, QItemSelectionModel::Select);

    // The selection came back from the items without their select signals:
    // the Edit menu's actions and their shortcuts follow it here.
    if (VYNBasic *main = view->Main())
        main->UpdateEditMenu();
}

void SourceTreeModel::ReorderItems()
{
    VYNScene scene = EditedScene();
    std::vector<VYNSceneItem> fresh = SourceListItems(scene);

    // A different count means rows were added or removed, which moves can't express, so the whole
    // list is rebuilt.
    if (fresh.size() != rows.size()) {
        SceneChanged();
        return;
    }

    for (;;) {
        size_t a = 0;
        // a is the first row that differs from the fresh order.
        while (a < rows.size() && rows[a] == fresh[a])
            a++;
        if (a == rows.size())
            return;

        size_t b = a + 1;
        // b is where that row's item now sits in the fresh order.
        while (b < fresh.size() && fresh[b] != rows[a])
            b++;
        // If only the last row differs, or the item isn't found later in the fresh order, no move
        // is worked out and the list is rebuilt.
        if (a == rows.size() - 1 || b == fresh.size()) {
            SceneChanged();
            return;
        }

        size_t n = 1;
        // n counts how many rows starting at a also follow their item to b, so they move as one
        // block.
        while (b + n < fresh.size() && rows[a + n] == fresh[b + n])
            n++;

        // The block moves in front of old row b+n. For example, rows X Y Z against fresh Y Z X
        // give a=0, b=2, n=1: X moves to the end, and the next pass finds no difference.
        beginMoveRows(QModelIndex(), int(a), int(a + n - 1), QModelIndex(), int(b + n));
        for (size_t i = 0; i < n; i++) {
            VYNSceneItem moved = rows[a];
            rows.erase(rows.begin() + long(a));
            rows.insert(rows.begin() + long(b + n - 1), moved);
        }
        endMoveRows();
    }
}

// A group brings rows for its members, so adding one rebuilds the whole list.
void SourceTreeModel::Add(vyn_sceneitem_t *item)
{
    if (vyn_sceneitem_is_group(item)) {
        SceneChanged();
        return;
    }

    // A new item's row goes at the top, before everything else.
    beginInsertRows(QModelIndex(), 0, 0);
    rows.insert(rows.begin(), VYNSceneItem(item));
    endInsertRows();

    view->UpdateWidget(createIndex(0, 0), item);
}

// Rows are in the order of the tree: a group's row is followed by the rows
// of what it holds, the members of the groups inside it after their own
// group's row, to any depth.
int SourceTreeModel::LastRowInside(int row) const
{
    std::unordered_set<vyn_scene_t *> inside;
    // A row that is not a group has no scene of its own, so its own row is returned.
    if (vyn_scene_t *groupScene = vyn_sceneitem_group_get_scene(rows[size_t(row)]))
        inside.insert(groupScene);
    int last = row;
    while (last + 1 < Count()) {
        vyn_sceneitem_t *next = rows[size_t(last + 1)];
        // The loop stops at the first row whose scene is not the group's or one nested inside it.
        if (!inside.count(vyn_sceneitem_get_scene(next)))
            break;
        if (vyn_scene_t *nested = vyn_sceneitem_group_get_scene(next))
            inside.insert(nested);
        last++;
    }
    return last;
}

void SourceTreeModel::Remove(vyn_sceneitem_t *item)
{
    int first = Find(item);
    if (first == -1)
        return;

    bool isGroup = vyn_sceneitem_is_group(item);
    // A group's row is removed together with every row shown inside it.
    int last = isGroup ? LastRowInside(first) : first;

    beginRemoveRows(QModelIndex(), first, last);
    rows.erase(rows.begin() + first, rows.begin() + last + 1);
    endRemoveRows();

    // The widgets are updated only if the list's last group went away.
    if (isGroup)
        UpdateGroupState(true);
}

void SourceTreeModel::ExpandGroup(vyn_sceneitem_t *item)
{
    int row = Find(item);
    if (row == -1)
        return;

    // The members are built the same way as the top level, so collapsed groups nested inside stay
    // collapsed.
    std::vector<VYNSceneItem> members = SourceListItems(vyn_sceneitem_group_get_scene(item));
    // An empty group adds no rows.
    if (members.empty())
        return;

    beginInsertRows(QModelIndex(), row + 1, row + int(members.size()));
    rows.insert(rows.begin() + row + 1, members.begin(), members.end());
    endInsertRows();

    view->UpdateWidgets();
}

void SourceTreeModel::CollapseGroup(vyn_sceneitem_t *item)
{
    int row = Find(item);
    if (row == -1 || !vyn_sceneitem_is_group(item))
        return;
    int first = row + 1;
    // When no rows follow inside, last is the group's own row and nothing is removed.
    int last = LastRowInside(row);
    if (last < first)
        return;

    beginRemoveRows(QModelIndex(), first, last);
    rows.erase(rows.begin() + first, rows.begin() + last + 1);
    endRemoveRows();
}

void SourceTreeModel::UpdateGroupState(bool update)
{
    bool nowHasGroups =
        std::any_of(rows.begin(), rows.end(), [](const VYNSceneItem &item) { return vyn_sceneitem_is_group(item); });
    // Nothing happens unless the list has gained its first group or lost its last one.
    if (nowHasGroups == containsGroups)
        return;

    containsGroups = nowHasGroups;
    if (update)
        view->UpdateWidgets(true);
}

QString SourceTreeModel::GetNewGroupName()
{
    QString name = QTStr("Group");
    int i = 2;
    // The plain group name is tried first, then numbered names from 2 upward, until a name no
    // source uses is found.
    for (;;) {
        VYNSourceAutoRelease existing = vyn_get_source_by_name(name.toUtf8().constData());
        if (!existing)
            return name;
        name = NumberedName(QTStr("Basic.Main.Group"), i++);
    }
}

void SourceTreeModel::AddGroup()
{
    QString name = GetNewGroupName();
    VYNScene scene = EditedScene();
    vyn_sceneitem_t *group = vyn_scene_add_group(scene, name.toUtf8().constData());
    if (!group)
        return;

    beginInsertRows(QModelIndex(), 0, 0);
    rows.insert(rows.begin(), VYNSceneItem(group));
    endInsertRows();

    view->UpdateWidget(createIndex(0, 0), group);
    UpdateGroupState(true);

    QMetaObject::invokeMethod(view, "Edit", Qt::QueuedConnection, Q_ARG(int, 0));
}

void SourceTreeModel::GroupSelectedItems(QModelIndexList &indices)
{
    if (indices.isEmpty())
        return;

    VYNBasic *main = view->Main();
    VYNScene scene = EditedScene();
    QString name = GetNewGroupName();

    std::vector<vyn_sceneitem_t *> items;
    items.reserve(size_t(indices.size()));
    // The items are gathered from the last selected index to the first.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        items.push_back(rows[size_t(it->row())]);

    // The scene is backed up before the group is inserted and handed to the tree as a pending
    // group. ExitEditMode later passes the chosen name to FinishPendingGroup.
    VYNData backup = main->BackupScene(scene);
    vyn_sceneitem_t *group = vyn_scene_insert_group(scene, name.toUtf8().constData(), items.data(), items.size());
    if (!group)
        return;

    view->BeginPendingGroup(backup, scene);

    for (vyn_sceneitem_t *item : items)
        vyn_sceneitem_select(item, false);

    containsGroups = true;
    view->UpdateWidgets(true);
    // The members are deselected and the new group is selected only after the widgets are updated
    // for a list that now holds a group.
    vyn_sceneitem_select(group, true);

    // The edit starts later, on the first selected row, for the new group's name.
    QMetaObject::invokeMethod(view, "NewGroupEdit", Qt::QueuedConnection, Q_ARG(int, indices.first().row()));
}

void SourceTreeModel::UngroupSelectedGroups(QModelIndexList &indices)
{
    if (indices.isEmpty())
        return;

    VYNBasic *main = view->Main();
    VYNScene scene = EditedScene();
    // The undo entry pairs full scene backups from before and after the ungrouping.
    VYNData before = main->BackupScene(scene);

    // Groups are ungrouped from the last selected index to the first. The rows vector stays as it
    // was until SceneChanged rebuilds it.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        vyn_sceneitem_group_ungroup(rows[size_t(it->row())]);

    SceneChanged();

    VYNData after = main->BackupScene(scene);
    main->CreateSceneUndoRedoAction(QTStr("Basic.Main.Ungroup"), before, after);
}
