/*
 * A dialog that converts recordings into other containers one after another. RemuxQueueModel holds
 * the entries with their states, plus one blank insertion row at the end while no run is active;
 * two path delegates edit source and target cells and hand typed, browsed or cleared paths to the
 * model. beginRemux marks Ready entries Pending, remuxNextEntry sends them one at a time to a
 * RemuxWorker living on its own thread through the queued remux signal, and remuxFinished records
 * each result and asks for the next until none is left, when endProcessing brings the insertion
 * row back. stopRemux clears the worker's flag, which the progress callback returns so the job
 * aborts. In auto mode the window shows only the progress bar for the single file given to
 * AutoRemux and closes itself once it is done.
 */
#include "outputs/window_remux.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDirIterator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cmath>

#include <media/media-remux.h>

#include "main-window/window_basic_main.hpp"
#include "shell/cell_editors.hpp"
#include "shell/dialog_buttons.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_remux.h"

namespace
{
// Containers the remux window offers as sources and as targets; folders
// dropped on it contribute the files matching these patterns.
const char *const SourceExtensions = "(*.flv *.mov *.mkv *.ts *.m3u8)";
// Targets may also be MP4; sources may not, in the browse filter.
const char *const TargetExtensions = "(*.mp4 *.flv *.mov *.mkv *.ts *.m3u8)";
// Unlike the source filter, dropped folders also contribute *.mp4 files.
const QStringList DroppedFolderPatterns = {"*.flv", "*.mp4", "*.mov", "*.mkv", "*.ts", "*.m3u8"};

// Time an auto-mode window stays open after its job: 3000 ms is 3 s.
constexpr int AutoCloseDelayMs = 3000;

// Editor property holding the paths chosen by browse or clear; while unset, setModelData writes
// the line edit's text instead.
const char *const PathListProperty = "pathList";

// States not listed (such as Empty, Ready and Pending) get hasIcon false and show no icon.
QStyle::StandardPixmap StateIcon(RemuxEntryState state, bool &hasIcon)
{
    hasIcon = true;
    switch (state) {
    case InProgress:
        return QStyle::SP_ArrowRight;
    case Complete:
        return QStyle::SP_DialogApplyButton;
    case InvalidPath:
        return QStyle::SP_MessageBoxWarning;
    case Error:
        return QStyle::SP_DialogCancelButton;
    default:
        hasIcon = false;
        return QStyle::SP_CustomBase;
    }
}
} // namespace

// ---------------------------------------------------------------------------
// Queue model

int RemuxQueueModel::rowCount(const QModelIndex &) const
{
    // While idle one extra row follows the entries, the insertion row where a new path is typed: 3
    // entries show 4 rows idle and 3 during a run.
    return int(entries.size()) + (running ? 0 : 1);
}

int RemuxQueueModel::columnCount(const QModelIndex &) const
{
    return RemuxQueueColumnCount;
}

QVariant RemuxQueueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();

    int row = index.row();
    // A row past the entries is the insertion row: state Empty and no text.
    bool hasEntry = row >= 0 && row < entries.size();
    RemuxEntryState state = hasEntry ? entries[row].state : Empty;

    // Delegates read the state through this role to decide on editors and painting.
    if (role == QueueStateRole)
        return int(state);

    if (role == Qt::DecorationRole && index.column() == StateColumn) {
        bool hasIcon = false;
        QStyle::StandardPixmap pixmap = StateIcon(state, hasIcon);
        if (hasIcon)
            return QApplication::style()->standardIcon(pixmap);
        return QVariant();
    }

    if (role == Qt::DisplayRole && hasEntry) {
        if (index.column() == SourceColumn)
            return entries[row].sourcePath;
        if (index.column() == TargetColumn)
            return entries[row].targetPath;
    }
    return QVariant();
}

QVariant RemuxQueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();

    switch (section) {
    case StateColumn:
        return QString();
    case SourceColumn:
        return QTStr("Remux.SourceFile");
    case TargetColumn:
        return QTStr("Remux.TargetFile");
    default:
        return QVariant();
    }
}

