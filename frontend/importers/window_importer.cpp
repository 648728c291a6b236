/*
 * Runs the dialog that imports scene collections from other programs. ImporterModel keeps one row
 * per candidate file, each with a tick box, a name, a path and the detected program, and it always
 * keeps one extra empty row at the end where new paths are entered. A delegate edits the path cell
 * with a line edit, a browse button and a remove button, and it sends paths back to the model as
 * single text or as a list. Rows can come from the automatic search, from the Add button, from
 * drag and drop, or from the table. On Import the ticked rows are read and translated on a worker
 * thread; each result is sent back to the GUI thread, where it is named apart from existing
 * collections and written as a new collection file. Failures are collected and shown before the
 * dialog closes.
 */
#include "importers/window_importer.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <memory>
#include <vector>

#include <util/config-file.h>
#include <util/platform.h>
#include <vyn.hpp>

#include "importers/importers.hpp"
#include "main-window/scene_collection_file.hpp"
#include "main-window/window_basic_main.hpp"
#include "shell/cell_editors.hpp"
#include "shell/output_file_names.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_importer.h"

using json = nlohmann::json;

namespace
{
// The filter string given to the file dialogs, listing the extensions the importers read.
QString CollectionFilter()
{
    return QTStr("Importer.Collection") + " (*.json *.bpres *.xml *.xconfig)";
}

// The reason a ticked row was not imported, for the user; tooDeepAt is the
// line at which the file nests deeper than it can be read, if it does.
QString ImportFailureReason(int result, int tooDeepAt = 0)
{
    // The depth reason takes precedence over the result code. The worker looks up a depth only for
    // a parse error, so in practice this replaces the general parse error message.
    if (tooDeepAt > 0)
        return QTStr("Importer.Error.TooDeep").arg(tooDeepAt).arg(MaxImportDepth);

    switch (result) {
    case FileMissing:
        return QTStr("Importer.Error.FileMissing");
    case NotRecognised:
        return QTStr("Importer.Error.NotRecognised");
    case Unreadable:
        return QTStr("Importer.Error.Unreadable");
    case ParseError:
        return QTStr("Importer.Error.ParseError");
    case NoImporter:
        return QTStr("Importer.Error.NoImporter");
    // This also covers the -1 that WriteImportedFile passes when writing fails.
    default:
        return QTStr("Importer.Error.WriteFailed");
    }
}
} // namespace

/* ------------------------------------------------------------------------ */
/* Model */

int ImporterModel::rowCount(const QModelIndex &) const
{
    // The one extra row is the trailing empty row where new paths are entered.
    return (int)options.size() + 1;
}

int ImporterModel::columnCount(const QModelIndex &) const
{
    // The columns are: 0 tick box, 1 collection name, 2 path, 3 detected program.
    return 4;
}

QVariant ImporterModel::data(const QModelIndex &index, int role) const
{
    int row = index.row();
    if (row < 0 || row > (int)options.size())
        return QVariant();

    // The empty row has no data except EmptyRowRole, so every cell of it shows blank.
    if (row == (int)options.size())
        return role == EmptyRowRole ? QVariant(true) : QVariant();

    const ImporterEntry &entry = options[row];
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 1)
            return entry.name;
        if (index.column() == 2)
            return entry.path;
        if (index.column() == 3)
            return entry.program;
        return QVariant();
    case Qt::EditRole:
        return index.column() == 1 ? QVariant(entry.name) : QVariant();
    case Qt::CheckStateRole:
        if (index.column() != 0)
            return QVariant();
        // checkInputPath clears program only when the path is empty, so such a row never shows as
        // ticked. An unrecognised file has its label as program and can still be ticked.
        return (!entry.program.isEmpty() && entry.selected) ? Qt::Checked : Qt::Unchecked;
    case EmptyRowRole:
        return entry.empty;
    default:
        return QVariant();
    }
}

