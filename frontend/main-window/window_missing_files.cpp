/*
 * Lets the user point each missing file at a new path and hands the choices back to the
 * missing-files store. The dialog copies the store's entries into MissingFilesModel in store
 * order, so row i is store file i when saveFiles reports the results. MissingFilesPathItemDelegate
 * gives the new-path cell an editor with a line edit, a browse button and a clear button. Its
 * choice reaches the model through setData, which sets the row's state. A file found or replaced
 * starts a search of its folder for the other missing files by name, as does the Search button,
 * and each change refreshes the found count.
 */
#include "window_missing_files.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

#include <util/bmem.h>
#include <util/platform.h>

#include "shell/cell_editors.hpp"
#include "shell/dialog_buttons.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_missing_files.h"

namespace
{

QString FileNameOf(const QString &text)
{
    // Used only to compare file names, so paths that differ only in folder compare equal:
    // "/old/a.png" and "/new/a.png" both give "a.png".
    return QUrl(text, QUrl::TolerantMode).fileName(QUrl::FullyDecoded);
}

QString StateText(MissingFilesState state)
{
    switch (state) {
    case MissingFilesState::Found:
        return QTStr("MissingFiles.Found");
    case MissingFilesState::Replaced:
        return QTStr("MissingFiles.Replaced");
    case MissingFilesState::Cleared:
        return QTStr("MissingFiles.Cleared");
    case MissingFilesState::Missing:
        // Missing falls through to the missing text below, as does any value not listed.
        break;
    }
    return QTStr("MissingFiles.Missing");
}

} // namespace

MissingFilesPathItemDelegate::MissingFilesPathItemDelegate(bool isOutput, const QString &defaultPath)
    : QStyledItemDelegate(), selectsFile(isOutput), defaultPath(defaultPath)
{
}

QWidget *MissingFilesPathItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                    const QModelIndex &index) const
{
    QSizePolicy buttonSizePolicy(QSizePolicy::Policy::Minimum, QSizePolicy::Policy::Expanding,
                                 QSizePolicy::ControlType::PushButton);

    auto *container = new QWidget(parent);

    // The callbacks capture the container so each click acts on its own editor; connecting with
    // the container as context drops them when it is destroyed.
    auto browseCallback = [this, container]() {
        const_cast<MissingFilesPathItemDelegate *>(this)->handleBrowse(container);
    };
    auto clearCallback = [this, container]() {
        const_cast<MissingFilesPathItemDelegate *>(this)->handleClear(container);
    };

    auto *layout = new QHBoxLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *text = new QLineEdit();
    text->setObjectName(QStringLiteral("text"));
    text->setSizePolicy(QSizePolicy(QSizePolicy::Policy::Expanding, QSizePolicy::Policy::Expanding,
                                    QSizePolicy::ControlType::LineEdit));
    layout->addWidget(text);

    auto *browseButton = new QToolButton();
    browseButton->setText("...");
    browseButton->setSizePolicy(buttonSizePolicy);
    layout->addWidget(browseButton);
    container->connect(browseButton, &QToolButton::clicked, browseCallback);

    if (selectsFile) {
        auto *clearButton = new QToolButton();
        clearButton->setText("X");
        clearButton->setSizePolicy(buttonSizePolicy);
        layout->addWidget(clearButton);
        container->connect(clearButton, &QToolButton::clicked, clearCallback);
    }

    container->setLayout(layout);
    // Focus given to the editor goes straight to the line edit.
    container->setFocusProxy(text);
    SetEditedCell(container, index);
    return container;
}

void MissingFilesPathItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *text = editor->findChild<QLineEdit *>();
    text->setText(index.data().toString());
    // An earlier browse or clear pick is dropped, so setModelData falls back to the typed text
    // unless a new pick is made.
    editor->setProperty(PATH_LIST_PROP, QVariant());
}

void MissingFilesPathItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                const QModelIndex &index) const
{
    QVariant pathList = editor->property(PATH_LIST_PROP);
    // A browse or clear pick wins over the typed text. A file-selecting editor writes the pick as
    // an edit; the other kind writes it with AddEntryRole, which makes setData insert a row.
    if (pathList.isValid()) {
        QStringList list = pathList.toStringList();
        model->setData(index, list, selectsFile ? Qt::EditRole : AddEntryRole);
    } else {
        auto *lineEdit = editor->findChild<QLineEdit *>();
        // Typed text goes in with role 0, the display role, which setData treats like any edit of
        // the new path.
        model->setData(index, lineEdit->text(), 0);
    }
}

void MissingFilesPathItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    QStyleOptionViewItem localOption = option;
    initStyleOption(&localOption, index);
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &localOption, painter);
}