Qt::ItemFlags RemuxQueueModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Source cells are editable in every row, the insertion row included; target cells only in
    // entry rows.
    if (index.column() == SourceColumn)
        flags |= Qt::ItemIsEditable;
    else if (index.column() == TargetColumn && index.row() < entries.size())
        flags |= Qt::ItemIsEditable;
    return flags;
}

void RemuxQueueModel::checkInputPath(int row)
{
    // Sets the entry's state from its source path and, for an existing file, derives the target
    // next to it with .mp4 replacing the last suffix: "/rec/clip.part.mkv" gives
    // "/rec/clip.part.mp4". A hand-edited target is replaced whenever the source is checked again.
    RemuxQueueEntry &entry = entries[row];

    if (entry.sourcePath.isEmpty()) {
        entry.state = Empty;
    } else {
        entry.sourcePath = QDir::toNativeSeparators(entry.sourcePath);
        QFileInfo fileInfo(entry.sourcePath);
        if (fileInfo.exists()) {
            entry.state = Ready;
            entry.targetPath =
                QDir::toNativeSeparators(fileInfo.path() + QDir::separator() + fileInfo.completeBaseName() + ".mp4");
        } else {
            entry.state = InvalidPath;
        }
    }

    // An entry added during a run joins it.
    if (entry.state == Ready && running)
        entry.state = Pending;

    // The whole row is announced, since state, source and target can all change.
    emit dataChanged(index(row, 0), index(row, RemuxQueueColumnCount - 1));
}

bool RemuxQueueModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    int row = index.row();
    bool hasEntry = row >= 0 && row < entries.size();

    // The dropped-paths role carries a whole list of sources, from a drop, a browse or the clear
    // button.
    if (role == DroppedPathsRole) {
        QStringList paths = value.toStringList();

        // An empty list, from the clear button, removes the entry; on the insertion row nothing
        // happens. Either way it reports false.
        if (paths.isEmpty()) {
            if (hasEntry) {
                beginRemoveRows(QModelIndex(), row, row);
                entries.removeAt(row);
                endRemoveRows();
            }
            return false;
        }

        // With several paths on an existing entry, the first becomes that entry's source.
        if (paths.size() > 1 && hasEntry) {
            entries[row].sourcePath = paths.takeFirst();
            checkInputPath(row);
        }

        if (!paths.isEmpty()) {
            // The remaining paths are inserted from the given row, clamped to the list: on the
            // insertion row of 4 entries they go to 4, 5 and so on; an invalid row of -1 inserts
            // at 0.
            int first = std::clamp(row, 0, int(entries.size()));
            beginInsertRows(QModelIndex(), first, first + int(paths.size()) - 1);
            for (int i = 0; i < paths.size(); i++) {
                RemuxQueueEntry entry;
                entry.sourcePath = paths[i];
                entries.insert(first + i, entry);
            }
            endInsertRows();
            // The new entries are checked only after endInsertRows, so views know the rows before
            // their dataChanged arrives.
            for (int i = 0; i < paths.size(); i++)
                checkInputPath(first + i);
        }
        return true;
    }

    // Text typed into the insertion row appends a new entry; empty text leaves the row as it is.
    if (IsInsertionRow(row)) {
        QString text = value.toString();
        if (text.isEmpty())
            return false;

        int newRow = int(entries.size());
        // The new entry takes the insertion row's place and the insertion row moves one down, so
        // the new row is announced after it: with 3 entries, row 4 is announced and the count goes
        // from 4 to 5.
        beginInsertRows(QModelIndex(), newRow + 1, newRow + 1);
        RemuxQueueEntry entry;
        entry.sourcePath = text;
        entries.append(entry);
        endInsertRows();
        checkInputPath(newRow);
        return true;
    }

    if (!hasEntry)
        return false;

    QString text = value.toString();
    // Clearing a source cell deletes the entry; clearing a target cell keeps the old target.
    if (text.isEmpty()) {
        if (index.column() == SourceColumn) {
            beginRemoveRows(QModelIndex(), row, row);
            entries.removeAt(row);
            endRemoveRows();
        }
        return false;
    }

    if (index.column() == SourceColumn) {
        entries[row].sourcePath = text;
        checkInputPath(row);
        return true;
    }
    if (index.column() == TargetColumn) {
        // A target edit changes only that cell and leaves the state as it is.
        entries[row].targetPath = text;
        emit dataChanged(index, index);
        return true;
    }
    return false;
}