Qt::ItemFlags ImporterModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    bool emptyRow = index.row() == (int)options.size();

    // The path cell can be edited on every row, including the empty one, which is how paths are
    // typed in. Name and tick box belong only to real rows.
    if (index.column() == 2 || (index.column() == 1 && !emptyRow))
        flags |= Qt::ItemIsEditable;
    else if (index.column() == 0 && !emptyRow)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ImporterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();

    switch (section) {
    case 1:
        return QTStr("Name");
    case 2:
        return QTStr("Importer.Path");
    case 3:
        return QTStr("Importer.Program");
    default:
        return QVariant();
    }
}

// The paths become consecutive rows starting at at; at may equal the entry count, which places
// them just before the empty row. Their program and name are looked up only after endInsertRows,
// when the rows exist in the view's eyes.
void ImporterModel::InsertRows(int at, const QStringList &paths, bool selected)
{
    if (paths.isEmpty())
        return;

    // For example, three paths inserted at 2 become rows 2 to 4.
    beginInsertRows(QModelIndex(), at, at + (int)paths.size() - 1);
    for (int i = 0; i < paths.size(); i++)
        options.insert(at + i, ImporterEntry{paths[i], QString(), QString(), selected, false});
    endInsertRows();

    for (int i = 0; i < paths.size(); i++)
        checkInputPath(at + i);
}

// A row outside the model is ignored, yet the call still reports success.
bool ImporterModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    int row = index.row();
    int count = (int)options.size();
    if (row < 0 || row > count)
        return true;

    // The delegate sends lists for browse and remove. On the empty row every path is appended; an
    // empty list removes the row; otherwise the row takes the first path and the rest are inserted
    // at its position, which moves the edited row below them.
    if (role == PathListRole) {
        QStringList paths = value.toStringList();

        if (row == count) {
            InsertRows(count, paths, true);
        } else if (paths.isEmpty()) {
            beginRemoveRows(QModelIndex(), row, row);
            options.removeAt(row);
            endRemoveRows();
        } else {
            options[row].path = paths.takeFirst();
            checkInputPath(row);
            InsertRows(row, paths, true);
        }
    } else if (row == count) {
        // addImportOption sends a one-entry list, while typed text comes as a string; an empty
        // path adds nothing.
        QString path = value.typeId() == QMetaType::QStringList ? value.toStringList().value(0) : value.toString();
        if (!path.isEmpty()) {
            // The new entry takes the place the empty row moves on from.
            beginInsertRows(QModelIndex(), count + 1, count + 1);
            // Only paths found by the automatic search start unticked.
            options.append(ImporterEntry{path, QString(), QString(), role != AutoPathRole, false});
            endInsertRows();
            // row equals the old count, which is now the new entry's index.
            checkInputPath(row);
        }
    } else if (index.column() == 2) {
        options[row].path = value.toString();
        checkInputPath(row);
    } else if (index.column() == 1) {
        options[row].name = value.toString();
    } else if (index.column() == 0) {
        // Qt sends the check state as a number, where Unchecked is 0, so any other value ticks the
        // row.
        options[row].selected = value.toInt() != 0;
    }

    emit QAbstractTableModel::dataChanged(index, index);
    return true;
}

// Refreshes a row from its path. An empty path resets the row to the empty state and unticks it;
// any other path runs the registry's detection, and the name shown is the one the collection would
// get.
void ImporterModel::checkInputPath(int row)
{
    if (row < 0 || row >= (int)options.size())
        return;

    ImporterEntry &entry = options[row];
    if (entry.path.isEmpty()) {
        entry.program.clear();
        entry.name.clear();
        entry.selected = false;
        entry.empty = true;
    } else {
        entry.empty = false;
        std::string path = entry.path.toStdString();
        std::string program = DetectProgram(path);
        // The registry's "none" is no program or collection name to show.
        if (program == ImporterNull) {
            entry.program = QTStr("Importer.Program.NotRecognised");
            entry.name.clear();
        } else {
            entry.program = QTStr(program.c_str());
            // Shown as the collection will be named.
            entry.name = QString::fromStdString(ImportName(GetSCName(path, program)));
        }
    }

    // Program and name may both have changed, so the whole row is redrawn.
    emit QAbstractTableModel::dataChanged(index(row, 0), index(row, 3));
}

