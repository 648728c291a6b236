#pragma once
// The non-modal dialog that edits one source's filter chain: two lists
// (asynchronous or audio filters, and effect filters) that follow the
// source's engine signals, a live preview of the filtered source, and the
// property form of the selected filter. Its commands (add, remove, rename,
// duplicate, restore defaults, copy and paste) live in
// window_basic_filters_commands.cpp.

#include <QAbstractItemDelegate>
#include <QDialog>
#include <QPointer>

#include <memory>
#include <string>

#include <vyn.hpp>

class QAction;
class QListWidget;
class QListWidgetItem;
class QMenu;
class VYNBasic;
class VYNPropertiesView;
class Ui_VYNBasicFilters;

class VYNBasicFilters : public QDialog
{
    Q_OBJECT

public:
    VYNBasicFilters(QWidget *parent, VYNSource source_);
    ~VYNBasicFilters() override;

    void Init();
    // Rebuilds both lists from the source's current filters.
    void UpdateFilters();

    vyn_source_t *GetSource() const { return source; }

public slots:
    void AddFilter(VYNSource filter, bool focus = true);
    void RemoveFilter(VYNSource filter);
    void ReorderFilters();
    void RenameAsyncFilter();
    void RenameEffectFilter();
    void DuplicateAsyncFilter();
    void DuplicateEffectFilter();
    void ResetFilters();
    void AddFilterFromAction();

    void on_addAsyncFilter_clicked();
    void on_removeAsyncFilter_clicked();
    void on_moveAsyncFilterUp_clicked();
    void on_moveAsyncFilterDown_clicked();
    void on_asyncFilters_currentRowChanged(int row);
    void on_asyncFilters_customContextMenuRequested(const QPoint &pos);
    void on_asyncFilters_GotFocus();

    void on_addEffectFilter_clicked();
    void on_removeEffectFilter_clicked();
    void on_moveEffectFilterUp_clicked();
    void on_moveEffectFilterDown_clicked();
    void on_effectFilters_currentRowChanged(int row);
    void on_effectFilters_customContextMenuRequested(const QPoint &pos);
    void on_effectFilters_GotFocus();

    void on_actionRemoveFilter_triggered();
    void on_actionMoveUp_triggered();
    void on_actionMoveDown_triggered();

    void AsyncFilterNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint endHint);
    void EffectFilterNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint endHint);

    void CopyFilter();
    void PasteFilter();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    friend class FiltersDialogTest;

    static void VYNSourceFilterAdded(void *param, calldata_t *data);
    static void VYNSourceFilterRemoved(void *param, calldata_t *data);
    static void VYNSourceReordered(void *param, calldata_t *data);
    static void SourceRenamed(void *param, calldata_t *data);
    static void UpdateProperties(void *data, calldata_t *params);
    static void DrawPreview(void *data, uint32_t cx, uint32_t cy);
    void RemoveDrawCallback();

    // Shows each list when the source can run its kind of filters or it
    // holds rows.
    void UpdateListsShown();
    void UpdateSplitter(bool show);
    void UpdateSplitter();
    void UpdatePropertiesView(int row, bool async);
    void CurrentRowChanged(QListWidget *list, int row);
    void ListFocused(QListWidget *list);
    void ReorderFilter(QListWidget *list, vyn_source_t *filter, size_t index);
    // The list that shows the filter: asynchronous and audio filters in the
    // first, video filters in the effect list.
    QListWidget *ListFor(vyn_source_t *filter) const;
    // The filter of the list's current row; null when there is none.
    VYNSource CurrentFilter(QListWidget *list) const;
    void MoveCurrentFilter(QListWidget *list, enum vyn_order_movement movement);
    void RemoveCurrentFilter(QListWidget *list);

    QMenu *CreateAddFilterPopupMenu(bool async);
    void AddNewFilter(const char *id);
    void EditItem(QListWidgetItem *item, bool async);
    void DuplicateItem(QListWidgetItem *item);
    void FilterNameEdited(QWidget *editor, QListWidget *list);
    void CustomContextMenu(const QPoint &pos, bool async);
    void delete_filter(VYNSource filter);

    VYNBasic *mainWindow;
    std::unique_ptr<Ui_VYNBasicFilters> form;
    VYNSource source;
    VYNPropertiesView *propertiesView = nullptr;

    VYNSignal filterAddedSignal;
    VYNSignal filterRemovedSignal;
    VYNSignal filtersReorderedSignal;
    VYNSignal sourceRenamedSignal;
    VYNSignal filterPropertiesSignal;

    // The context menu's Copy and Paste, registered once on both list frames
    // so that their shortcuts stay unambiguous.
    QPointer<QAction> copyAction;
    QPointer<QAction> pasteAction;

    bool asyncListFocused = true;
    int noPreviewTopMargin = 13;
    bool renameActive = false;
};

// Asks whether the filter is to be removed; true only for "Yes".
bool QueryRemove(QWidget *parent, vyn_source_t *filter);