QFileInfoList RemuxQueueModel::checkForOverwrites() const
{
    QFileInfoList existing;
    for (const RemuxQueueEntry &entry : entries) {
        // Only Ready entries are checked, the ones the next run will take.
        if (entry.state != Ready)
            continue;
        QFileInfo target(entry.targetPath);
        if (target.exists())
            existing.append(target);
    }
    return existing;
}

bool RemuxQueueModel::checkForErrors() const
{
    for (const RemuxQueueEntry &entry : entries) {
        if (entry.state == Error)
            return true;
    }
    return false;
}

bool RemuxQueueModel::canClearFinished() const
{
    // Clear Finished is offered once at least one entry is Complete.
    for (const RemuxQueueEntry &entry : entries) {
        if (entry.state == Complete)
            return true;
    }
    return false;
}

void RemuxQueueModel::clearAll()
{
    // An empty queue sends no removal, since a range from 0 to -1 would not be valid.
    if (entries.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, int(entries.size()) - 1);
    entries.clear();
    endRemoveRows();
}

void RemuxQueueModel::clearFinished()
{
    int row = 0;
    // The row advances only past a kept entry, as a removal moves the next entry into this index.
    while (row < entries.size()) {
        if (entries[row].state == Complete) {
            beginRemoveRows(QModelIndex(), row, row);
            entries.removeAt(row);
            endRemoveRows();
        } else {
            row++;
        }
    }
}

void RemuxQueueModel::AnnounceStateColumn()
{
    if (entries.isEmpty())
        return;
    // Only the state column is announced, for every entry.
    emit dataChanged(index(0, StateColumn), index(int(entries.size()) - 1, StateColumn));
}

void RemuxQueueModel::beginProcessing()
{
    // Only Ready entries join the run; Invalid, Error and Complete ones stay as they are.
    for (RemuxQueueEntry &entry : entries) {
        if (entry.state == Ready)
            entry.state = Pending;
    }

    // The insertion row goes; listeners of the removal still count it.
    int insertionRow = int(entries.size());
    beginRemoveRows(QModelIndex(), insertionRow, insertionRow);
    endRemoveRows();
    // From here rowCount drops the extra row.
    running = true;

    AnnounceStateColumn();
}

void RemuxQueueModel::endProcessing()
{
    // Entries the run did not reach, because it was stopped or the program is ending, go back to
    // Ready.
    for (RemuxQueueEntry &entry : entries) {
        if (entry.state == Pending)
            entry.state = Ready;
    }

    // An auto-mode window never takes new entries, so its insertion row
    // does not come back. Listeners of the insertion do not count it yet.
    if (!autoRemux) {
        // The insertion row's index is the entry count; running is still true here, so rowCount
        // does not count it during the announcement.
        int insertionRow = int(entries.size());
        beginInsertRows(QModelIndex(), insertionRow, insertionRow);
        endInsertRows();
    }
    running = false;

    AnnounceStateColumn();
}

bool RemuxQueueModel::beginNextEntry(QString &inputPath, QString &outputPath)
{
    // Takes the first Pending entry in row order and marks it InProgress; false when none is left,
    // which ends the run.
    for (int row = 0; row < entries.size(); row++) {
        RemuxQueueEntry &entry = entries[row];
        if (entry.state != Pending)
            continue;
        entry.state = InProgress;
        inputPath = entry.sourcePath;
        outputPath = entry.targetPath;
        QModelIndex cell = index(row, StateColumn);
        emit dataChanged(cell, cell);
        return true;
    }
    return false;
}

