/*
 * Keeps a dialog in step with one source's filter chain. The constructor subscribes to the
 * source's engine signals for added, removed and reordered filters and for renames. Each static
 * handler hands its work to the dialog through QMetaObject::invokeMethod, which queues the call
 * when the signal fires on another thread. AddFilter, RemoveFilter and ReorderFilters then update
 * two QListWidgets whose rows carry their filter as a VYNSource in Qt::UserRole, and ListFor picks
 * the list from the filter's output flags. Making a row current builds a VYNPropertiesView for
 * that filter and clears the other list's current row. The preview draws through a display draw
 * callback that has to be removed before the dialog is gone, and the source's showing count is
 * raised in the constructor and lowered in the destructor.
 */
#include "properties/window_basic_filters.hpp"

#include <QCloseEvent>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSplitterHandle>

#include <graphics/graphics.h>

#include "main-window/window_basic_main.hpp"
#include "properties/filter_undo.hpp"
#include "properties/properties_view.hpp"
#include "properties/visibility_item_widget.hpp"
#include "scene-editing/source_collection_watch.hpp"
#include "shell/accessible_rows.hpp"
#include "shell/dialog_buttons.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_filters.h"

namespace
{

// Adapter for VYNPropertiesView, which holds the filter only as an opaque object pointer and asks
// for its property list through this function.
vyn_properties_t *FilterProperties(void *obj)
{
    return vyn_source_properties(static_cast<vyn_source_t *>(obj));
}

// A null name, for instance from a rename signal that carries none, becomes an empty string in the
// title.
QString FiltersTitle(const char *name)
{
    return QTStr("Basic.Filters.Title").arg(QString::fromUtf8(name ? name : ""));
}

} // namespace