void MissingFilesPathItemDelegate::handleBrowse(QWidget *container)
{
    auto *lineEdit = container->findChild<QLineEdit *>();
    QString currentPath = lineEdit->text();
    // The file dialog opens at the current path, or at defaultPath when the cell is empty or holds
    // the clear marker.
    if (currentPath.isEmpty() || currentPath.compare(QTStr("MissingFiles.Clear")) == 0)
        currentPath = defaultPath;

    if (!selectsFile)
        return;

    QString newPath = QFileDialog::getOpenFileName(container, QTStr("MissingFiles.SelectFile"), currentPath);
    // A cancelled dialog returns an empty path and leaves the cell as it was.
    if (newPath.isEmpty())
        return;

    // The pick travels as a one-item list in the property, which setModelData reads when the
    // editor is committed.
    container->setProperty(PATH_LIST_PROP, QStringList() << newPath);
    CommitHeldEditor(this, container);
}

void MissingFilesPathItemDelegate::handleClear(QWidget *container)
{
    // The line edit loses the focus first, so the clear text it would commit
    // on leaving does not overwrite the clear.
    container->setProperty(PATH_LIST_PROP, QStringList() << QTStr("MissingFiles.Clear"));

    auto *lineEdit = container->findChild<QLineEdit *>();
    lineEdit->clearFocus();
    if (QWidget *parent = container->parentWidget())
        parent->setFocus(Qt::OtherFocusReason);

    // The clear marker becomes the new path, which setData turns into the Cleared state.
    CommitHeldEditor(this, container);
}

MissingFilesModel::MissingFilesModel(QObject *parent) : QAbstractTableModel(parent)
{
    QStyle *style = QApplication::style();
    // The standard warning icon of the style, unless SetWarningIcon replaces it.
    warningIcon = style->standardIcon(QStyle::SP_MessageBoxWarning);
}

int MissingFilesModel::rowCount(const QModelIndex &) const
{
    return int(files.length());
}

int MissingFilesModel::columnCount(const QModelIndex &) const
{
    return MissingFilesColumn::Count;
}

int MissingFilesModel::found() const
{
    int res = 0;
    for (const MissingFileEntry &entry : files) {
        // Found and Replaced count; Cleared and Missing do not, so states [Found, Cleared,
        // Replaced, Missing] give 2.
        if (entry.state == MissingFilesState::Found || entry.state == MissingFilesState::Replaced)
            res++;
    }
    return res;
}

QVariant MissingFilesModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= files.length())
        return QVariant();

    const MissingFileEntry &entry = files[index.row()];

    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case MissingFilesColumn::Source:
            return entry.sourceName;
        case MissingFilesColumn::OriginalPath:
            // Only the file name is shown; the tooltip carries the full original path.
            return QFileInfo(entry.missingFile).fileName();
        case MissingFilesColumn::NewPath:
            return entry.newFile;
        case MissingFilesColumn::State:
            return StateText(entry.state);
        }
    } else if (role == Qt::FontRole && index.column() == MissingFilesColumn::State) {
        QFont font;
        font.setWeight(QFont::Bold);
        return font;
    } else if (role == Qt::ToolTipRole) {
        switch (index.column()) {
        case MissingFilesColumn::OriginalPath:
            return entry.missingFile;
        case MissingFilesColumn::NewPath:
            return entry.newFile;
        case MissingFilesColumn::State:
            return StateText(entry.state);
        }
    }

    return QVariant();
}

Qt::ItemFlags MissingFilesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);

    // The original path is never editable and the new path is editable on each real row; the other
    // columns keep the base flags, which do not include editing.
    if (index.column() == MissingFilesColumn::OriginalPath)
        flags &= ~Qt::ItemIsEditable;
    else if (index.column() == MissingFilesColumn::NewPath && index.row() >= 0 && index.row() < files.length())
        flags |= Qt::ItemIsEditable;

    return flags;
}

QVariant MissingFilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();

    switch (section) {
    case MissingFilesColumn::Source:
        return QTStr("Basic.Main.Source");
    case MissingFilesColumn::OriginalPath:
        return QTStr("MissingFiles.MissingFile");
    case MissingFilesColumn::NewPath:
        return QTStr("MissingFiles.NewFile");
    case MissingFilesColumn::State:
        return QTStr("MissingFiles.State");
    }
    return QVariant();
}