void RemuxQueueModel::finishEntry(bool success)
{
    // At most one entry is InProgress, so the first found is the job just ended; when none is (an
    // auto-mode job sent outside the queue) nothing changes.
    for (int row = 0; row < entries.size(); row++) {
        RemuxQueueEntry &entry = entries[row];
        if (entry.state != InProgress)
            continue;
        entry.state = success ? Complete : Error;
        QModelIndex cell = index(row, StateColumn);
        emit dataChanged(cell, cell);
        return;
    }
}

// ---------------------------------------------------------------------------
// Path delegate

RemuxEntryPathItemDelegate::RemuxEntryPathItemDelegate(bool isOutput, const QString &defaultPath, QObject *parent)
    : QStyledItemDelegate(parent), forTarget(isOutput), startFolder(defaultPath)
{
}

QWidget *RemuxEntryPathItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                  const QModelIndex &index) const
{
    auto state = RemuxEntryState(index.data(QueueStateRole).toInt());

    // No editor for rows of a run; targets only for Ready rows; sources for every state but
    // Complete.
    if (state == Pending || state == InProgress)
        return nullptr;
    if (forTarget && state != Ready)
        return nullptr;
    if (!forTarget && state == Complete)
        return nullptr;

    auto *container = new QWidget(parent);
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The line edit is found by its name "text" in setEditorData, setModelData and handleBrowse.
    auto *text = new QLineEdit(container);
    text->setObjectName("text");
    text->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding, QSizePolicy::LineEdit));
    // Finishing an edit writes the text through updateText.
    connect(text, &QLineEdit::editingFinished, this, &RemuxEntryPathItemDelegate::updateText);
    layout->addWidget(text);

    QSizePolicy buttonPolicy(QSizePolicy::Minimum, QSizePolicy::Expanding, QSizePolicy::PushButton);

    auto *browse = new QToolButton(container);
    browse->setText("...");
    browse->setSizePolicy(buttonPolicy);
    connect(browse, &QToolButton::clicked, this, [this, container]() { handleBrowse(container); });
    layout->addWidget(browse);

    // The clear button is only for sources of existing entries; the insertion row reports Empty.
    if (!forTarget && state != Empty) {
        auto *clear = new QToolButton(container);
        clear->setText("X");
        clear->setSizePolicy(buttonPolicy);
        connect(clear, &QToolButton::clicked, this, [this, container]() { handleClear(container); });
        layout->addWidget(clear);
    }

    // Focusing the editor lands in the line edit.
    container->setFocusProxy(text);
    SetEditedCell(container, index);
    return container;
}

void RemuxEntryPathItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *text = editor->findChild<QLineEdit *>("text");
    if (text)
        text->setText(index.data().toString());
    // Each editing starts without a path list, so the text is written unless browse or clear sets
    // one.
    editor->setProperty(PathListProperty, QVariant());
}

void RemuxEntryPathItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                              const QModelIndex &index) const
{
    // A path list wins over the text. For a source, any list goes to the dropped-paths role, an
    // empty one removing the entry; for a target only a chosen file is written as plain text.
    QVariant pathList = editor->property(PathListProperty);
    if (pathList.isValid()) {
        QStringList paths = pathList.toStringList();
        if (!forTarget)
            model->setData(index, paths, DroppedPathsRole);
        else if (!paths.isEmpty())
            model->setData(index, paths);
        return;
    }

    auto *text = editor->findChild<QLineEdit *>("text");
    // Without a line edit an empty string is written, which removes an entry when it is a source
    // cell.
    model->setData(index, text ? text->text() : QString());
}

void RemuxEntryPathItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    auto state = RemuxEntryState(index.data(QueueStateRole).toInt());

    QStyleOptionViewItem localOption = option;
    initStyleOption(&localOption, index);

    // Targets of rows that are not Ready are drawn with the disabled window colour, matching that
    // they open no editor.
    if (forTarget && state != Ready)
        localOption.backgroundBrush = QBrush(option.palette.color(QPalette::Disabled, QPalette::Window));

    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &localOption, painter, option.widget);
}