// mainWindow stays null when the parent is not a VYNBasic, and every later use of it checks for
// that.
VYNBasicFilters::VYNBasicFilters(QWidget *parent, VYNSource source_)
    : QDialog(parent), mainWindow(qobject_cast<VYNBasic *>(parent)), form(new Ui_VYNBasicFilters), source(source_)
{
    // Each connection passes this as the handler parameter. The destructor disconnects all of
    // them, so that no handler runs with a dialog that is gone.
    signal_handler_t *handler = vyn_source_get_signal_handler(source);
    filterAddedSignal.Connect(handler, "filter_add", VYNBasicFilters::VYNSourceFilterAdded, this);
    filterRemovedSignal.Connect(handler, "filter_remove", VYNBasicFilters::VYNSourceFilterRemoved, this);
    filtersReorderedSignal.Connect(handler, "reorder_filters", VYNBasicFilters::VYNSourceReordered, this);
    sourceRenamedSignal.Connect(handler, "rename", VYNBasicFilters::SourceRenamed, this);

    // The dialog goes with its source: its edits would reach a source no
    // scene shows and no undo brings back.
    connect(new SourceCollectionWatch(source, this), &SourceCollectionWatch::LeftCollection, this,
            &VYNBasicFilters::close);

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    form->setupUi(this);

    form->asyncFilters->setItemDelegate(new VisibilityItemDelegate(form->asyncFilters));
    form->effectFilters->setItemDelegate(new VisibilityItemDelegate(form->effectFilters));
    // Each filter's enable box reaches screen readers with its row.
    ExposeRowWidgets(form->asyncFilters);
    ExposeRowWidgets(form->effectFilters);

    setWindowTitle(FiltersTitle(vyn_source_get_name(source)));

    // The actions sit on the dialog so that their shortcuts work wherever the focus is inside it.
    // Their handlers act only on the list that has focus.
    form->actionRemoveFilter->setShortcut(QKeySequence(QTStr("Del")));
    addAction(form->actionRemoveFilter);
    addAction(form->actionMoveUp);
    addAction(form->actionMoveDown);
    installEventFilter(CreateShortcutFilter(this));

    // Renaming ends when the delegate closes its editor. Each list sends this to FilterNameEdited
    // with itself as the list.
    connect(form->asyncFilters->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            &VYNBasicFilters::AsyncFilterNameEdited);
    connect(form->effectFilters->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            &VYNBasicFilters::EffectFilterNameEdited);

    QPushButton *close = form->buttonBox->button(QDialogButtonBox::Close);
    connect(close, &QPushButton::clicked, this, &VYNBasicFilters::close);
    connect(form->buttonBox->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            &VYNBasicFilters::ResetFilters);

    // Example: a source with only the AUDIO flag is audio-only. So is a source with AUDIO and
    // VIDEO but no ASYNC, since it has audio without async. Both relabel the first list as audio
    // filters. A source with AUDIO, VIDEO and ASYNC keeps the label from the form.
    uint32_t flags = vyn_source_get_output_flags(source);
    bool audio = (flags & VYN_SOURCE_AUDIO) != 0;
    bool audioOnly = (flags & VYN_SOURCE_VIDEO) == 0;
    bool async = (flags & VYN_SOURCE_ASYNC) != 0;

    if (audioOnly || (audio && !async))
        form->asyncLabel->setText(QTStr("Basic.Filters.AudioFilters"));
    // The lists are still empty here, so only the source's flags decide what is shown.
    // UpdateSplitter(false) hides the properties frame until a row becomes current.
    UpdateListsShown();
    UpdateSplitter(false);

    // Balanced by vyn_source_dec_showing in the destructor, so the source counts as showing for
    // the whole life of the dialog.
    vyn_source_inc_showing(source);

    // Audio-only sources have nothing to preview. The right side then gets noPreviewTopMargin at
    // its top instead of the preview widget.
    if (audioOnly) {
        form->rightLayout->setContentsMargins(0, noPreviewTopMargin, 0, 0);
        form->preview->hide();
    } else {
        form->rightLayout->setContentsMargins(0, 0, 0, 0);
        form->preview->show();

        enum vyn_source_type type = vyn_source_get_type(source);
        // Only input and scene sources get a draw callback. For other types the preview widget is
        // shown but nothing is drawn into it.
        if (type == VYN_SOURCE_TYPE_INPUT || type == VYN_SOURCE_TYPE_SCENE) {
            auto addDrawCallback = [this]() {
                if (vyn_display_t *display = form->preview->GetDisplay())
                    vyn_display_add_draw_callback(display, VYNBasicFilters::DrawPreview, this);
            };
            // The callback is attached as soon as the display exists. A direct connection adds it
            // in the thread that emits DisplayCreated, without waiting for the event loop.
            connect(form->preview, &VYNQTDisplay::DisplayCreated, this, addDrawCallback, Qt::DirectConnection);
        }
    }

    // Each rename action is scoped to its own list frame with WidgetWithChildrenShortcut. Both can
    // then use Return, and only the one in the focused frame fires.
    QAction *renameAsync = new QAction(form->asyncWidget);
    renameAsync->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(renameAsync, &QAction::triggered, this, &VYNBasicFilters::RenameAsyncFilter);
    form->asyncWidget->addAction(renameAsync);

    QAction *renameEffect = new QAction(form->effectWidget);
    renameEffect->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(renameEffect, &QAction::triggered, this, &VYNBasicFilters::RenameEffectFilter);
    form->effectWidget->addAction(renameEffect);

    renameAsync->setShortcut({Qt::Key_Return});
    renameEffect->setShortcut({Qt::Key_Return});

    // Fills both lists and makes the first row current, which builds the properties view for it.
    UpdateFilters();

    // Close is the default button; Restore Defaults answers only a click. The
    // focus starts in the list whose filter is selected.
    bool asyncSelected = form->asyncFilters->currentRow() >= 0 || !form->effectWidget->isVisibleTo(this);
    SetReturnButton(this, close, asyncSelected ? form->asyncFilters : form->effectFilters);
}

VYNBasicFilters::~VYNBasicFilters()
{
    // The graphics thread draws the source until the callback is gone, so it
    // goes first, also when the window is deleted without being closed.
    RemoveDrawCallback();
    // Balances the vyn_source_inc_showing call made in the constructor.
    vyn_source_dec_showing(source);
    ClearListItems(form->asyncFilters);
    ClearListItems(form->effectFilters);

    // The selected filter's properties signal is dropped first, then the source's signals, so that
    // none can reach the dialog while it is being torn down.
    filterPropertiesSignal.Disconnect();
    sourceRenamedSignal.Disconnect();
    filtersReorderedSignal.Disconnect();
    filterRemovedSignal.Disconnect();
    filterAddedSignal.Disconnect();

    // Releases the dialog's reference to the source. DrawPreview and UpdateFilters both return
    // early when it is null.
    source = nullptr;
    form.reset();
}

void VYNBasicFilters::Init()
{
    show();
}

