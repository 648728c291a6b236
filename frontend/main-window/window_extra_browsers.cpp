/*
 * Edits the list of custom browser docks in a table and writes the changes back to the main window
 * only on Apply or close. ExtraBrowsersModel copies each dock's title and address into items. Each
 * item's prevIdx is the dock's position in the main window's three parallel lists. One blank entry
 * row follows the items. The delegates' line edits write typed text into an item, or on the entry
 * row into newTitle and newURL until both are set and a new item appears. Delete buttons drop rows
 * and record their old positions in deleted. Apply then updates, adds and removes docks and
 * rebuilds the items.
 */
#include "main-window/window_extra_browsers.hpp"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>

#include "main-window/window_basic_main.hpp"
#include "shell/dialog_buttons.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_extra_browsers.h"

enum Column { Title, Url, Delete };

ExtraBrowsersModel::ExtraBrowsersModel(QObject *parent, VYNBasic *main_) : QAbstractTableModel(parent), main(main_)
{
    Reset();
    // Queued so the delete buttons are made after the constructor returns and the dialog has set
    // this model on its table, which setIndexWidget needs.
    QMetaObject::invokeMethod(this, "Init", Qt::QueuedConnection);
}

int ExtraBrowsersModel::rowCount(const QModelIndex &) const
{
    // One row past the items is the entry row for a new dock; with 2 docks there are 3 rows.
    return int(items.size()) + 1;
}

int ExtraBrowsersModel::columnCount(const QModelIndex &) const
{
    return 3;
}

QVariant ExtraBrowsersModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return QVariant();

    int column = index.column();
    int idx = index.row();
    bool validRow = idx >= 0 && idx < items.size();
    // Any row past the items, such as the entry row, shows the text typed so far for the new dock.
    if (column == Column::Title)
        return validRow ? items[idx].title : newTitle;
    if (column == Column::Url)
        return validRow ? items[idx].url : newURL;
    return QVariant();
}

QVariant ExtraBrowsersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::AccessibleTextRole) || orientation != Qt::Horizontal)
        return QVariant();
    if (section == Column::Title)
        return QTStr("ExtraBrowsers.DockName");
    if (section == Column::Url)
        return QStringLiteral("URL");
    return QVariant();
}

Qt::ItemFlags ExtraBrowsersModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags itemFlags = QAbstractTableModel::flags(index);
    // Both text columns are editable in every row, the entry row included; the delete column is
    // not.
    if (index.column() != Column::Delete)
        itemFlags |= Qt::ItemIsEditable;
    return itemFlags;
}

void ExtraBrowsersModel::Reset()
{
    items.clear();
    if (!main)
        return;
    for (qsizetype i = 0; i < main->extraBrowserDocks.size(); i++) {
        Item item;
        // prevIdx is the dock's position in the main window's lists, which UpdateItem and the
        // deletions in Apply use.
        item.prevIdx = int(i);
        item.title = main->extraBrowserDocks[i]->windowTitle();
        item.url = main->extraBrowserDockTargets[i];
        items.push_back(item);
    }
}

void ExtraBrowsersModel::Init()
{
    // The entry row gets no button, since only rows below items.size() are visited.
    for (int i = 0; i < items.size(); i++)
        AddDeleteButton(i);
}

void ExtraBrowsersModel::AddDeleteButton(int idx)
{
    auto *widget = qobject_cast<QTableView *>(parent());
    if (!widget)
        return;

    QModelIndex index = createIndex(idx, Column::Delete, nullptr);

    // The button keeps a persistent index, so after a row above it is removed it still names its
    // own row.
    auto *del = new DelButton(index);
    del->setProperty("themeID", "removeIconSmall");
    del->setObjectName("extraPanelDelete");
    del->setAccessibleName(QTStr("Remove"));
    del->setMinimumSize(QSize(20, 20));
    // Return in the dialog applies it; it never removes a dock.
    KeepReturnOff(del);
    connect(del, &QPushButton::clicked, this, &ExtraBrowsersModel::DeleteItem);

    widget->setIndexWidget(index, del);
    widget->setRowHeight(idx, 20);
    widget->setColumnWidth(Column::Delete, 20);
}

void ExtraBrowsersModel::CheckToAdd()
{
    // A new item is made only once both title and address have text; until then they wait in
    // newTitle and newURL.
    if (newTitle.isEmpty() || newURL.isEmpty())
        return;

    // With 2 items the rows are 0 to 2; the insertion is reported at row 3, the new item takes row
    // 2, the entry row moves to 3, and the button goes on idx - 1, row 2.
    int idx = int(items.size()) + 1;
    beginInsertRows(QModelIndex(), idx, idx);

    Item item;
    // -1 marks an item with no dock yet; Apply creates one for it.
    item.prevIdx = -1;
    item.title = newTitle;
    item.url = newURL;
    items.push_back(item);

    // Empties the entry row for the next dock.
    newTitle = "";
    newURL = "";

    endInsertRows();

    AddDeleteButton(idx - 1);
}