void RemuxEntryPathItemDelegate::handleBrowse(QWidget *container) const
{
    auto *text = container->findChild<QLineEdit *>("text");
    // The file dialog opens at the cell's path, or at the folder given at construction when the
    // cell is empty.
    QString currentPath = text ? text->text() : QString();
    if (currentPath.isEmpty())
        currentPath = startFolder;

    bool isSet = false;
    if (forTarget) {
        QString newPath = SaveFile(container, QTStr("Remux.SelectTarget"), currentPath, TargetExtensions);
        if (!newPath.isEmpty()) {
            container->setProperty(PathListProperty, QStringList() << newPath);
            isSet = true;
        }
    } else {
        QStringList paths = OpenFiles(container, QTStr("Remux.SelectRecording"), currentPath,
                                      QTStr("Remux.VYNRecording") + QString(" ") + SourceExtensions);
        if (!paths.isEmpty()) {
            container->setProperty(PathListProperty, paths);
            isSet = true;
        }
    }

    // A cancelled dialog leaves the property unset and writes nothing.
    if (isSet)
        CommitHeldEditor(const_cast<RemuxEntryPathItemDelegate *>(this), container);
}

void RemuxEntryPathItemDelegate::handleClear(QWidget *container) const
{
    // An empty list makes setModelData remove the entry.
    container->setProperty(PathListProperty, QStringList());
    CommitHeldEditor(const_cast<RemuxEntryPathItemDelegate *>(this), container);
}

void RemuxEntryPathItemDelegate::updateText()
{
    // The line edit ends its editing also when the view has closed or let go
    // of the editor (it loses the focus to the view, or is hidden with its
    // row): only an editor the view still holds is written.
    auto *lineEdit = qobject_cast<QLineEdit *>(sender());
    if (lineEdit && lineEdit->parentWidget())
        CommitHeldEditor(this, lineEdit->parentWidget());
}

bool RemuxEntryPathItemDelegate::eventFilter(QObject *object, QEvent *event)
{
    // Return has the line edit write its text; the editor then only closes.
    if (CloseEditorOnReturn(this, object, event))
        return true;
    return QStyledItemDelegate::eventFilter(object, event);
}

// ---------------------------------------------------------------------------
// Worker

bool RemuxWorker::ProgressCallback(void *data, float percent)
{
    // Runs on the worker thread while the job processes. A report is emitted only when it differs
    // from the last by at least 0.1 points: after 12.3, 12.35 is dropped and 12.4 is sent.
    // Returning false aborts the job.
    auto *worker = static_cast<RemuxWorker *>(data);

    QMutexLocker locker(&worker->progressLock);
    if (std::abs(worker->reportedProgress - percent) >= 0.1f) {
        emit worker->updateProgress(percent);
        worker->reportedProgress = percent;
    }
    return worker->jobActive.load();
}

void RemuxWorker::remux(const QString &source, const QString &target)
{
    // Set before the job is created so JobActive reports busy and stopRemux can clear it.
    jobActive = true;

    bool stopped = false;
    bool success = false;
    media_remux_job_t *job = nullptr;
    // A job that cannot be created counts as failed and is still announced.
    if (media_remux_job_create(&job, source.toUtf8().constData(), target.toUtf8().constData())) {
        success = media_remux_job_process(job, ProgressCallback, this);
        media_remux_job_destroy(job);
        // A flag cleared during processing means a stop, so the result counts as a failure even
        // when processing returned true.
        stopped = !jobActive.load();
    }

    // Cleared before the signal, so the receiver already sees the worker idle.
    jobActive = false;
    emit remuxFinished(!stopped && success);
}

// ---------------------------------------------------------------------------
// Window