void MissingFilesModel::fileCheckLoop(QList<MissingFileEntry> entries, QString path, bool skipPrompt)
{
    // Off during the loop, so the setData calls below do not each start a search of their own.
    searchEnabled = false;

    // The folder part of path with its trailing slash: "/a/b/c.png" gives "/a/b/", and "/a/b/"
    // stays as it is.
    QString folder =
        QUrl::fromLocalFile(path).toString(QUrl::RemoveScheme | QUrl::RemoveFilename | QUrl::PreferLocalFile);

    // A search the user started skips the question; otherwise it is asked once, at the first file
    // found.
    bool prompted = skipPrompt;
    for (int i = 0; i < entries.length(); i++) {
        // entries is a copy taken at the call, so states set during this loop are not read back.
        if (entries[i].state != MissingFilesState::Missing)
            continue;

        // Only the missing file's name is tried in the folder: missing "C:/old/y.png" with folder
        // "/a/b/" tries "/a/b/y.png".
        QString name = QUrl::fromLocalFile(entries[i].missingFile).fileName(QUrl::FullyDecoded);
        QString candidate = folder + name;
        if (!os_file_exists(candidate.toUtf8().constData()))
            continue;

        if (!prompted) {
            QMessageBox::StandardButton button =
                QMessageBox::question(nullptr, QTStr("MissingFiles.AutoSearch"), QTStr("MissingFiles.AutoSearchText"),
                                      QMessageBox::Yes | QMessageBox::No);
            // No ends the whole search and leaves the remaining rows missing.
            if (button == QMessageBox::No)
                break;
            prompted = true;
        }

        // The file name matches the missing one, so setData marks the row Found.
        setData(index(i, MissingFilesColumn::NewPath), candidate, 0);
    }

    searchEnabled = true;
}

bool MissingFilesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role == AddEntryRole) {
        QStringList entry = value.toStringList();
        // Inserts after the index's row. An invalid index has row -1, so the first entry lands at
        // row 0; given the last row's index, each entry is appended.
        int row = index.row() + 1;
        beginInsertRows(QModelIndex(), row, row);

        MissingFileEntry added;
        added.state = MissingFilesState::Missing;
        // Backslashes become slashes, so Windows-style paths yield file names like the others.
        added.missingFile = entry.value(0).replace("\\", "/");
        added.sourceName = entry.value(1);
        files.insert(row, added);

        endInsertRows();
        return true;
    }

    if (index.column() != MissingFilesColumn::NewPath || index.row() < 0 || index.row() >= files.length())
        return false;

    // A browse pick arrives as a list, typed text as a string.
    QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().value(0) : value.toString();
    MissingFileEntry &entry = files[index.row()];
    entry.newFile = text;

    QString newName = FileNameOf(text);
    QString oldName = FileNameOf(entry.missingFile);

    // Empty text is Missing, the clear marker Cleared, a different file name Replaced, the same
    // name Found. For missing "/old/a.png", "/new/a.png" is Found and "/new/b.png" Replaced; the
    // comparison is case-sensitive.
    if (text.isEmpty())
        entry.state = MissingFilesState::Missing;
    else if (text.compare(QTStr("MissingFiles.Clear")) == 0)
        entry.state = MissingFilesState::Cleared;
    else if (newName.compare(oldName) != 0)
        entry.state = MissingFilesState::Replaced;
    else
        entry.state = MissingFilesState::Found;

    // A located file makes its folder the place to look for the rest, after asking the user.
    if ((entry.state == MissingFilesState::Replaced || entry.state == MissingFilesState::Found) && searchEnabled)
        fileCheckLoop(files, text, false);

    // One signal per changed row, which the dialog uses to refresh the count.
    emit QAbstractTableModel::dataChanged(index, index);
    return true;
}

VYNMissingFiles::VYNMissingFiles(vyn_missing_files_t *files, QWidget *parent)
    : QDialog(parent), filesModel(new MissingFilesModel), ui(new Ui_VYNMissingFiles), fileStore(files)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The model has no parent; the destructor deletes it.
    ui->tableView->setModel(filesModel);
    ui->tableView->setItemDelegateForColumn(MissingFilesColumn::OriginalPath,
                                            new MissingFilesPathItemDelegate(false, QString()));
    ui->tableView->setItemDelegateForColumn(MissingFilesColumn::NewPath,
                                            new MissingFilesPathItemDelegate(true, QString()));
    // The delegates have no Qt parent of their own; the table keeps them
    // until the dialog goes.
    for (int column : {int(MissingFilesColumn::OriginalPath), int(MissingFilesColumn::NewPath)})
        ui->tableView->itemDelegateForColumn(column)->setParent(this);

    QHeaderView *header = ui->tableView->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeMode::Stretch);
    header->setSectionResizeMode(MissingFilesColumn::Source, QHeaderView::ResizeMode::ResizeToContents);
    // The cap is a third of the dialog's width at construction and does not follow later resizes.
    header->setMaximumSectionSize(width() / 3);
    header->setSectionResizeMode(MissingFilesColumn::State, QHeaderView::ResizeMode::ResizeToContents);
    ui->tableView->setEditTriggers(QAbstractItemView::EditTrigger::CurrentChanged);

    ui->warningIcon->setPixmap(filesModel->warningIcon.pixmap(QSize(32, 32)));

    // Rows follow the store's order, which saveFiles relies on to match row i to store file i.
    for (size_t i = 0; i < vyn_missing_files_count(fileStore); i++) {
        vyn_missing_file_t *file = vyn_missing_files_get_file(fileStore, i);
        addMissingFile(vyn_missing_file_get_path(file), vyn_missing_file_get_source_name(file));
    }

    // Starts at 0 found out of all files.
    QString found =
        QTStr("MissingFiles.NumFound").arg("0", QString::number(qulonglong(vyn_missing_files_count(fileStore))));
    ui->found->setText(found);

    connect(ui->doneButton, &QPushButton::clicked, this, &VYNMissingFiles::saveFiles);
    connect(ui->browseButton, &QPushButton::clicked, this, &VYNMissingFiles::browseFolders);
    connect(ui->cancelButton, &QPushButton::clicked, this, &VYNMissingFiles::close);
    // Every model change refreshes the count and the column widths.
    connect(filesModel, SIGNAL(dataChanged(const QModelIndex &, const QModelIndex &)), this, SLOT(dataChanged()));

    // Without a default of its own the dialog makes its first button, Search,
    // the default when it opens, and Return from the table searched a folder
    // where the user meant to apply.
    SetReturnButton(this, ui->doneButton, ui->tableView);

    QModelIndex first = filesModel->index(0, MissingFilesColumn::OriginalPath);
    // Queued so it runs after the constructor returns; the original-path cell is not editable, so
    // becoming current opens no editor there.
    QMetaObject::invokeMethod(ui->tableView, "setCurrentIndex", Qt::QueuedConnection,
                              Q_ARG(const QModelIndex &, first));
}