void ExtraBrowsersModel::UpdateItem(Item &item)
{
    int idx = item.prevIdx;
    // Items without a dock (-1) or with a position the main window no longer has are left alone.
    if (!main || idx < 0 || idx >= main->extraBrowserDocks.size())
        return;

    auto *dock = static_cast<BrowserDock *>(main->extraBrowserDocks[idx].get());
    dock->setWindowTitle(item.title);
    dock->setObjectName(item.title + "_extraBrowser");
    main->extraBrowserDockActions[idx]->setText(item.title);

    // The page is loaded again only when the address changed, so a rename alone does not reload
    // it.
    if (main->extraBrowserDockTargets[idx] != item.url) {
        if (QCefWidget *widget = dock->GetWidget())
            widget->setURL(item.url.toStdString());
        main->extraBrowserDockTargets[idx] = item.url;
    }
}

void ExtraBrowsersModel::DeleteItem()
{
    auto *del = qobject_cast<DelButton *>(sender());
    auto *widget = qobject_cast<QTableView *>(parent());
    if (!del || !widget || !del->index.isValid())
        return;

    // The row is read from the persistent index at click time, so it is right even after earlier
    // deletions.
    int row = del->index.row();
    if (row < 0 || row >= items.size())
        return;

    widget->setIndexWidget(del->index, nullptr);
    // Deleted later, since this slot runs inside the button's own click signal.
    del->deleteLater();

    int prevIdx = items[row].prevIdx;

    beginRemoveRows(QModelIndex(), row, row);
    items.removeAt(row);
    endRemoveRows();

    // Only rows that had a dock are recorded; an unapplied row just disappears. lower_bound keeps
    // deleted ascending: deleting old docks 3 then 1 gives [1, 3].
    if (prevIdx != -1) {
        auto it = std::lower_bound(deleted.begin(), deleted.end(), prevIdx);
        deleted.insert(it, prevIdx);
    }
}

void ExtraBrowsersModel::Apply()
{
    if (!main)
        return;

    // Existing docks are updated by prevIdx before any removal, while those positions still match
    // the main window's lists.
    for (Item &item : items) {
        if (item.prevIdx != -1)
            UpdateItem(item);
        else
            main->AddExtraBrowserDock(item.title, item.url, QString(), true);
    }

    // Highest first, so the lower positions stay valid.
    for (qsizetype i = deleted.size() - 1; i >= 0; i--) {
        int idx = deleted[i];
        // The three lists are cut at the same position to stay parallel; with deleted [1, 3], dock
        // 3 goes first, whereas removing 1 first would shift dock 3 to position 2.
        main->extraBrowserDockActions.removeAt(idx);
        main->extraBrowserDockTargets.removeAt(idx);
        main->extraBrowserDocks.removeAt(idx);
    }

    deleted.clear();

    // Rebuilds items from the main window, so new docks get real positions and no item keeps a
    // stale prevIdx.
    Reset();
}

void ExtraBrowsersModel::TabSelection(bool forward)
{
    auto *widget = qobject_cast<QTableView *>(parent());
    if (!widget)
        return;

    QModelIndex index = widget->currentIndex();
    int row = index.row();
    int col = index.column();

    // Forward goes from title to address in a row, then to the next row's title: row 1 address
    // moves to row 2 title. Backward mirrors it; nothing moves past the last row or before row 0.
    if (forward) {
        if (col == Column::Url) {
            if (row == rowCount() - 1)
                return;
            row++;
            col = Column::Title;
        } else {
            col = Column::Url;
        }
    } else {
        if (col == Column::Title) {
            if (row == 0)
                return;
            row--;
            col = Column::Url;
        } else {
            col = Column::Title;
        }
    }

    // Making the cell current opens its editor, since the dialog sets the CurrentChanged edit
    // trigger.
    widget->selectionModel()->setCurrentIndex(createIndex(row, col), QItemSelectionModel::Clear);
}

QWidget *ExtraBrowsersDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                             const QModelIndex &index) const
{
    auto *text = new EditWidget(parent, index);
    // The delegate filters its own editors' events so eventFilter sees their keys; const_cast
    // because createEditor is const.
    text->installEventFilter(const_cast<ExtraBrowsersDelegate *>(this));
    text->setSizePolicy(QSizePolicy(QSizePolicy::Policy::Expanding, QSizePolicy::Policy::Expanding,
                                    QSizePolicy::ControlType::LineEdit));
    return text;
}

void ExtraBrowsersDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *text = qobject_cast<QLineEdit *>(editor);
    if (!text)
        return;
    // Signals are blocked so loading the stored text emits no text-change signals.
    text->blockSignals(true);
    text->setText(index.data().toString());
    text->blockSignals(false);
}

bool ExtraBrowsersDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(object);
    if (!edit)
        return false;

    // A cancel puts back the stored text.
    if (LineEditCanceled(event)) {
        RevertText(edit);
    }
    if (LineEditChanged(event)) {
        UpdateText(edit);

        // After the text is written, Tab and Backtab also move to the next or previous text cell.
        if (event->type() == QEvent::KeyPress) {
            auto *keyEvent = static_cast<QKeyEvent *>(event);
            if (keyEvent->key() == Qt::Key_Tab)
                model->TabSelection(true);
            else if (keyEvent->key() == Qt::Key_Backtab)
                model->TabSelection(false);
        }
        // Returning true consumes the event, so the editor does not handle it as well.
        return true;
    }

    return false;
}