VYNRemux::VYNRemux(const char *recPath, QWidget *parent, bool autoRemux_)
    : QDialog(parent), queueModel(new RemuxQueueModel(this)), worker(new RemuxWorker()), ui(new Ui_VYNRemux),
      autoRemux(autoRemux_)
{
    setAcceptDrops(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);

    ui->progressBar->setVisible(false);
    RemuxButton()->setEnabled(false);
    ClearAllButton()->setEnabled(false);

    // Auto mode shows only the progress bar.
    if (autoRemux) {
        resize(280, 40);
        ui->tableView->hide();
        ui->buttonBox->hide();
        ui->label->hide();
    }

    ui->progressBar->setMinimum(0);
    // A range of 1000 steps gives 0.1 percent per step; updateProgress multiplies by 10.
    ui->progressBar->setMaximum(1000);
    ui->progressBar->setValue(0);

    // A null recording path leaves the browse dialogs without a start folder.
    QString folder = QString::fromUtf8(recPath ? recPath : "");
    sourceDelegate = new RemuxEntryPathItemDelegate(false, folder, this);
    targetDelegate = new RemuxEntryPathItemDelegate(true, folder, this);

    ui->tableView->setModel(queueModel);
    ui->tableView->setItemDelegateForColumn(SourceColumn, sourceDelegate);
    ui->tableView->setItemDelegateForColumn(TargetColumn, targetDelegate);
    ui->tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->tableView->horizontalHeader()->setSectionResizeMode(StateColumn, QHeaderView::Fixed);
    // Moving to a cell opens its editor.
    ui->tableView->setEditTriggers(QAbstractItemView::CurrentChanged);
    ui->tableView->setTextElideMode(Qt::ElideMiddle);
    ui->tableView->setWordWrap(false);

    shortcutFilter = CreateShortcutFilter(this);
    installEventFilter(shortcutFilter);

    RemuxButton()->setText(QTStr("Remux.Remux"));
    ClearFinishedButton()->setText(QTStr("Remux.ClearFinished"));
    ClearAllButton()->setText(QTStr("Remux.ClearAll"));
    ClearFinishedButton()->setEnabled(false);
    // Return starts the remux; the two clear buttons answer only a click.
    SetReturnButton(this, RemuxButton(), ui->tableView);

    connect(RemuxButton(), &QPushButton::clicked, this, &VYNRemux::beginRemux);
    connect(ClearFinishedButton(), &QPushButton::clicked, this, &VYNRemux::clearFinished);
    connect(ClearAllButton(), &QPushButton::clicked, this, &VYNRemux::clearAll);
    connect(ui->buttonBox->button(QDialogButtonBox::Close), &QPushButton::clicked, this, &VYNRemux::close);

    // Jobs run on the remuxer thread through the queued remux signal; the worker is deleted there
    // once the thread finishes.
    worker->moveToThread(&remuxer);
    remuxer.start();

    // These signals are emitted on the worker thread, so Qt delivers them queued to this window's
    // thread.
    connect(worker, &RemuxWorker::updateProgress, this, &VYNRemux::updateProgress);
    connect(&remuxer, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &RemuxWorker::remuxFinished, this, &VYNRemux::remuxFinished);
    connect(this, &VYNRemux::remux, worker, &RemuxWorker::remux, Qt::QueuedConnection);

    // Button states follow every change of the row count.
    connect(queueModel, &RemuxQueueModel::rowsInserted, this, &VYNRemux::rowCountChanged);
    connect(queueModel, &RemuxQueueModel::rowsRemoved, this, &VYNRemux::rowCountChanged);

    // Queued so the first source cell becomes current after construction, which opens its editor;
    // the QPointer skips this if the table is gone by then.
    QModelIndex firstSource = queueModel->index(0, SourceColumn);
    QPointer<QTableView> table = ui->tableView;
    QMetaObject::invokeMethod(
        this,
        [table, firstSource]() {
            if (table)
                table->setCurrentIndex(firstSource);
        },
        Qt::QueuedConnection);
}

VYNRemux::~VYNRemux()
{
    // With No the job runs on; the wait below returns once it has ended.
    stopRemux();
    // The thread ends only after the slot running the job returns, so the wait lasts until that
    // job is over.
    remuxer.quit();
    remuxer.wait();
}