// May run on any thread. The queued AddFilter call takes its default focus=true, so the new filter
// becomes the current row and shows its settings.
void VYNBasicFilters::VYNSourceFilterAdded(void *param, calldata_t *data)
{
    auto *dialog = static_cast<VYNBasicFilters *>(param);
    vyn_source_t *filter = static_cast<vyn_source_t *>(calldata_ptr(data, "filter"));
    QMetaObject::invokeMethod(dialog, "AddFilter", Q_ARG(VYNSource, VYNSource(filter)));
}

void VYNBasicFilters::VYNSourceFilterRemoved(void *param, calldata_t *data)
{
    auto *dialog = static_cast<VYNBasicFilters *>(param);
    vyn_source_t *filter = static_cast<vyn_source_t *>(calldata_ptr(data, "filter"));
    QMetaObject::invokeMethod(dialog, "RemoveFilter", Q_ARG(VYNSource, VYNSource(filter)));
}

void VYNBasicFilters::VYNSourceReordered(void *param, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<VYNBasicFilters *>(param), "ReorderFilters");
}

// The title is rebuilt from the new name, not from the source, on the dialog's thread.
void VYNBasicFilters::SourceRenamed(void *param, calldata_t *data)
{
    const char *name = calldata_string(data, "new_name");
    QMetaObject::invokeMethod(static_cast<VYNBasicFilters *>(param), "setWindowTitle",
                              Q_ARG(QString, FiltersTitle(name)));
}

// Fired by the shown filter when its property list changes. The view reloads its properties on the
// dialog's thread.
void VYNBasicFilters::UpdateProperties(void *data, calldata_t *)
{
    auto *dialog = static_cast<VYNBasicFilters *>(data);
    QMetaObject::invokeMethod(dialog->propertiesView, "ReloadProperties");
}

// Example: ASYNC|VIDEO goes to the first list, AUDIO alone goes to the first list, and VIDEO alone
// goes to the effect list.
QListWidget *VYNBasicFilters::ListFor(vyn_source_t *filter) const
{
    // An audio filter has no asynchronous bit of its own, yet it belongs
    // with the audio list: an audio-only source hides the effect list.
    uint32_t flags = vyn_source_get_output_flags(filter);
    bool async = (flags & VYN_SOURCE_ASYNC) != 0;
    bool audioOnly = (flags & VYN_SOURCE_AUDIO) != 0 && (flags & VYN_SOURCE_VIDEO) == 0;
    return async || audioOnly ? form->asyncFilters : form->effectFilters;
}

VYNSource VYNBasicFilters::CurrentFilter(QListWidget *list) const
{
    // A null VYNSource results when there is no current row or the row holds no filter.
    QListWidgetItem *item = list->currentRow() == -1 ? nullptr : list->currentItem();
    return item ? item->data(Qt::UserRole).value<VYNSource>() : VYNSource();
}

void VYNBasicFilters::UpdateListsShown()
{
    // A list is there for the filters the source can run, and also while it
    // holds one that the source cannot run (kept from an older collection),
    // so that the filter is seen and can be removed.
    uint32_t flags = vyn_source_get_output_flags(source);
    // Example: an audio-only source holding a leftover video filter has asyncShown true from its
    // AUDIO flag. Its effectShown is true only because the effect list has a row.
    bool asyncShown = (flags & (VYN_SOURCE_AUDIO | VYN_SOURCE_ASYNC)) != 0 || form->asyncFilters->count() > 0;
    bool effectShown = (flags & VYN_SOURCE_VIDEO) != 0 || form->effectFilters->count() > 0;
    form->asyncWidget->setVisible(asyncShown);
    form->effectWidget->setVisible(effectShown);
    form->separatorLine->setVisible(asyncShown && effectShown);
}

void VYNBasicFilters::UpdateSplitter(bool show)
{
    // Handles are enabled only while properties are shown and the source has video. Audio-only
    // sources keep a fixed split.
    bool enable = show && (vyn_source_get_output_flags(source) & VYN_SOURCE_VIDEO) != 0;
    for (int i = 0; i < form->rightLayout->count(); i++)
        form->rightLayout->handle(i)->setEnabled(enable);
    form->propertiesFrame->setVisible(show);
}

void VYNBasicFilters::UpdateSplitter()
{
    // The properties frame is shown once either list holds at least one row.
    UpdateSplitter(form->asyncFilters->count() + form->effectFilters->count() > 0);
}