VYNMissingFiles::~VYNMissingFiles()
{
    // The dialog owns the store and destroys it.
    vyn_missing_files_destroy(fileStore);
    delete filesModel;
}

void VYNMissingFiles::addMissingFile(const char *originalPath, const char *sourceName)
{
    QStringList entry;
    // A null path or source name becomes an empty string.
    entry.append(QString::fromUtf8(originalPath ? originalPath : ""));
    entry.append(QString::fromUtf8(sourceName ? sourceName : ""));

    // The last row's index makes setData append; with no rows it is invalid and the entry becomes
    // row 0.
    QModelIndex last = filesModel->index(filesModel->rowCount() - 1, 0);
    filesModel->setData(last, entry, AddEntryRole);
}

void VYNMissingFiles::saveFiles()
{
    // The editor's line edit writes its text on Return only: a path still in
    // it is taken now, whether or not a click took the focus first.
    FinishEditing(ui->tableView);

    for (int i = 0; i < filesModel->files.length(); i++) {
        const MissingFilesModel::MissingFileEntry &entry = filesModel->files[i];
        // Rows still missing are not reported.
        if (entry.state == MissingFilesState::Missing)
            continue;

        vyn_missing_file_t *file = vyn_missing_files_get_file(fileStore, size_t(i));
        if (entry.state == MissingFilesState::Cleared) {
            // A cleared file is reported with an empty path.
            vyn_missing_file_issue_callback(file, "");
        } else {
            QByteArray utf8 = entry.newFile.toUtf8();
            // The path is copied with its terminator into bmem memory and freed right after the
            // callback.
            char *path = static_cast<char *>(bmemdup(utf8.constData(), size_t(utf8.size()) + 1));
            vyn_missing_file_issue_callback(file, path);
            bfree(path);
        }
    }

    accept();
}

void VYNMissingFiles::browseFolders()
{
    // A path still in the editor is the row's own choice; the search keeps
    // to the rows left missing.
    FinishEditing(ui->tableView);
    QString folder = QFileDialog::getExistingDirectory(this, QTStr("MissingFiles.SelectDir"), QString(),
                                                       QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;

    // The trailing slash keeps the chosen folder whole when fileCheckLoop strips a file name:
    // "/a/b" alone would search "/a/".
    folder += "/";
    // The user picked the folder, so no question is asked.
    filesModel->fileCheckLoop(filesModel->files, folder, true);
}

void VYNMissingFiles::dataChanged()
{
    // found() counts Found and Replaced rows against all files in the store.
    QString found =
        QTStr("MissingFiles.NumFound")
            .arg(QString::number(filesModel->found()), QString::number(qulonglong(vyn_missing_files_count(fileStore))));
    ui->found->setText(found);

    ui->tableView->resizeColumnToContents(MissingFilesColumn::State);
    ui->tableView->resizeColumnToContents(MissingFilesColumn::Source);
}

QIcon VYNMissingFiles::GetWarningIcon()
{
    // Without a model an empty icon is returned.
    if (filesModel)
        return filesModel->warningIcon;
    return QIcon();
}

void VYNMissingFiles::SetWarningIcon(const QIcon &icon)
{
    ui->warningIcon->setPixmap(icon.pixmap(QSize(32, 32)));
    if (filesModel)
        filesModel->warningIcon = icon;
}