QPushButton *VYNRemux::RemuxButton() const
{
    // The button box's standard buttons stand in for this window's actions: Ok is Remux, Reset is
    // Clear Finished, RestoreDefaults is Clear All.
    return ui->buttonBox->button(QDialogButtonBox::Ok);
}

QPushButton *VYNRemux::ClearFinishedButton() const
{
    return ui->buttonBox->button(QDialogButtonBox::Reset);
}

QPushButton *VYNRemux::ClearAllButton() const
{
    return ui->buttonBox->button(QDialogButtonBox::RestoreDefaults);
}

void VYNRemux::rowCountChanged(const QModelIndex &, int, int)
{
    // The count as the model reports it during the announcement: a run's
    // start still counts the insertion row, its end does not count it yet.
    bool enable = queueModel->rowCount() > 1;
    RemuxButton()->setEnabled(enable);
    ClearAllButton()->setEnabled(enable);
    ClearFinishedButton()->setEnabled(enable && queueModel->canClearFinished());
}

void VYNRemux::dragEnterEvent(QDragEnterEvent *event)
{
    // Drops are refused while a job runs; runs also turn drops off.
    if (event->mimeData()->hasUrls() && !worker->JobActive())
        event->accept();
}

void VYNRemux::dropEvent(QDropEvent *event)
{
    QStringList paths;

    for (const QUrl &url : event->mimeData()->urls()) {
        QString path = url.toLocalFile();
        QFileInfo fileInfo(path);

        if (fileInfo.isDir()) {
            // Folders are searched with their subfolders for the listed patterns; a plain file is
            // added by its canonical path.
            QDirIterator it(path, DroppedFolderPatterns, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                paths.append(it.next());
        } else {
            paths.append(fileInfo.canonicalFilePath());
        }
    }

    // Nothing found shows a notice; in auto mode dropped files are otherwise ignored.
    if (paths.isEmpty()) {
        QMessageBox::information(nullptr, QTStr("Remux.NoFilesAddedTitle"), QTStr("Remux.NoFilesAdded"),
                                 QMessageBox::Ok);
    } else if (!autoRemux) {
        // An open edit is written first, then the list goes to the last row, the insertion row, as
        // no run is active while drops are taken.
        FinishEditing(ui->tableView);
        QModelIndex insertionRow = queueModel->index(queueModel->rowCount() - 1, SourceColumn);
        queueModel->setData(insertionRow, paths, DroppedPathsRole);
    }
}

void VYNRemux::beginRemux()
{
    // During a run the same button reads Stop and asks to stop the job.
    if (worker->JobActive()) {
        stopRemux();
        return;
    }

    // A path typed into the table and not yet written joins this run.
    FinishEditing(ui->tableView);

    // Existing targets of Ready entries are listed in one question; any answer but Yes cancels the
    // run before anything changes.
    QFileInfoList overwrites = queueModel->checkForOverwrites();
    if (!overwrites.isEmpty()) {
        QString message = QTStr("Remux.FileExists") + "\n\n";
        for (const QFileInfo &file : overwrites)
            message += file.canonicalFilePath() + "\n";

        if (VYNMessageBox::question(this, QTStr("Remux.FileExistsTitle"), message) != QMessageBox::Yes)
            return;
    }

    queueModel->beginProcessing();

    ui->progressBar->setVisible(true);
    RemuxButton()->setText(QTStr("Remux.Stop"));
    setAcceptDrops(false);

    remuxNextEntry();
}

void VYNRemux::AutoRemux(QString inFile, QString outFile)
{
    // Only an auto-mode window takes a job this way, and only with both paths.
    if (inFile.isEmpty() || outFile.isEmpty() || !autoRemux)
        return;

    FinishEditing(ui->tableView);
    ui->progressBar->setVisible(true);
    // The job goes straight to the worker, outside the queue; the target is kept for the status
    // message and the closing in remuxFinished.
    emit remux(inFile, outFile);
    autoTargetFile = outFile;
}

void VYNRemux::remuxNextEntry()
{
    {
        // Reset so the next job's first report of 0.1 percent or more is emitted.
        QMutexLocker locker(&worker->progressLock);
        worker->reportedProgress = 0.0f;
    }

    // A program that is ending starts no further job, and shows no box
    // nobody waits for.
    QString inputPath, outputPath;
    if (!ProgramEndRequested() && queueModel->beginNextEntry(inputPath, outputPath)) {
        emit remux(inputPath, outputPath);
        return;
    }

    // The model learns the mode just before endProcessing, so an auto window gets no insertion row
    // back.
    queueModel->autoRemux = autoRemux;
    queueModel->endProcessing();

    // The summary box shows only in normal mode, with a different text when an entry failed.
    if (!autoRemux && !ProgramEndRequested()) {
        VYNMessageBox::information(this, QTStr("Remux.FinishedTitle"),
                                   queueModel->checkForErrors() ? QTStr("Remux.FinishedError")
                                                                : QTStr("Remux.Finished"));
    }

    // In auto mode the bar stays until the window closes.
    ui->progressBar->setVisible(autoRemux);
    RemuxButton()->setText(QTStr("Remux.Remux"));
    ClearAllButton()->setEnabled(true);
    ClearFinishedButton()->setEnabled(queueModel->canClearFinished());
    setAcceptDrops(true);
}

void VYNRemux::updateProgress(float percent)
{
    // Percent 0 to 100 onto the bar's 0 to 1000: 45.67 gives 456.
    ui->progressBar->setValue(int(percent * 10));
}

void VYNRemux::remuxFinished(bool success)
{
    RemuxButton()->setEnabled(true);

    queueModel->finishEntry(success);

    // Only an AutoRemux job sets the target, so this part runs once per auto window: it closes
    // after the delay and reports the result on the main window's status bar.
    if (autoRemux && !autoTargetFile.isEmpty()) {
        QTimer::singleShot(AutoCloseDelayMs, this, &VYNRemux::close);

        if (!success)
            blog(LOG_WARNING, "Automatic remux to '%s' failed", autoTargetFile.toUtf8().constData());
        // The target path fills the message's placeholder.
        const char *message = success ? "Basic.StatusBar.AutoRemuxedTo" : "Basic.StatusBar.AutoRemuxFailed";
        if (VYNBasic *main = VYNBasic::Get())
            main->ShowStatusBarMessage(QTStr(message).arg(autoTargetFile));
    }

    // Goes on with the queue; when no entry is Pending the run ends there.
    remuxNextEntry();
}

bool VYNRemux::stopRemux()
{
    // Nothing running counts as stopped.
    if (!worker || !worker->JobActive())
        return true;

    // The job waits at its next progress report while the question is open.
    QMutexLocker locker(&worker->progressLock);

    // A request to end the program aborts the job without asking, also when
    // it comes while the question is open.
    QMessageBox::StandardButton button = QMessageBox::Yes;
    if (!ProgramEndRequested())
        button = QMessageBox::critical(nullptr, QTStr("Remux.ExitUnfinishedTitle"), QTStr("Remux.ExitUnfinished"),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No);

    bool exit = button == QMessageBox::Yes || ProgramEndRequested();
    if (exit)
        worker->jobActive = false;
    // False means the user kept the job running, and the caller keeps the window open.
    return exit;
}

void VYNRemux::clearFinished()
{
    FinishEditing(ui->tableView);
    queueModel->clearFinished();
}

void VYNRemux::clearAll()
{
    FinishEditing(ui->tableView);
    queueModel->clearAll();
}

void VYNRemux::closeEvent(QCloseEvent *event)
{
    // The window stays open while the user keeps a job running.
    if (!stopRemux()) {
        event->ignore();
        return;
    }
    FinishEditing(ui->tableView);
    QDialog::closeEvent(event);
}

void VYNRemux::reject()
{
    // Escape goes through the same question as closing.
    if (!stopRemux())
        return;
    FinishEditing(ui->tableView);
    QDialog::reject();
}
