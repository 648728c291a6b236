#pragma once

// The source list of the sources dock: one row per scene item of the scene
// being edited, topmost first, each row a live widget that follows its item.

#include <QAbstractListModel>
#include <QCheckBox>
#include <QFrame>
#include <QListView>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QSvgRenderer>

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <vyn-frontend-api.h>
#include <vyn.hpp>

class QHBoxLayout;
class VYNBasic;
class QLabel;
class QLineEdit;
class QSpacerItem;
class LockedCheckBox;
class SourceTree;
class VisibilityCheckBox;

// The expander of a group row; the theme draws it by its class name.
class SourceTreeSubItemCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;
};

// One row of the source list: colour tag, type icon, name, visibility and
// lock boxes, and an indentation or a group's expander in front.
class SourceTreeItem : public QFrame
{
    Q_OBJECT

public:
    enum class SourceRowKind { Initial, TopLevel, Group, GroupMember };

    SourceTreeItem(SourceTree *tree, VYNSceneItem sceneItem);
    ~SourceTreeItem() override;

    void Update(bool force);
    // Shows the icon the theme now gives the row's kind of source.
    void UpdateIcon();
    // Gives the name the colour that reads on the row's background: a hidden
    // source's grey, except on the selection colour. The list tells whether
    // the row is selected where it knows.
    void UpdateNameColor();
    void UpdateNameColor(bool selected);
    bool IsEditing() const { return nameEditor != nullptr; }
    SourceRowKind Kind() const { return rowKind; }
    vyn_sceneitem_t *SceneItem() const { return sceneItem; }

    void ReconnectSignals();
    void DisconnectSignals();
    void ExitEditModeInternal(bool save);

public slots:
    void Clear();
    // The item's source was removed: the row lets go of it and the list is
    // rebuilt.
    void SourceGone();
    void EnterEditMode();
    void ExitEditMode(bool save);
    void VisibilityChanged(bool visible);
    void LockedChanged(bool locked);
    void Renamed(const QString &name);
    void ExpandClicked(bool checked);
    void Select();
    void Deselect();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    static void GroupReorder(void *data, calldata_t *params);
    static void SourceRenamed(void *data, calldata_t *params);
    static void SourceRemoved(void *data, calldata_t *params);

    void ApplyColorTag();
    void OnVisibilityClicked(bool visible);
    void OnLockClicked(bool locked);

    SourceRowKind rowKind = SourceRowKind::Initial;
    // The icon whose picture the row shows.
    qint64 shownIconKey = 0;
    QSpacerItem *indentSpacer = nullptr;
    SourceTreeSubItemCheckBox *expander = nullptr;
    QLabel *iconLabel = nullptr;
    VisibilityCheckBox *visibleBox = nullptr;
    LockedCheckBox *lockBox = nullptr;
    QHBoxLayout *rowLayout = nullptr;
    QLabel *nameLabel = nullptr;
    QLineEdit *nameEditor = nullptr;
    std::string editedName;
    SourceTree *view = nullptr;
    VYNSceneItem sceneItem;
    // The item and scene whose signals the list hands this row, while it
    // does.
    vyn_sceneitem_t *followedItem = nullptr;
    vyn_source_t *followedScene = nullptr;

    VYNSignal groupReorderConn;
    VYNSignal sourceRenameConn;
    VYNSignal sourceRemoveConn;
};

// The rows of the source list for a scene: its items topmost first, each
// expanded group followed by its members, to any depth.
std::vector<VYNSceneItem> SourceListItems(vyn_scene_t *scene);

// The model behind the source list: the edited scene's items in row order,
// kept in step with the engine by small insertions, removals and moves.
class SourceTreeModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit SourceTreeModel(SourceTree *view);
    ~SourceTreeModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // A new reference to the row's item; null outside the list.
    VYNSceneItem Get(int row) const;
    // The row of the item; -1 when it is not listed.
    int Find(vyn_sceneitem_t *item) const;
    int Count() const { return int(rows.size()); }
    bool ContainsGroups() const { return containsGroups; }

    void Clear();
    void SceneChanged();
    void ReorderItems();
    void Add(vyn_sceneitem_t *item);
    void Remove(vyn_sceneitem_t *item);
    void ExpandGroup(vyn_sceneitem_t *item);
    void CollapseGroup(vyn_sceneitem_t *item);
    void UpdateGroupState(bool update);

    static QString GetNewGroupName();
    void AddGroup();
    void GroupSelectedItems(QModelIndexList &indices);
    void UngroupSelectedGroups(QModelIndexList &indices);

    static void VYNFrontendEvent(enum vyn_frontend_event event, void *data);