void VYNBasicFilters::UpdateFilters()
{
    // Guards against calls after the destructor has cleared the source.
    if (!source)
        return;

    ClearListItems(form->effectFilters);
    ClearListItems(form->asyncFilters);

    // Rows are added with focus=false, in chain order. The first row is made current only
    // afterwards, preferring the first list.
    vyn_source_enum_filters(
        source,
        [](vyn_source_t *, vyn_source_t *filter, void *param) {
            static_cast<VYNBasicFilters *>(param)->AddFilter(VYNSource(filter), false);
        },
        this);

    if (form->asyncFilters->count() > 0)
        form->asyncFilters->setCurrentRow(0);
    else if (form->effectFilters->count() > 0)
        form->effectFilters->setCurrentRow(0);

    // Saves the project after every rebuild, including the one done by the constructor.
    if (mainWindow)
        mainWindow->SaveProject();
}

void VYNBasicFilters::AddFilter(VYNSource filter, bool focus)
{
    // Rows are always appended. Their order in the chain is fixed up by ReorderFilters when the
    // engine reports a reorder.
    if (!filter)
        return;
    QListWidget *list = ListFor(filter);

    QListWidgetItem *item = new QListWidgetItem();
    // Editable so the delegate can open an in-place rename editor on the row.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setData(Qt::UserRole, QVariant::fromValue(filter));
    list->addItem(item);
    // Making the row current runs CurrentRowChanged, which clears the other list and shows this
    // filter's properties.
    if (focus)
        list->setCurrentItem(item);

    // The row widget is set up only after the item is in the list. UpdateListsShown then shows a
    // list that was hidden because it had no rows.
    SetupVisibilityItem(list, item, filter);
    UpdateListsShown();
}

void VYNBasicFilters::RemoveFilter(VYNSource filter)
{
    if (!filter)
        return;
    QListWidget *list = ListFor(filter);

    // Rows are matched by filter identity, not by name. The loop stops at the first match.
    for (int i = 0; i < list->count(); i++) {
        QListWidgetItem *item = list->item(i);
        if (item->data(Qt::UserRole).value<VYNSource>() == filter) {
            DeleteListItem(list, item);
            UpdateListsShown();
            break;
        }
    }

    // Logging and saving happen only when both names are known, even if no row matched.
    const char *filterName = vyn_source_get_name(filter);
    const char *sourceName = vyn_source_get_name(source);
    if (filterName && sourceName) {
        blog(LOG_INFO, "User removed filter '%s' (%s) from source '%s'", filterName, vyn_source_get_id(filter),
             sourceName);
        if (mainWindow)
            mainWindow->SaveProject();
    }
}

void VYNBasicFilters::ReorderFilters()
{
    // Positions are counted separately for each list. Example: a chain of A(async), B(effect),
    // C(async) gives A index 0 in the async list, B index 0 in the effect list and C index 1 in
    // the async list.
    struct Indexes {
        VYNBasicFilters *dialog;
        size_t async = 0;
        size_t effect = 0;
    } indexes{this};

    vyn_source_enum_filters(
        source,
        [](vyn_source_t *, vyn_source_t *filter, void *param) {
            auto *idx = static_cast<Indexes *>(param);
            QListWidget *list = idx->dialog->ListFor(filter);
            size_t &index = list == idx->dialog->form->asyncFilters ? idx->async : idx->effect;
            idx->dialog->ReorderFilter(list, filter, index++);
        },
        &indexes);
}

// Filters that are not in the list, or already sit at the index, are left alone.
void VYNBasicFilters::ReorderFilter(QListWidget *list, vyn_source_t *filter, size_t index)
{
    for (int i = 0; i < list->count(); i++) {
        QListWidgetItem *listItem = list->item(i);
        if (listItem->data(Qt::UserRole).value<VYNSource>() != filter)
            continue;

        if ((int)index != i) {
            // Records whether the moved row was current, so that it can be made current again at
            // its new position.
            bool sel = list->currentRow() == i;
            {
                // The row moves with its settings shown: the neighbour that is
                // current while it is out of the list shows nothing.
                QSignalBlocker blocker(list);
                listItem = TakeListItem(list, i);
                if (listItem) {
                    list->insertItem((int)index, listItem);
                    // The row widget is set up again for the reinserted item.
                    SetupVisibilityItem(list, listItem, filter);
                }
            }
            // Runs after the blocker is gone, so CurrentRowChanged fires. UpdatePropertiesView
            // finds the same filter already shown and keeps its view.
            if (listItem && sel)
                list->setCurrentRow((int)index);
        }
        return;
    }
}