/* ------------------------------------------------------------------------ */
/* Path cell editor */

QWidget *ImporterEntryPathItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                                     const QModelIndex &index) const
{
    // EmptyRowRole is true for the trailing row and for a real row whose path was cleared to
    // empty; both get the editor without a remove button.
    bool emptyRow = index.model()->index(index.row(), 2).data(ImporterModel::EmptyRowRole).toBool();
    // The editor's buttons act on the delegate, which Qt hands over as const.
    auto *self = const_cast<ImporterEntryPathItemDelegate *>(this);

    auto *container = new QWidget(parent);
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *text = new QLineEdit(container);
    text->setObjectName("text");
    text->setAccessibleName(QTStr("Importer.Path"));
    text->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding, QSizePolicy::LineEdit));
    layout->addWidget(text);
    // Typing ends when editingFinished fires, and the text is committed through updateText.
    connect(text, &QLineEdit::editingFinished, self, &ImporterEntryPathItemDelegate::updateText);

    auto *browse = new QToolButton(container);
    browse->setText("...");
    browse->setAccessibleName(QTStr("Browse"));
    browse->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding, QSizePolicy::PushButton));
    layout->addWidget(browse);
    // Each button captures its own container, so the handlers act on the editor they belong to.
    connect(browse, &QToolButton::clicked, self, [self, container] { self->handleBrowse(container); });

    if (!emptyRow) {
        auto *clear = new QToolButton(container);
        clear->setText("X");
        clear->setAccessibleName(QTStr("Remove"));
        clear->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding, QSizePolicy::PushButton));
        layout->addWidget(clear);
        connect(clear, &QToolButton::clicked, self, [self, container] { self->handleClear(container); });
    }

    // Focus given to the editor goes to the line edit, so typing can start as soon as the cell
    // becomes current.
    container->setFocusProxy(text);
    SetEditedCell(container, index);
    return container;
}

void ImporterEntryPathItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *text = editor->findChild<QLineEdit *>("text");
    if (text)
        text->setText(index.data().toString());
    // A path list left by an earlier browse or remove is dropped, so setModelData writes the typed
    // text unless a button sets a new list.
    editor->setProperty(PATH_LIST_PROP, QVariant());
}

void ImporterEntryPathItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                 const QModelIndex &index) const
{
    // A list set by browse or remove takes precedence over the text. An empty list, set by remove,
    // has the model delete the row.
    QVariant pathList = editor->property(PATH_LIST_PROP);
    if (pathList.isValid()) {
        model->setData(index, pathList.toStringList(), ImporterModel::PathListRole);
        return;
    }

    auto *text = editor->findChild<QLineEdit *>("text");
    if (text)
        model->setData(index, text->text(), Qt::EditRole);
}

void ImporterEntryPathItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    QStyleOptionViewItem localOption = option;
    initStyleOption(&localOption, index);
    // Outside editing the cell is drawn as a plain item, with the path text only.
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &localOption, painter);
}

void ImporterEntryPathItemDelegate::handleBrowse(QWidget *container)
{
    auto *text = container->findChild<QLineEdit *>("text");
    // The dialog opens at the path already in the cell, if any.
    QStringList paths =
        OpenFiles(container, QTStr("Importer.SelectCollection"), text ? text->text() : QString(), CollectionFilter());
    // If the dialog is cancelled, the cell and the model stay as they were.
    if (paths.isEmpty())
        return;

    container->setProperty(PATH_LIST_PROP, paths);
    CommitHeldEditor(this, container);
}

void ImporterEntryPathItemDelegate::handleClear(QWidget *container)
{
    // The empty list makes setData remove this row.
    container->setProperty(PATH_LIST_PROP, QStringList());
    CommitHeldEditor(this, container);
}

