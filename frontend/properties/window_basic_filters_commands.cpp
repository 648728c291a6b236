// The filters dialog's user commands: adding a filter of a chosen type under
// a unique name, removing after confirmation, renaming in place, duplicating,
// restoring defaults, copying and pasting, and the lists' context menu. The
// commands change the engine only; the rows follow its signals.

#include "properties/window_basic_filters.hpp"

#include <QCursor>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

#include "main-window/window_basic_main.hpp"
#include "properties/filter_undo.hpp"
#include "properties/properties_view.hpp"
#include "properties/visibility_item_widget.hpp"
#include "scene-editing/name_dialog.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_filters.h"

namespace
{

// Pairs a filter type id with its display name, so the add menu can sort by the name and add by
// the id.
struct FilterInfo {
    std::string type;
    std::string name;
};

// Whether a filter type with output flags t belongs in the add menu of the
// list for a source with output flags s.
bool FilterTypeFits(uint32_t s, uint32_t t, bool async)
{
    constexpr uint32_t audioOrAsync = VYN_SOURCE_AUDIO | VYN_SOURCE_ASYNC;
    // The effect list takes only types that have neither the audio nor the async bit.
    if (!async)
        return (t & audioOrAsync) == 0;
    // Examples: source AUDIO|VIDEO|ASYNC with type AUDIO fits. Source VIDEO alone rejects every
    // async-list type. Type AUDIO on source ASYNC|VIDEO fails at the next test, and type
    // ASYNC|VIDEO on an audio-only source fails at the one after.
    if ((s & audioOrAsync) == 0 || (t & audioOrAsync) == 0)
        return false;
    if ((t & VYN_SOURCE_AUDIO) && !(s & VYN_SOURCE_AUDIO))
        return false;
    if (!(s & VYN_SOURCE_VIDEO) && (t & VYN_SOURCE_VIDEO))
        return false;
    return true;
}

bool SourceHasFilterNamed(vyn_source_t *source, const std::string &name)
{
    // The reference returned by the lookup is released when existing goes out of scope.
    VYNSourceAutoRelease existing = vyn_source_get_filter_by_name(source, name.c_str());
    return existing != nullptr;
}

// The first of "base", "base 2", "base 3", ... that no filter of the source bears.
std::string FreeFilterName(vyn_source_t *source, const std::string &base)
{
    std::string proposal = base;
    // Example: with "Blur" and "Blur 2" taken, the loop proposes "Blur 3". It ends only when a
    // free name is found.
    for (int i = 2; SourceHasFilterNamed(source, proposal); i++)
        proposal = QString("%1 %2").arg(QString::fromStdString(base)).arg(i).toStdString();
    return proposal;
}

// Asks for a filter name until the user gives one that is not empty and not
// used on the source; false when cancelled.
bool AskForFilterName(QWidget *parent, vyn_source_t *source, const std::string &base, std::string &name)
{
    for (;;) {
        // The proposal is worked out again on each round, so it reflects the current filters after
        // every warning.
        std::string proposal = FreeFilterName(source, base);
        name.clear();
        if (!NameDialog::AskForName(parent, QTStr("Basic.Filters.AddFilter.Title"),
                                    QTStr("Basic.Filters.AddFilter.Text"), name, QString::fromStdString(proposal), 170))
            return false;

        // An empty answer and a name already in use both warn and ask again. Only Cancel leaves
        // the loop with false.
        if (name.empty()) {
            VYNMessageBox::warning(parent, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
            continue;
        }
        if (SourceHasFilterNamed(source, name)) {
            VYNMessageBox::warning(parent, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
            continue;
        }
        return true;
    }
}

const char *NameOrEmpty(vyn_source_t *source)
{
    const char *name = vyn_source_get_name(source);
    return name ? name : "";
}

} // namespace

QMenu *VYNBasicFilters::CreateAddFilterPopupMenu(bool async)
{
    // Every type is gathered first, sorted by display name, and only then tested against the list
    // being filled.
    uint32_t sourceFlags = vyn_source_get_output_flags(source);
    std::vector<FilterInfo> types;
    std::vector<uint32_t> typeFlags;

    const char *typeId = nullptr;
    for (size_t idx = 0; vyn_enum_filter_types(idx, &typeId); idx++) {
        const char *displayName = vyn_source_get_display_name(typeId);
        uint32_t caps = vyn_get_source_output_flags(typeId);
        // Deprecated and disabled types never reach the menu.
        if (caps & (VYN_SOURCE_DEPRECATED | VYN_SOURCE_CAP_DISABLED))
            continue;

        FilterInfo info{typeId ? typeId : "", displayName ? displayName : ""};
        size_t pos = 0;
        // Insertion sort with a byte-wise string comparison. Equal names go after the existing
        // ones and keep their enumeration order. typeFlags is kept parallel to types at the same
        // positions.
        while (pos < types.size() && types[pos].name < info.name)
            pos++;
        types.insert(types.begin() + (long)pos, info);
        typeFlags.insert(typeFlags.begin() + (long)pos, caps);
    }

    if (types.empty())
        return nullptr;

    // The caller owns the menu, even though it is parented to the dialog. Null means there are no
    // types at all or none fits this list.
    QMenu *popup = new QMenu(QTStr("Add"), this);
    bool foundValues = false;
    for (size_t i = 0; i < types.size(); i++) {
        if (!FilterTypeFits(sourceFlags, typeFlags[i], async))
            continue;

        QAction *popupItem = new QAction(QString::fromStdString(types[i].name), popup);
        // The type id travels in the action's data, and AddFilterFromAction reads it back through
        // sender().
        popupItem->setData(QString::fromStdString(types[i].type));
        connect(popupItem, &QAction::triggered, this, &VYNBasicFilters::AddFilterFromAction);
        popup->addAction(popupItem);
        foundValues = true;
    }

    if (!foundValues) {
        delete popup;
        return nullptr;
    }
    return popup;
}

void VYNBasicFilters::on_addAsyncFilter_clicked()
{
    // The list gets focus before the menu opens, so the filter added from it and later keyboard
    // commands belong to that list.
    form->asyncFilters->setFocus();
    std::unique_ptr<QMenu> popup(CreateAddFilterPopupMenu(true));
    if (popup)
        popup->exec(QCursor::pos());
}

void VYNBasicFilters::on_addEffectFilter_clicked()
{
    form->effectFilters->setFocus();
    std::unique_ptr<QMenu> popup(CreateAddFilterPopupMenu(false));
    if (popup)
        popup->exec(QCursor::pos());
}

void VYNBasicFilters::AddFilterFromAction()
{
    QAction *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    // The UTF-8 bytes stay alive in id for the whole AddNewFilter call.
    QByteArray id = action->data().toString().toUtf8();
    AddNewFilter(id.constData());
}

void VYNBasicFilters::AddNewFilter(const char *id)
{
    // A null or empty type id adds nothing.
    if (!id || !*id)
        return;

    const char *displayName = vyn_source_get_display_name(id);
    std::string name;
    // The type's display name is the base of the proposed name. Example: a second filter of one
    // type is offered as "<name> 2".
    if (!AskForFilterName(this, source, displayName ? displayName : "", name))
        return;

    VYNSourceAutoRelease filter = vyn_source_create(id, name.c_str(), nullptr, nullptr);
    if (!filter)
        return;

    // Recorded once the filter exists, so a failed creation leaves no entry
    // whose undo would remove nothing.
    RecordFilterAdd(source, id, name.c_str());

    blog(LOG_INFO, "User added filter '%s' (%s) to source '%s'", name.c_str(), id, NameOrEmpty(source));
    // Adding the filter raises filter_add, and the dialog's AddFilter then creates the row and
    // makes it current. The local reference is released afterwards.
    vyn_source_filter_add(source, filter);
}

bool QueryRemove(QWidget *parent, vyn_source_t *filter)
{
    QMessageBox removeFilter(parent);
    // Plain text, so a filter name that contains markup is shown literally.
    removeFilter.setTextFormat(Qt::PlainText);
    removeFilter.setText(QTStr("ConfirmRemove.Text").arg(QString::fromUtf8(NameOrEmpty(filter))));
    QPushButton *yes = removeFilter.addButton(QTStr("Yes"), QMessageBox::YesRole);
    removeFilter.addButton(QTStr("No"), QMessageBox::NoRole);
    removeFilter.setIcon(QMessageBox::Question);
    removeFilter.setWindowTitle(QTStr("ConfirmRemove.Title"));
    removeFilter.exec();
    // Closing the box without a button also gives false.
    return removeFilter.clickedButton() == yes;
}

void VYNBasicFilters::delete_filter(VYNSource filter)
{
    // The removal is recorded before it happens, while the filter is still attached. Its row goes
    // away through the filter_remove signal.
    RecordFilterDelete(source, filter);
    vyn_source_filter_remove(source, filter);
}

void VYNBasicFilters::RemoveCurrentFilter(QListWidget *list)
{
    VYNSource filter = CurrentFilter(list);
    // Confirmation is asked only when the list has a current filter.
    if (filter && QueryRemove(this, filter))
        delete_filter(filter);
}

void VYNBasicFilters::on_removeAsyncFilter_clicked()
{
    RemoveCurrentFilter(form->asyncFilters);
}

void VYNBasicFilters::on_removeEffectFilter_clicked()
{
    RemoveCurrentFilter(form->effectFilters);
}

void VYNBasicFilters::on_actionRemoveFilter_triggered()
{
    if (form->asyncFilters->hasFocus())
        on_removeAsyncFilter_clicked();
    else if (form->effectFilters->hasFocus())
        on_removeEffectFilter_clicked();
}

void VYNBasicFilters::RenameAsyncFilter()
{
    EditItem(form->asyncFilters->currentItem(), true);
}

void VYNBasicFilters::RenameEffectFilter()
{
    EditItem(form->effectFilters->currentItem(), false);
}

void VYNBasicFilters::EditItem(QListWidgetItem *item, bool async)
{
    // renameActive blocks a second editor until FilterNameEdited clears it.
    if (renameActive || !item)
        return;

    QListWidget *list = async ? form->asyncFilters : form->effectFilters;
    VYNSource filter = item->data(Qt::UserRole).value<VYNSource>();
    if (!filter)
        return;

    Qt::ItemFlags flags = item->flags();
    // Rows normally show their name through the row widget, with empty item text. The name is put
    // into the text so the editor starts with it.
    item->setText(QString::fromUtf8(NameOrEmpty(filter)));
    // The editable flag is set only for the editItem call, and the previous flags are restored
    // after it. The row widget is removed so that it does not cover the editor.
    item->setFlags(flags | Qt::ItemIsEditable);
    list->removeItemWidget(item);
    list->editItem(item);
    item->setFlags(flags);
    renameActive = true;
}

void VYNBasicFilters::AsyncFilterNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
    FilterNameEdited(editor, form->asyncFilters);
}

void VYNBasicFilters::EffectFilterNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint)
{
    FilterNameEdited(editor, form->effectFilters);
}