bool ExtraBrowsersDelegate::ValidName(const QString &name) const
{
    // Compared ignoring case against every item's title, so "Chat" is refused when "chat" exists;
    // the entry row's pending title is not checked.
    for (const ExtraBrowsersModel::Item &item : model->items) {
        if (name.compare(item.title, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

void ExtraBrowsersDelegate::RevertText(QLineEdit *edit_)
{
    auto *edit = qobject_cast<EditWidget *>(edit_);
    if (!edit)
        return;
    int row = edit->index.row();
    int col = edit->index.column();
    // A row equal to items.size() is the entry row.
    bool newItem = row == model->items.size();

    QString oldText;
    if (col == Column::Title)
        oldText = newItem ? model->newTitle : model->items[row].title;
    else
        oldText = newItem ? model->newURL : model->items[row].url;

    edit->setText(oldText);
}

bool ExtraBrowsersDelegate::UpdateText(QLineEdit *edit_)
{
    auto *edit = qobject_cast<EditWidget *>(edit_);
    if (!edit || !edit->index.isValid())
        return false;
    int row = edit->index.row();
    int col = edit->index.column();
    if (row < 0 || row > model->items.size())
        return false;
    bool newItem = row == model->items.size();

    QString text = edit->text().trimmed();

    // An existing dock cannot be emptied: blank text returns false and leaves the item unchanged;
    // the entry row may be blank.
    if (!newItem && text.isEmpty())
        return false;

    if (col == Column::Title) {
        QString oldText = newItem ? model->newTitle : model->items[row].title;
        // A title equal to its own old one ignoring case, such as "chat" renamed "Chat", skips the
        // duplicate check, which would otherwise find the item itself.
        bool same = oldText.compare(text, Qt::CaseInsensitive) == 0;

        if (!same && !ValidName(text)) {
            edit->setText(oldText);
            return false;
        }
    }

    if (!newItem) {
        if (col == Column::Title)
            model->items[row].title = text;
        else
            model->items[row].url = text;
    } else {
        if (col == Column::Title)
            model->newTitle = text;
        else
            model->newURL = text;

        // On the entry row, the item is added once the other column has text as well.
        model->CheckToAdd();
    }

    emit commitData(edit);
    return true;
}

VYNExtraBrowsers::VYNExtraBrowsers(QWidget *parent) : QDialog(parent), ui(new Ui_VYNExtraBrowsers)
{
    ui->setupUi(this);

    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The table is the model's parent, which AddDeleteButton and TabSelection reach through
    // parent(). main is null when the parent is not a VYNBasic; the model then stays empty and
    // Apply does nothing.
    model = new ExtraBrowsersModel(ui->table, qobject_cast<VYNBasic *>(parent));

    ui->table->setModel(model);
    titleDelegate = std::make_unique<ExtraBrowsersDelegate>(model);
    urlDelegate = std::make_unique<ExtraBrowsersDelegate>(model);
    ui->table->setItemDelegateForColumn(Column::Title, titleDelegate.get());
    ui->table->setItemDelegateForColumn(Column::Url, urlDelegate.get());
    ui->table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeMode::Stretch);
    // Title and address share the width; the delete column stays at the 20 pixels AddDeleteButton
    // sets.
    ui->table->horizontalHeader()->setSectionResizeMode(Column::Delete, QHeaderView::ResizeMode::Fixed);
    // Editing starts whenever the current cell changes, which TabSelection relies on to open the
    // next editor.
    ui->table->setEditTriggers(QAbstractItemView::EditTrigger::CurrentChanged);
    // Return applies the list; the rows' delete buttons answer only a click.
    SetReturnButton(this, ui->apply, ui->table);
}

VYNExtraBrowsers::~VYNExtraBrowsers()
{
    // The view lets go of the delegates before they are destroyed.
    ui->table->setItemDelegateForColumn(Column::Title, nullptr);
    ui->table->setItemDelegateForColumn(Column::Url, nullptr);
}

QTableView *VYNExtraBrowsers::Table() const
{
    return ui->table;
}

void VYNExtraBrowsers::closeEvent(QCloseEvent *event)
{
    QDialog::closeEvent(event);
    // Closing applies the edits too, after the base close handling.
    model->Apply();
}

void VYNExtraBrowsers::on_apply_clicked()
{
    // A cell's editor writes its text as the focus leaves it; Apply pressed
    // for the user while the focus stays there takes the text first.
    QModelIndex current = ui->table->currentIndex();
    auto *edit = qobject_cast<EditWidget *>(ui->table->indexWidget(current));
    auto *delegate = qobject_cast<ExtraBrowsersDelegate *>(ui->table->itemDelegateForIndex(current));
    if (edit && delegate)
        delegate->UpdateText(edit);
    model->Apply();
}