void ImporterEntryPathItemDelegate::updateText()
{
    // The view closes an editor (Return, another cell made current) after
    // committing it and only then moves the focus away, so the line edit
    // ends its editing once more for an editor the view has let go: only an
    // editor the view still holds is committed.
    auto *text = qobject_cast<QLineEdit *>(sender());
    if (text && text->parentWidget())
        CommitHeldEditor(this, text->parentWidget());
}

bool ImporterEntryPathItemDelegate::eventFilter(QObject *object, QEvent *event)
{
    // Return has the line edit write its text; the editor then only closes.
    if (CloseEditorOnReturn(this, object, event))
        return true;
    return QStyledItemDelegate::eventFilter(object, event);
}

/* ------------------------------------------------------------------------ */
/* Dialog */

VYNImporter::VYNImporter(QWidget *parent)
    : QDialog(parent), optionsModel(new ImporterModel(this)), ui(std::make_unique<Ui_VYNImporter>())
{
    // Files and folders may be dropped anywhere on the dialog.
    setAcceptDrops(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->setupUi(this);
    // Shown while an import runs: files read of files ticked.
    ui->importProgress->setFormat("%v / %m");
    ui->importProgress->hide();

    ui->tableView->setModel(optionsModel);
    // The delegate is owned by the dialog and edits the path column only.
    ui->tableView->setItemDelegateForColumn(2, new ImporterEntryPathItemDelegate(this));
    ui->tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->tableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);

    connect(optionsModel, &ImporterModel::dataChanged, this, &VYNImporter::dataChanged);

    // Any cell that becomes current opens its editor, which is what the queued call at the end
    // relies on to open the empty row's path editor.
    ui->tableView->setEditTriggers(QAbstractItemView::CurrentChanged);

    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QTStr("Import"));
    ui->buttonBox->button(QDialogButtonBox::Open)->setText(QTStr("Add"));
    connect(ui->buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &VYNImporter::importCollections);
    connect(ui->buttonBox->button(QDialogButtonBox::Open), &QPushButton::clicked, this, &VYNImporter::browseImport);
    connect(ui->buttonBox->button(QDialogButtonBox::Close), &QPushButton::clicked, this, &QDialog::close);

    // The registry is set up before any row is added, because adding a row runs program detection.
    ImportersInit();

    config_t *global = App()->GlobalConfigFile();
    // The user is asked only once; AutoSearchPrompt records that the question was answered, and
    // the answer is kept in AutomaticCollectionSearch.
    if (!config_get_bool(global, "General", "AutoSearchPrompt")) {
        QMessageBox::StandardButton button = VYNMessageBox::question(
            parent, QTStr("Importer.AutomaticCollectionPrompt"), QTStr("Importer.AutomaticCollectionText"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        config_set_bool(global, "General", "AutomaticCollectionSearch", button == QMessageBox::Yes);
        config_set_bool(global, "General", "AutoSearchPrompt", true);
    }

    if (config_get_bool(global, "General", "AutomaticCollectionSearch")) {
        for (const std::string &found : ImportersFindFiles())
            addImportOption(QString::fromStdString(found).replace('\\', '/'), true);
    }

    ui->tableView->resizeColumnsToContents();

    // Once the dialog runs, the empty row's path editor is open.
    QPointer<QTableView> view = ui->tableView;
    QPointer<ImporterModel> model = optionsModel;
    QMetaObject::invokeMethod(
        this,
        [view, model] {
            if (view && model)
                view->setCurrentIndex(model->index(model->rowCount() - 1, 2));
        },
        Qt::QueuedConnection);
}

VYNImporter::~VYNImporter()
{
    // The worker checks stopImport before each file, so the destructor waits for the file being
    // read and no more.
    stopImport = true;
    if (importThread.joinable())
        importThread.join();
}

void VYNImporter::addImportOption(const QString &path, bool automatic)
{
    if (!optionsModel)
        return;
    // Column 2 of the last row is the empty row's path cell, so the path is always appended.
    QModelIndex index = optionsModel->index(optionsModel->rowCount() - 1, 2);
    // AutoPathRole adds the path unticked, while PathListRole goes through InsertRows ticked.
    optionsModel->setData(index, QStringList{path},
                          automatic ? ImporterModel::AutoPathRole : ImporterModel::PathListRole);
}

void VYNImporter::browseImport()
{
    // An open path editor is committed first, so its text is written before the new rows arrive.
    FinishEditing(ui->tableView);
    QStringList paths = OpenFiles(this, QTStr("Importer.SelectCollection"), QString(), CollectionFilter());
    for (const QString &path : paths)
        addImportOption(path, false);
}

void VYNImporter::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags that carry URLs are accepted, so the drop handler always has a list of files to
    // read.
    if (event->mimeData()->hasUrls())
        event->accept();
}