void VYNBasicFilters::UpdatePropertiesView(int row, bool async)
{
    VYNSource filter;
    if (row != -1) {
        QListWidget *list = async ? form->asyncFilters : form->effectFilters;
        if (QListWidgetItem *item = list->item(row))
            filter = item->data(Qt::UserRole).value<VYNSource>();
    }

    // Keeps the existing view when it already shows this filter, so focusing a list or moving a
    // row does not rebuild the form.
    if (propertiesView && filter) {
        VYNObjectAutoRelease shown = propertiesView->GetObjectRef();
        if (shown.Get() == reinterpret_cast<vyn_object_t *>(filter.Get()))
            return;
    }

    if (propertiesView) {
        // The old view's signal is dropped before the view goes, and a new one is connected only
        // for the new filter. deleteLater defers the destruction to the event loop.
        filterPropertiesSignal.Disconnect();
        form->propertiesFrame->setVisible(false);
        propertiesView->hide();
        propertiesView->deleteLater();
        propertiesView = nullptr;
    }

    // Row -1, or a row without a filter, leaves no view and the properties frame hidden.
    if (!filter)
        return;

    VYNDataAutoRelease settings = vyn_source_get_settings(filter);
    // Edits go through FilterChangeUndoRedo for undo and FilterPreviewUpdate for the live preview.
    propertiesView = new VYNPropertiesView(VYNData(settings.Get()), reinterpret_cast<vyn_object_t *>(filter.Get()),
                                           FilterProperties, FilterChangeUndoRedo, FilterPreviewUpdate, 0);
    filterPropertiesSignal.Connect(vyn_source_get_signal_handler(filter), "update_properties",
                                   VYNBasicFilters::UpdateProperties, this);

    propertiesView->setMinimumHeight(150);
    // Shows the properties frame again, since a list now has a row.
    UpdateSplitter();
    form->propertiesLayout->addWidget(propertiesView);
    propertiesView->show();
}

// One row of the two lists is current at a time, and the settings below are
// its filter's: a row that becomes current takes the other list's current row
// and selection away, so that no row stays highlighted without its settings,
// and a row that moves, goes or comes in the other list takes nothing over.
void VYNBasicFilters::CurrentRowChanged(QListWidget *list, int row)
{
    bool async = list == form->asyncFilters;
    if (row != -1) {
        QListWidget *other = async ? form->effectFilters : form->asyncFilters;
        // The blocker stops the other list from reporting row -1. That report would run
        // CurrentRowChanged for it and delete the view just being chosen.
        if (other->currentItem() || !other->selectedItems().isEmpty()) {
            QSignalBlocker blocker(other);
            other->setCurrentItem(nullptr, QItemSelectionModel::Clear);
        }
        // The keyboard focus makes a row current without selecting it.
        if (QListWidgetItem *item = list->item(row); item && !item->isSelected())
            item->setSelected(true);
        // ResetFilters and CopyFilter act on the current row of the list recorded here.
        asyncListFocused = async;
    }
    // Row -1 tears the view down and leaves the properties hidden.
    UpdatePropertiesView(row, async);
}

// Focusing a list whose rows are not current (an empty list, a click beside
// its rows) leaves the shown filter and the list the commands act on alone.
void VYNBasicFilters::ListFocused(QListWidget *list)
{
    int row = list->currentRow();
    if (row == -1)
        return;
    // Example: clicking back into the effect list while its row 2 is still current shows that
    // filter's settings again. It also makes the effect list the one that the commands act on.
    bool async = list == form->asyncFilters;
    UpdatePropertiesView(row, async);
    asyncListFocused = async;
}

void VYNBasicFilters::on_asyncFilters_currentRowChanged(int row)
{
    CurrentRowChanged(form->asyncFilters, row);
}

void VYNBasicFilters::on_effectFilters_currentRowChanged(int row)
{
    CurrentRowChanged(form->effectFilters, row);
}

void VYNBasicFilters::on_asyncFilters_GotFocus()
{
    ListFocused(form->asyncFilters);
}

void VYNBasicFilters::on_effectFilters_GotFocus()
{
    ListFocused(form->effectFilters);
}