private:
    friend class SourceTree;

    VYNScene EditedScene() const;
    // The last row of what the group of `row` holds, to any depth; `row`
    // itself when it holds nothing listed or is no group.
    int LastRowInside(int row) const;

    SourceTree *view;
    std::vector<VYNSceneItem> rows;
    bool containsGroups = false;
    // The row of each listed item, made again by the first lookup after the
    // rows changed: rows look themselves up as they are built and selected.
    mutable std::unordered_map<vyn_sceneitem_t *, int> rowOfItem;
    mutable bool rowOfItemCurrent = false;
};

// Gives each row the height of its row widget.
class SourceTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The source list view: keeps the view's and the engine's selection in step,
// reorders by drag and drop with undo, and shows a hint while it is empty.
class SourceTree : public QListView
{
    Q_OBJECT

public:
    explicit SourceTree(QWidget *parent = nullptr);
    ~SourceTree() override;

    SourceTreeModel *GetStm() const { return stm; }
    // The main window that holds this list.
    VYNBasic *Main() const;
    SourceTreeItem *GetItemWidget(int row) const;
    bool IsDropReorderActive() const { return dropReorderActive; }
    bool IconsVisible() const { return showIcons; }

    void ResetWidgets();
    void UpdateWidget(const QModelIndex &index, vyn_sceneitem_t *item);
    void UpdateWidgets(bool force = false);
    void SelectItem(vyn_sceneitem_t *item, bool select);
    bool MultipleBaseSelected() const;
    bool GroupsSelected() const;
    bool GroupedItemsSelected() const;
    void UpdateIcons();
    void SetIconsVisible(bool visible);
    void UpdateNoSourcesMessage();

    // The backup taken before a grouping, waiting for the group's name.
    // While it waits the main window's undo history records nothing.
    vyn_data_t *PendingGroupBackup() const { return pendingGroupBackup; }
    void BeginPendingGroup(vyn_data_t *backup, vyn_scene_t *scene);
    // Records the grouping under the group's name and resumes recording.
    void FinishPendingGroup(const QString &groupName);
    // Resumes recording without an entry: the collection is going away.
    void DropPendingGroup();

    // Hands the row the signals of its item in `scene` (its scene or group)
    // from now on, until StopFollowing.
    void FollowItem(SourceTreeItem *row, vyn_sceneitem_t *item, vyn_source_t *scene);
    void StopFollowing(SourceTreeItem *row, vyn_sceneitem_t *item, vyn_source_t *scene);

public slots:
    void ReorderItems();
    void RefreshItems();
    void Remove(VYNSceneItem item);
    void GroupSelectedItems();
    void UngroupSelectedGroups();
    void AddGroup();
    bool Edit(int idx);
    void NewGroupEdit(int idx);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    // A row whose name edit is open loses it before its row widget goes, and
    // every row that goes lets go of its item.
    void RowsGo(int first, int last);
    void ClearPendingGroup();

    // The scene reorder of a drop; runs inside the engine's atomic update.
    void ReorderScene(vyn_scene_t *scene, vyn_sceneitem_t *dropGroup, bool hasGroups, int first, int last);

    // The item signals of the scenes and groups the rows show: one
    // connection per scene and signal for all its rows, handed to the row of
    // the item, so that a change of one item does not call every row.
    static void ItemSelected(void *data, calldata_t *params);
    static void ItemDeselected(void *data, calldata_t *params);
    static void ItemVisible(void *data, calldata_t *params);
    static void ItemLocked(void *data, calldata_t *params);
    static void ItemRemoved(void *data, calldata_t *params);
    static void SceneRemoved(void *data, calldata_t *params);
    void ForgetItem(vyn_source_t *scene, vyn_sceneitem_t *item);
    // Calls the row's slot: at once on the GUI thread, posted from others.
    void InvokeRow(vyn_sceneitem_t *item, const char *slot, QGenericArgument argument = QGenericArgument());

    bool dropReorderActive = false;
    bool emptyTextPrepared = false;
    QStaticText emptyText;
    QSvgRenderer emptyIcon;
    vyn_data_t *pendingGroupBackup = nullptr;
    VYNWeakSource pendingGroupScene;
    bool showIcons = true;
    SourceTreeModel *stm = nullptr;

    struct FollowedScene {
        int rows = 0;
        std::vector<VYNSignal> connections;
    };
    struct FollowingRow {
        SourceTreeItem *row = nullptr;
        vyn_source_t *scene = nullptr;
    };
    // GUI thread.
    std::unordered_map<vyn_source_t *, FollowedScene> followedScenes;
    // Read by the engine's threads too. The items of each scene as well: a
    // removed scene or group finds its rows without a walk of every row,
    // which made taking down groups nested thousands deep take minutes.
    std::mutex followingMutex;
    std::unordered_map<vyn_sceneitem_t *, FollowingRow> followingRows;
    std::unordered_map<vyn_source_t *, std::unordered_set<vyn_sceneitem_t *>> followedItems;
};