void VYNImporter::dropEvent(QDropEvent *event)
{
    // A path typed into the table and not yet written goes before the drop.
    FinishEditing(ui->tableView);
    for (const QUrl &url : event->mimeData()->urls()) {
        QString file = url.toLocalFile();
        QFileInfo info(file);

        if (info.isDir()) {
            // Only the files directly in a dropped folder are added, each as a row whether or not
            // it is recognised.
            QDirIterator it(file, QDir::Files);
            while (it.hasNext())
                addImportOption(it.next(), false);
        } else {
            // A file that does not exist has an empty canonical path, and setData adds no row for
            // it.
            addImportOption(info.canonicalFilePath(), false);
        }
    }
}

void VYNImporter::dataChanged()
{
    ui->tableView->resizeColumnToContents(1);
}

// Carries one file's import from the worker to the GUI thread; it is held by a shared pointer so
// the queued call owns it after the loop moves on.
struct VYNImporter::ImportedFile {
    std::string path;
    std::string name;
    int result = Ok;
    int tooDeepAt = 0;
    json out;
};

void VYNImporter::importCollections()
{
    // Import cannot start again while one runs; the button stays reachable only until
    // setEnabled(false) below.
    if (importing)
        return;

    // A path typed into the table and not yet written is imported with the
    // rest.
    FinishEditing(ui->tableView);

    std::vector<std::pair<std::string, std::string>> ticked;
    // The last row is the empty row, so it is left out.
    for (int i = 0; optionsModel && i < optionsModel->rowCount() - 1; i++) {
        int checked = optionsModel->index(i, 0).data(Qt::CheckStateRole).toInt();
        if (checked == 0)
            continue;
        // The name is taken as the table shows it, possibly edited by the user, and it is handed
        // to the importer as the collection's name.
        ticked.emplace_back(optionsModel->index(i, 2).data(Qt::DisplayRole).toString().toStdString(),
                            optionsModel->index(i, 1).data(Qt::DisplayRole).toString().toStdString());
    }

    importing = true;
    importFailures.clear();
    setEnabled(false);
    ui->importProgress->setRange(0, int(ticked.size()));
    ui->importProgress->setValue(0);
    // With nothing ticked the bar stays hidden, and the worker only queues FinishImport.
    ui->importProgress->setVisible(!ticked.empty());

    // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
    // joined first.
    if (importThread.joinable())
        importThread.join();
    stopImport = false;
    // Reading and translating a large file takes long; writing the result
    // and naming it need the program's state and stay on this thread.
    importThread = std::thread([this, ticked = std::move(ticked)] {
        for (const auto &[path, name] : ticked) {
            if (stopImport)
                break;
            auto file = std::make_shared<ImportedFile>();
            file->path = path;
            file->name = name;
            // The importer may change file->name; the name written later comes from out instead.
            file->result = ImportSC(file->path, file->name, file->out);
            if (file->result == ParseError)
                file->tooDeepAt = ImportTooDeepAt(file->path);
            // Calls queued from one thread to one receiver run in order, so every file is written
            // before FinishImport runs.
            QMetaObject::invokeMethod(
                this, [this, file] { WriteImportedFile(*file); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            this, [this] { FinishImport(); }, Qt::QueuedConnection);
    });
}

void VYNImporter::WriteImportedFile(const ImportedFile &file)
{
    // The bar counts files handled, failed or not.
    ui->importProgress->setValue(ui->importProgress->value() + 1);

    // Only a successful import is written; whatever a failing importer left
    // behind is not a collection.
    if (file.result != Ok || file.out.is_null()) {
        blog(LOG_WARNING, "Import Scene Collection: '%s' not imported (%d)", file.path.c_str(), file.result);
        importFailures << QString("%1: %2").arg(QString::fromStdString(file.path),
                                                ImportFailureReason(file.result, file.tooDeepAt));
        return;
    }

    // Named as the collection is listed once written, and apart from the
    // collections there are.
    json out = file.out.is_object() ? file.out : json::object();
    const std::string givenName = JsonText(JsonMember(out, "name"));
    std::string collectionName = ImportName(givenName);
    GetUnusedName(collectionName);
    // The name is stored only when normalising or deduplicating changed it.
    if (collectionName != givenName)
        out["name"] = collectionName;

    std::string written;
    // written receives the file name chosen for the collection, for the log.
    bool success = WriteImportedCollection(out, written);
    blog(LOG_INFO, "Import Scene Collection: %s (%s) - %s", collectionName.c_str(), written.c_str(),
         success ? "SUCCESS" : "FAILURE");
    if (!success)
        importFailures << QString("%1: %2").arg(QString::fromStdString(file.path), ImportFailureReason(-1));
}

void VYNImporter::FinishImport()
{
    // On failures the dialog is enabled again while the warning is shown; either way it closes
    // afterwards and reports that the import is done.
    importing = false;
    ui->importProgress->setVisible(false);

    // A ticked row that was not imported is said so, not passed over.
    if (!importFailures.isEmpty()) {
        setEnabled(true);
        VYNMessageBox::warning(this, QTStr("Importer.Failed.Title"),
                               QTStr("Importer.Failed.Text") + "\n\n" + importFailures.join("\n"));
    }

    close();
    emit importFinished();
}

void VYNImporter::reject()
{
    // The files being read are written when they are done; the window stays
    // until then.
    if (importing)
        return;
    // Escape and the close button go through here, so they do nothing while importing is set.
    // FinishImport clears that flag before it calls close().
    QDialog::reject();
}

// Leaves a free name unchanged and returns false. Otherwise it appends " 2", " 3" and so on and
// takes the first free one: if "Show" and "Show 2" exist, name becomes "Show 3".
bool GetUnusedName(std::string &name)
{
    if (!SceneCollectionExists(name.c_str()))
        return false;

    std::string candidate;
    for (int n = 2;; n++) {
        candidate = name + " " + std::to_string(n);
        if (!SceneCollectionExists(candidate.c_str()))
            break;
    }
    name = candidate;
    return true;
}

bool WriteImportedCollection(const json &collection, std::string &file)
{
    char folder[512];
    // The collection folder is resolved and created if needed before anything is written.
    if (GetConfigPath(folder, sizeof(folder), "Kelbo/basic/scenes/") <= 0) {
        blog(LOG_WARNING, "Failed to get scene collection config path");
        return false;
    }
    os_mkdirs(folder);

    // The replace handler keeps invalid UTF-8 in imported text from throwing during the dump; such
    // bytes are replaced instead.
    std::string text = collection.dump(-1, ' ', false, json::error_handler_t::replace);
    // The text is turned back into program data, and a failure there ends the write.
    VYNDataAutoRelease data = vyn_data_create_from_json(text.c_str());
    if (!data)
        return false;

    std::string name = JsonText(JsonMember(collection, "name"));
    // A file name for the collection's name is looked up into file, which the path below extends
    // with ".json".
    if (!GetUnusedSceneCollectionFile(name, file))
        return false;

    std::string path = std::string(folder) + file + ".json";
    // The name was free a moment ago; an existing file is never replaced.
    if (os_file_exists(path.c_str()))
        return false;

    return SceneCollectionFile::Write(data, path.c_str());
}