void VYNBasicFilters::MoveCurrentFilter(QListWidget *list, enum vyn_order_movement movement)
{
    // Only the engine order changes here. The rows follow when reorder_filters arrives and
    // ReorderFilters runs.
    VYNSource filter = CurrentFilter(list);
    if (filter)
        vyn_source_filter_set_order(source, filter, movement);
}

void VYNBasicFilters::on_moveAsyncFilterUp_clicked()
{
    MoveCurrentFilter(form->asyncFilters, VYN_ORDER_MOVE_UP);
}

void VYNBasicFilters::on_moveAsyncFilterDown_clicked()
{
    MoveCurrentFilter(form->asyncFilters, VYN_ORDER_MOVE_DOWN);
}

void VYNBasicFilters::on_moveEffectFilterUp_clicked()
{
    MoveCurrentFilter(form->effectFilters, VYN_ORDER_MOVE_UP);
}

void VYNBasicFilters::on_moveEffectFilterDown_clicked()
{
    MoveCurrentFilter(form->effectFilters, VYN_ORDER_MOVE_DOWN);
}

void VYNBasicFilters::on_actionMoveUp_triggered()
{
    // With neither list focused, the shortcut does nothing.
    if (form->asyncFilters->hasFocus())
        on_moveAsyncFilterUp_clicked();
    else if (form->effectFilters->hasFocus())
        on_moveEffectFilterUp_clicked();
}

void VYNBasicFilters::on_actionMoveDown_triggered()
{
    if (form->asyncFilters->hasFocus())
        on_moveAsyncFilterDown_clicked();
    else if (form->effectFilters->hasFocus())
        on_moveEffectFilterDown_clicked();
}

// Runs on the graphics thread for each frame of the preview display.
void VYNBasicFilters::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
    auto *window = static_cast<VYNBasicFilters *>(data);
    vyn_source_t *source = window->source;
    if (!source)
        return;

    // A size of at least 1 keeps the aspect division from dividing by zero while the source has no
    // size yet.
    uint32_t sourceCX = std::max(vyn_source_get_width(source), 1u);
    uint32_t sourceCY = std::max(vyn_source_get_height(source), 1u);

    double baseAspect = double(sourceCX) / double(sourceCY);
    double windowAspect = double(cx) / double(cy);

    float scale;
    int newCX, newCY;
    // Example: a 1920x1080 source (aspect about 1.78) in an 800x600 display (about 1.33) takes the
    // else branch. That gives scale 800/1920 ≈ 0.417, a box of 800x450 and an offset of x=0,
    // y=300-225=75.
    if (windowAspect > baseAspect) {
        scale = float(cy) / float(sourceCY);
        newCX = int(double(cy) * baseAspect);
        newCY = int(cy);
    } else {
        scale = float(cx) / float(sourceCX);
        newCX = int(cx);
        newCY = int(float(cx) / baseAspect);
    }

    int x = int(cx) / 2 - newCX / 2;
    int y = int(cy) / 2 - newCY / 2;

    // Viewport, projection and the linear sRGB flag are pushed or saved, then restored, so that
    // other drawing on the display keeps its state.
    gs_viewport_push();
    gs_projection_push();
    bool previous = gs_set_linear_srgb(true);

    // The orthographic projection maps the source's own pixel space onto the letterboxed viewport.
    gs_ortho(0.0f, float(sourceCX), 0.0f, float(sourceCY), -100.0f, 100.0f);
    gs_set_viewport(x, y, int(scale * float(sourceCX)), int(scale * float(sourceCY)));
    vyn_source_video_render(source);

    gs_set_linear_srgb(previous);
    gs_projection_pop();
    gs_viewport_pop();
}

void VYNBasicFilters::closeEvent(QCloseEvent *event)
{
    // A close that a base handler ignores leaves the preview and the project untouched.
    QDialog::closeEvent(event);
    if (!event->isAccepted())
        return;

    // Stops the graphics thread from drawing this source once the window is closed. The destructor
    // removes it again in case the dialog is deleted without being closed.
    RemoveDrawCallback();

    if (mainWindow)
        mainWindow->SaveProject();
}

void VYNBasicFilters::RemoveDrawCallback()
{
    if (vyn_display_t *display = form->preview->GetDisplay())
        vyn_display_remove_draw_callback(display, VYNBasicFilters::DrawPreview, this);
}

bool VYNBasicFilters::nativeEvent(const QByteArray &, void *, qintptr *)
{
    // No native event is consumed, so Qt handles them all normally.
    return false;
}