void VYNBasicFilters::FilterNameEdited(QWidget *editor, QListWidget *list)
{
    // The edited row is taken to be the list's current item.
    QListWidgetItem *listItem = list->currentItem();
    VYNSource filter = listItem ? listItem->data(Qt::UserRole).value<VYNSource>() : VYNSource();
    QLineEdit *edit = qobject_cast<QLineEdit *>(editor);
    if (!filter || !edit) {
        renameActive = false;
        return;
    }

    // Surrounding spaces are trimmed. The checks run in order: unchanged name, name taken by
    // another filter, empty name. Each of the three keeps the old name.
    std::string name = edit->text().trimmed().toUtf8().toStdString();
    std::string prevName = NameOrEmpty(filter);
    QString prev = QString::fromStdString(prevName);

    if (name == prevName) {
        listItem->setText(prev);
    } else if (SourceHasFilterNamed(source, name)) {
        listItem->setText(prev);
        VYNMessageBox::information(window(), QTStr("NameExists.Title"), QTStr("NameExists.Text"));
    } else if (name.empty()) {
        listItem->setText(prev);
        VYNMessageBox::information(window(), QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
    } else {
        blog(LOG_INFO, "User renamed filter '%s' on source '%s' to '%s'", prevName.c_str(), NameOrEmpty(source),
             name.c_str());
        listItem->setText(QString::fromStdString(name));
        // The engine name is set before the undo entry is recorded with the old and new names.
        vyn_source_set_name(filter, name.c_str());
        RecordFilterRename(source, prevName, name);
    }

    // For every outcome the text is cleared and the row widget comes back to show the filter.
    listItem->setText(QString());
    SetupVisibilityItem(list, listItem, filter);
    renameActive = false;
}

void VYNBasicFilters::DuplicateAsyncFilter()
{
    DuplicateItem(form->asyncFilters->currentItem());
}

void VYNBasicFilters::DuplicateEffectFilter()
{
    DuplicateItem(form->effectFilters->currentItem());
}

void VYNBasicFilters::DuplicateItem(QListWidgetItem *item)
{
    VYNSource filter = item ? item->data(Qt::UserRole).value<VYNSource>() : VYNSource();
    if (!filter)
        return;

    std::string filterName = NameOrEmpty(filter);
    // A filter the source cannot run (kept from an older collection) is
    // shown so that it can be removed, not multiplied.
    if (!vyn_source_filter_compatible(source, filter)) {
        blog(LOG_WARNING, "Filter '%s' (%s) was not duplicated: source '%s' cannot run it", filterName.c_str(),
             vyn_source_get_id(filter), NameOrEmpty(source));
        return;
    }

    std::string name;
    if (!AskForFilterName(this, source, filterName, name))
        return;

    // The duplicate is created with the name the user chose. The enabled state is then copied onto
    // it explicitly before it joins the chain.
    bool enabled = vyn_source_enabled(filter);
    VYNSourceAutoRelease copy = vyn_source_duplicate(filter, name.c_str(), false);
    if (!copy)
        return;

    blog(LOG_INFO, "User duplicated filter '%s' (%s) from '%s' to source '%s'", name.c_str(), vyn_source_get_id(copy),
         filterName.c_str(), NameOrEmpty(source));
    vyn_source_set_enabled(copy, enabled);
    vyn_source_filter_add(source, copy);
}

void VYNBasicFilters::ResetFilters()
{
    // Acts on the current filter of the list focused last. Nothing happens when that list has no
    // current row.
    VYNSource filter = CurrentFilter(asyncListFocused ? form->asyncFilters : form->effectFilters);
    if (!filter)
        return;

    VYNDataAutoRelease settings = vyn_source_get_settings(filter);
    VYNDataAutoRelease empty = vyn_data_create();
    // The undo entry goes from the present settings to an empty data object, matching what the
    // reset does next.
    FilterChangeUndoRedo(filter.Get(), settings, empty);

    // Settings are cleared in place. The engine update is skipped when the view defers updates,
    // and the view then refreshes to show the defaults.
    vyn_data_clear(settings);
    if (!propertiesView || !propertiesView->UpdatesDeferred())
        vyn_source_update(filter, nullptr);
    if (propertiesView)
        propertiesView->RefreshProperties();
}

void VYNBasicFilters::CopyFilter()
{
    if (!mainWindow)
        return;
    VYNSource filter = CurrentFilter(asyncListFocused ? form->asyncFilters : form->effectFilters);
    // A weak reference, so a copied filter is not kept alive. Copying with no current filter
    // clears the copy.
    mainWindow->copiedFilter = filter ? VYNGetWeakRef(filter) : VYNWeakSource();
}

void VYNBasicFilters::PasteFilter()
{
    if (!mainWindow || !mainWindow->copiedFilter)
        return;
    // Pasting does nothing when the copied filter no longer exists.
    VYNSource filter = VYNGetStrongRef(mainWindow->copiedFilter);
    if (!filter)
        return;

    // The whole chain is backed up before and after the copy, and the undo action switches between
    // those two states.
    VYNDataArrayAutoRelease before = vyn_source_backup_filters(source);
    vyn_source_copy_single_filter(source, filter);
    VYNDataArrayAutoRelease after = vyn_source_backup_filters(source);

    QString text = QTStr("Undo.Filters.Paste.Single")
                       .arg(QString::fromUtf8(NameOrEmpty(filter)), QString::fromUtf8(NameOrEmpty(source)));
    mainWindow->CreateFilterPasteUndoRedoAction(text, source, before, after);
}

void VYNBasicFilters::CustomContextMenu(const QPoint &pos, bool async)
{
    QListWidget *list = async ? form->asyncFilters : form->effectFilters;
    QListWidgetItem *item = list->itemAt(pos);

    // The add submenu is owned by addMenu and outlives the modal exec below.
    QMenu popup(window());

    std::unique_ptr<QMenu> addMenu(CreateAddFilterPopupMenu(async));
    if (addMenu)
        popup.addMenu(addMenu.get());

    // The shared Copy and Paste actions are made once and added to both list frames. Later menus
    // reuse them.
    if (!copyAction) {
        copyAction = new QAction(QTStr("Copy"), this);
        copyAction->setShortcut(QKeySequence("Ctrl+C"));
        connect(copyAction, &QAction::triggered, this, &VYNBasicFilters::CopyFilter);
        form->effectWidget->addAction(copyAction);
        form->asyncWidget->addAction(copyAction);
    }
    if (!pasteAction) {
        pasteAction = new QAction(QTStr("Paste"), this);
        pasteAction->setShortcut(QKeySequence("Ctrl+V"));
        connect(pasteAction, &QAction::triggered, this, &VYNBasicFilters::PasteFilter);
        form->effectWidget->addAction(pasteAction);
        form->asyncWidget->addAction(pasteAction);
    }

    // Duplicate, Rename, Remove and Copy appear only when the click lands on a row. They act on
    // the list's current item.
    if (item) {
        popup.addSeparator();
        popup.addAction(QTStr("Duplicate"), this,
                        async ? &VYNBasicFilters::DuplicateAsyncFilter : &VYNBasicFilters::DuplicateEffectFilter);
        popup.addSeparator();
        popup.addAction(QTStr("Rename"), this,
                        async ? &VYNBasicFilters::RenameAsyncFilter : &VYNBasicFilters::RenameEffectFilter);
        popup.addAction(QTStr("Remove"), this,
                        async ? &VYNBasicFilters::on_removeAsyncFilter_clicked
                              : &VYNBasicFilters::on_removeEffectFilter_clicked);
        popup.addSeparator();
        popup.addAction(copyAction);
    }

    // Paste stays in the menu but is disabled until a filter has been copied.
    pasteAction->setEnabled(mainWindow && mainWindow->copiedFilter);
    popup.addAction(pasteAction);

    popup.exec(QCursor::pos());
}

void VYNBasicFilters::on_asyncFilters_customContextMenuRequested(const QPoint &pos)
{
    // The first list's context menu offers only types that fit that list.
    CustomContextMenu(pos, true);
}

void VYNBasicFilters::on_effectFilters_customContextMenuRequested(const QPoint &pos)
{
    CustomContextMenu(pos, false);
}
