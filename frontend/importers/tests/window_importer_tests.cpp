// The import dialog: its table of candidate files, the first-use question,
// dropped folders, and the import that writes new scene-collection files; and
// the Scene Collection menu's Import.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <util/config-file.h>
#include <util/platform-testing.h>
#include <util/platform.h>

#include "importers/importers.hpp"
#include "importers/window_importer.hpp"
#include "log_capture.hpp"
#include "main-window/scene_collection_file.hpp"
#include "main-window/tests/managers_fixture.hpp"
#include "modal_watcher.hpp"
#include "qt_warnings.hpp"
#include "process_until.hpp"
#include "return_key.hpp"
#include "importer_test_files.hpp"
#include "test_home.hpp"

using json = nlohmann::json;
using importer_test::ReadText;
using importer_test::WriteText;
using vyn_test::DataPath;

class ImporterDialogTest
{
public:
    static ImporterModel *Model(VYNImporter &dialog) { return dialog.optionsModel; }
    static QPushButton *Button(VYNImporter &dialog, QDialogButtonBox::StandardButton which)
    {
        return dialog.findChild<QDialogButtonBox *>("buttonBox")->button(which);
    }
    static QProgressBar *Progress(VYNImporter &dialog) { return dialog.findChild<QProgressBar *>("importProgress"); }
    // Starts an import and runs the event loop until it has finished.
    static bool RunImport(VYNImporter &dialog, const std::function<void()> &start)
    {
        QSignalSpy finished(&dialog, &VYNImporter::importFinished);
        start();
        return finished.count() > 0 || finished.wait(30000);
    }
    static bool RunImport(VYNImporter &dialog)
    {
        return RunImport(dialog, [&dialog] { dialog.importCollections(); });
    }
    static void Drop(VYNImporter &dialog, const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDropEvent event(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        dialog.dropEvent(&event);
    }
};

namespace
{
std::string ScenesPath()
{
    char path[512];
    EXPECT_GT(GetConfigPath(path, sizeof(path), "Kelbo/basic/scenes/"), 0);
    return path;
}

json ReadCollection(const std::string &path)
{
    json value;
    EXPECT_TRUE(ParseImportJson(ReadText(path), value)) << path;
    return value;
}

// Every ".json" file of the scene folder.
QStringList SceneFiles()
{
    return QDir(QString::fromStdString(ScenesPath())).entryList({"*.json"}, QDir::Files, QDir::Name);
}

class ImporterDialog : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        if (!App()->GlobalConfigFile())
            App()->AppInit();
    }

    void SetUp() override
    {
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        QDir(QString::fromStdString(ScenesPath())).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ScenesPath())));
        config_set_bool(App()->GlobalConfigFile(), "General", "AutoSearchPrompt", true);
        config_set_bool(App()->GlobalConfigFile(), "General", "AutomaticCollectionSearch", false);
    }

    void TearDown() override
    {
        os_testing_reset();
        vyn_shutdown();
    }

    struct Row {
        QString name;
        QString path;
        QString program;
        int checked;
        bool empty;
        bool operator==(const Row &) const = default;
    };

    static std::vector<Row> Rows(ImporterModel *model)
    {
        std::vector<Row> rows;
        for (int i = 0; i < model->rowCount() - 1; i++) {
            rows.push_back({model->index(i, 1).data().toString(), model->index(i, 2).data().toString(),
                            model->index(i, 3).data().toString(), model->index(i, 0).data(Qt::CheckStateRole).toInt(),
                            model->index(i, 2).data(ImporterModel::EmptyRowRole).toBool()});
        }
        return rows;
    }

    static QModelIndex EmptyRow(ImporterModel *model, int column = 2)
    {
        return model->index(model->rowCount() - 1, column);
    }
};
} // namespace

void PrintTo(const ImporterDialog::Row &row, std::ostream *os)
{
    *os << "{" << row.name.toStdString() << ", " << row.path.toStdString() << ", " << row.program.toStdString() << ", "
        << row.checked << ", " << row.empty << "}";
}

TEST_F(ImporterDialog, RowsComeFromTypingBrowsingAndTheSearchAndFollowTheirPaths)
{
    VYNImporter dialog;
    ImporterModel *model = ImporterDialogTest::Model(dialog);
    const QString studio = QString::fromStdString(DataPath("studio_collection.json"));
    const QString notes = QString::fromStdString(DataPath("notes.txt"));
    const QString vyn = QTStr("VYNStudio");

    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_TRUE(EmptyRow(model).data(ImporterModel::EmptyRowRole).toBool());
    EXPECT_TRUE(EmptyRow(model, 2).flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(EmptyRow(model, 1).flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(EmptyRow(model, 0).flags() & Qt::ItemIsUserCheckable);

    // Typed into the empty row: ticked; found by the search: not ticked.
    model->setData(EmptyRow(model), studio, Qt::EditRole);
    dialog.addImportOption(studio, true);
    model->setData(EmptyRow(model), QString(), Qt::EditRole);
    EXPECT_EQ(Rows(model), (std::vector<Row>{{"Evening Show", studio, vyn, Qt::Checked, false},
                                             {"Evening Show", studio, vyn, Qt::Unchecked, false}}))
        << "an empty typed text adds nothing";
    EXPECT_TRUE(model->index(0, 1).flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(model->index(0, 0).flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(model->index(0, 3).flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable), Qt::ItemFlags());

    // A file no importer knows has no name, and says that it is not
    // recognised rather than show the registry's "Null".
    model->setData(model->index(1, 2), notes, Qt::EditRole);
    EXPECT_EQ(Rows(model)[1], (Row{"", notes, QTStr("Importer.Program.NotRecognised"), Qt::Unchecked, false}));
    EXPECT_EQ(QTStr("Importer.Program.NotRecognised"), "Not recognised");
    model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(Rows(model)[1].checked, Qt::Checked);

    // Browsing three files from a row: the first replaces it, the other two
    // go above it.
    model->setData(model->index(1, 2), QStringList{studio, notes, studio}, ImporterModel::PathListRole);
    std::vector<Row> rows = Rows(model);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].path, notes);
    EXPECT_EQ(rows[2].path, studio);
    EXPECT_EQ(rows[3].path, studio);
    EXPECT_EQ(rows[3].checked, Qt::Checked) << "the edited row keeps its tick";

    // An emptied path leaves an empty, unticked row that cannot be ticked.
    model->setData(model->index(0, 2), QString(), Qt::EditRole);
    EXPECT_EQ(Rows(model)[0], (Row{"", "", "", Qt::Unchecked, true}));
    model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(Rows(model)[0].checked, Qt::Unchecked) << "a row without a program is never ticked";

    // Clearing removes the row.
    model->setData(model->index(0, 2), QStringList(), ImporterModel::PathListRole);
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(Rows(model)[0].path, notes);

    EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QTStr("Importer.Path"));
    EXPECT_FALSE(model->headerData(2, Qt::Vertical, Qt::DisplayRole).isValid());
}

TEST_F(ImporterDialog, ThePathEditorOffersClearOnlyForStoredRows)
{
    VYNImporter dialog;
    ImporterModel *model = ImporterDialogTest::Model(dialog);
    const QString studio = QString::fromStdString(DataPath("studio_collection.json"));
    dialog.addImportOption(studio, false);

    QStyledItemDelegate *delegate =
        qobject_cast<QStyledItemDelegate *>(dialog.findChild<QTableView *>("tableView")->itemDelegateForColumn(2));
    ASSERT_NE(delegate, nullptr);

    QWidget parent;
    std::unique_ptr<QWidget> stored(delegate->createEditor(&parent, QStyleOptionViewItem(), model->index(0, 2)));
    std::unique_ptr<QWidget> empty(delegate->createEditor(&parent, QStyleOptionViewItem(), EmptyRow(model)));
    auto buttons = [](QWidget *editor) {
        QStringList texts;
        for (auto *button : editor->findChildren<QToolButton *>())
            texts << button->text();
        return texts;
    };
    EXPECT_EQ(buttons(stored.get()), QStringList({"...", "X"}));
    EXPECT_EQ(buttons(empty.get()), QStringList({"..."}));

    // Typed text goes through the edit role once the editor was loaded.
    delegate->setEditorData(stored.get(), model->index(0, 2));
    auto *text = stored->findChild<QLineEdit *>("text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), studio);
    text->setText(QString());
    delegate->setModelData(stored.get(), model, model->index(0, 2));
    EXPECT_TRUE(model->index(0, 2).data(ImporterModel::EmptyRowRole).toBool());

    // The view opens the editor of the current path cell; its "X" sends an
    // empty path list and the row goes.
    model->setData(model->index(0, 2), studio, Qt::EditRole);
    auto *view = dialog.findChild<QTableView *>("tableView");
    dialog.show();
    view->setCurrentIndex(model->index(0, 2));
    QToolButton *clear = nullptr;
    for (auto *button : view->findChildren<QToolButton *>()) {
        if (button->text() == "X" && button->isVisible())
            clear = button;
    }
    ASSERT_NE(clear, nullptr);
    clear->click();
    EXPECT_EQ(model->rowCount(), 1);
}

// A path typed into the path cell reaches the row, and the view takes the
// commit without a word from Qt, whether Return ends the edit or the user
// moves on to another cell (the editor closes and its line edit loses the
// focus after the view has let it go): in the empty row, which then becomes
// a stored row, and in a stored row.
TEST_F(ImporterDialog, APathTypedIntoACellIsTakenQuietly)
{
    VYNImporter dialog;
    ImporterModel *model = ImporterDialogTest::Model(dialog);
    auto *view = dialog.findChild<QTableView *>("tableView");
    const QString studio = QString::fromStdString(DataPath("studio_collection.json"));
    const QString notes = QString::fromStdString(DataPath("notes.txt"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // The editor the view opens on a path cell that becomes current.
    auto openEditor = [&](const QModelIndex &index) -> QLineEdit * {
        view->setCurrentIndex(model->index(index.row(), 3));
        view->setCurrentIndex(index);
        QLineEdit *found = nullptr;
        vyn_test::ProcessUntil([&] {
            QWidget *editor = view->indexWidget(index);
            found = editor ? editor->findChild<QLineEdit *>("text") : nullptr;
            return found != nullptr;
        });
        if (found)
            found->setFocus();
        return found;
    };
    auto pressReturn = [&](QLineEdit *text) { QTest::keyClick(text, Qt::Key_Return); };
    auto moveOn = [&](QLineEdit *) { view->setCurrentIndex(model->index(0, 3)); };

    struct Case {
        const char *what;
        std::function<QModelIndex()> cell;
        std::function<void(QLineEdit *)> commit;
        QString typed;
        std::vector<QString> paths;
    } cases[] = {
        {"Return in the empty row", [&] { return EmptyRow(model); }, pressReturn, studio, {studio}},
        {"Return in a stored row", [&] { return model->index(0, 2); }, pressReturn, notes, {notes}},
        {"moving on from the empty row", [&] { return EmptyRow(model); }, moveOn, studio, {notes, studio}},
        {"moving on from a stored row", [&] { return model->index(1, 2); }, moveOn, notes, {notes, notes}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QLineEdit *text = openEditor(c.cell());
        ASSERT_NE(text, nullptr);
        vyn_test::QtWarnings warnings;
        text->selectAll();
        QTest::keyClicks(text, c.typed);
        c.commit(text);
        QCoreApplication::processEvents();
        EXPECT_EQ(warnings.Messages().join('\n').toStdString(), "");

        std::vector<QString> paths;
        for (const Row &row : Rows(model))
            paths.push_back(row.path);
        EXPECT_EQ(paths, c.paths);
    }
}

// A path typed into the empty row whose editor still has the focus when the
// dialog acts on its rows is taken first, and once: Import pressed for the
// user imports it, and a drop lands after it.
TEST_F(ImporterDialog, APathStillInItsEditorIsTakenBeforeTheDialogActs)
{
    const QString studio = QString::fromStdString(DataPath("studio_collection.json"));
    const QString notes = QString::fromStdString(DataPath("notes.txt"));

    struct Case {
        const char *what;
        bool import; // else a drop
        QStringList paths;
        int imported;
    } cases[] = {
        {"Import", true, {studio}, 1},
        {"a drop", false, {studio, notes}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(QString::fromStdString(ScenesPath())).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ScenesPath())));
        vyn_test::QtWarnings warnings;
        vyn_test::ModalWatcher watcher;
        VYNImporter dialog;
        ImporterModel *model = ImporterDialogTest::Model(dialog);
        auto *view = dialog.findChild<QTableView *>("tableView");
        ASSERT_TRUE(vyn_test::ShowWithKeyboard(&dialog));

        // The empty row's path editor is open once the dialog runs.
        QLineEdit *text = nullptr;
        ASSERT_TRUE(vyn_test::ProcessUntil([&] {
            text = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            return text && view->isAncestorOf(text);
        }));
        QTest::keyClicks(text, studio);

        if (c.import) {
            ASSERT_TRUE(ImporterDialogTest::RunImport(
                dialog, [&dialog] { ImporterDialogTest::Button(dialog, QDialogButtonBox::Ok)->click(); }));
        } else {
            ImporterDialogTest::Drop(dialog, {QUrl::fromLocalFile(notes)});
        }
        auto paths = [&] {
            QStringList found;
            for (const Row &row : Rows(model))
                found << row.path;
            return found.join('\n').toStdString();
        };
        EXPECT_EQ(paths(), c.paths.join('\n').toStdString());
        EXPECT_EQ(SceneFiles().size(), c.imported);

        // Wherever the focus goes now, the editor writes nothing more.
        if (dialog.isVisible()) {
            ImporterDialogTest::Button(dialog, QDialogButtonBox::Close)->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            EXPECT_EQ(paths(), c.paths.join('\n').toStdString());
        }
        // Only the offscreen platform's notice about size hints may show.
        QStringList messages = warnings.Messages().filter(QRegularExpression("^(?!.*propagateSizeHints)"));
        EXPECT_EQ(messages.join('\n').toStdString(), "");
    }
}

TEST_F(ImporterDialog, TheSearchQuestionIsAskedOnceAndRemembered)
{
    config_t *global = App()->GlobalConfigFile();
    config_remove_value(global, "General", "AutoSearchPrompt");
    config_remove_value(global, "General", "AutomaticCollectionSearch");

    {
        vyn_test::ModalWatcher watcher([](QMessageBox *box) { return box->button(QMessageBox::No); });
        VYNImporter dialog;
        EXPECT_EQ(watcher.Titles(), QStringList({QTStr("Importer.AutomaticCollectionPrompt")}));
        EXPECT_EQ(ImporterDialogTest::Model(dialog)->rowCount(), 1);
    }
    EXPECT_TRUE(config_get_bool(global, "General", "AutoSearchPrompt"));
    EXPECT_FALSE(config_get_bool(global, "General", "AutomaticCollectionSearch"));

    {
        vyn_test::ModalWatcher watcher;
        VYNImporter again;
        EXPECT_TRUE(watcher.Titles().isEmpty());
    }

    config_remove_value(global, "General", "AutoSearchPrompt");
    vyn_test::ModalWatcher yes([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
    VYNImporter third;
    EXPECT_TRUE(config_get_bool(global, "General", "AutomaticCollectionSearch"));
}

TEST_F(ImporterDialog, DroppedFoldersAddTheirOwnFilesAndMissingFilesAddEmptyRows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString();
    ASSERT_TRUE(QFile::copy(QString::fromStdString(DataPath("studio_collection.json")),
                            QString::fromStdString(base + "/show.json")));
    WriteText(base + "/notes.txt", "notes");
    WriteText(base + "/.hidden.json", "{}");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(base + "/sub")));
    WriteText(base + "/sub/inner.json", "{}");

    VYNImporter dialog;
    ImporterModel *model = ImporterDialogTest::Model(dialog);
    ImporterDialogTest::Drop(dialog, {QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(dir.path() + "/gone.json")});

    std::vector<Row> rows = Rows(model);
    ASSERT_EQ(rows.size(), 3u);
    QStringList paths{rows[0].path, rows[1].path};
    paths.sort();
    EXPECT_EQ(paths, QStringList({dir.path() + "/notes.txt", dir.path() + "/show.json"}))
        << "files directly inside, neither hidden files nor subfolders";
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(rows[i].checked, Qt::Checked) << "dropped rows start ticked, recognised or not";
    EXPECT_EQ(rows[2], (Row{"", "", "", Qt::Unchecked, true}));
}

TEST_F(ImporterDialog, ImportWritesEachTickedRowUnderAFreeNameAndOverwritesNothing)
{
    const std::string scenes = ScenesPath();
    WriteText(scenes + "Show.json", R"({"name": "Show", "current_scene": "", "sources": []})");
    WriteText(scenes + "Show_2.json", R"({"name": "Show 2", "current_scene": "", "sources": []})");
    // Its file name is the one "Show 3" would take, under another name.
    const std::string other = R"({"name": "Another", "current_scene": "", "sources": []})";
    WriteText(scenes + "Show_3.json", other);

    const QString studio = QString::fromStdString(DataPath("studio_collection.json"));
    vyn_test::LogCapture log;
    VYNImporter dialog;
    ImporterModel *model = ImporterDialogTest::Model(dialog);
    dialog.addImportOption(studio, false);
    dialog.addImportOption(studio, false);
    dialog.addImportOption(studio, true); // not ticked: not imported
    model->setData(model->index(0, 1), "Show", Qt::EditRole);
    model->setData(model->index(1, 1), "Show", Qt::EditRole);

    dialog.show();
    ASSERT_TRUE(ImporterDialogTest::RunImport(
        dialog, [&dialog] { ImporterDialogTest::Button(dialog, QDialogButtonBox::Ok)->click(); }));
    EXPECT_FALSE(dialog.isVisible()) << "the dialog closes once every row is handled";

    EXPECT_EQ(SceneFiles(), QStringList({"Show.json", "Show_2.json", "Show_3.json", "Show_32.json", "Show_4.json"}));
    EXPECT_EQ(ReadText(scenes + "Show_3.json"), other);
    EXPECT_TRUE(log.Contains("Import Scene Collection: Show 3 (Show_32) - SUCCESS", LOG_INFO));
    EXPECT_TRUE(log.Contains("Import Scene Collection: Show 4 (Show_4) - SUCCESS", LOG_INFO))
        << "the second import sees the first one's file";

    // The written file is a collection the main window reads.
    SceneCollectionFile::ReadResult result;
    VYNDataAutoRelease data = SceneCollectionFile::Read((scenes + "Show_32.json").c_str(), result);
    ASSERT_EQ(result, SceneCollectionFile::ReadResult::Loaded);
    EXPECT_STREQ(vyn_data_get_string(data, "name"), "Show 3");
    EXPECT_STREQ(vyn_data_get_string(data, "current_scene"), "Main");

    json written = ReadCollection(scenes + "Show_32.json");
    EXPECT_EQ(written["sources"][0]["id"], "syphon-input");
    EXPECT_EQ(written["sources"][1]["settings"]["show_cursor"], true);
    EXPECT_TRUE(SceneCollectionExists("Show 4"));
}

TEST_F(ImporterDialog, RowsThatCannotBeImportedAreReportedAndWriteNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string gone = dir.path().toStdString() + "/gone.json";
    WriteText(gone, "{}");

    VYNImporter dialog;
    ImporterModel *model = ImporterDialogTest::Model(dialog);
    dialog.addImportOption(QString::fromStdString(DataPath("notes.txt")), false);
    dialog.addImportOption(QString::fromStdString(gone), false);
    model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    ASSERT_EQ(Rows(model)[0].checked, Qt::Checked) << "an unrecognised file can be ticked and is reported";
    os_unlink(gone.c_str());

    vyn_test::ModalWatcher watcher;
    ASSERT_TRUE(ImporterDialogTest::RunImport(dialog));

    EXPECT_TRUE(SceneFiles().isEmpty());
    ASSERT_EQ(watcher.Titles(), QStringList({QTStr("Importer.Failed.Title")}));
    const QString text = watcher.Texts().value(0);
    EXPECT_TRUE(
        text.contains(QString::fromStdString(DataPath("notes.txt")) + ": " + QTStr("Importer.Error.NotRecognised")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(gone) + ": " + QTStr("Importer.Error.FileMissing")))
        << text.toStdString();
}

// A file nested deeper than the program reads is refused, and the report
// says at which line: never imported in part as if whole.
TEST_F(ImporterDialog, FilesNestedTooDeepAreReportedWithTheirLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        std::string path;
        importer_test::NestedFile file;
    } files[] = {
        {dir.path().toStdString() + "/scenes.xconfig", importer_test::NestedClassicScenes(200)},
        {dir.path().toStdString() + "/scenes.xml", importer_test::NestedXSplitItem(200000)},
    };

    VYNImporter dialog;
    for (const auto &[path, file] : files) {
        ASSERT_GT(file.tooDeepAt, 0);
        WriteText(path, file.text);
        dialog.addImportOption(QString::fromStdString(path), false);
    }
    vyn_test::ModalWatcher watcher;
    ASSERT_TRUE(ImporterDialogTest::RunImport(dialog));

    EXPECT_TRUE(SceneFiles().isEmpty());
    ASSERT_EQ(watcher.Titles(), QStringList({QTStr("Importer.Failed.Title")}));
    const QString text = watcher.Texts().value(0);
    for (const auto &[path, file] : files) {
        EXPECT_TRUE(text.contains(QString::fromStdString(path) + ": " +
                                  QTStr("Importer.Error.TooDeep").arg(file.tooDeepAt).arg(MaxImportDepth)))
            << text.toStdString();
    }
    EXPECT_NE(QTStr("Importer.Error.TooDeep"), "Importer.Error.TooDeep") << "the report has a text of its own";
}

namespace
{
// Recognises every file and fails to import it, leaving a collection behind.
class FailingImporter : public Importer
{
public:
    std::string Prog() const override { return "Failing"; }
    int ImportScenes(const std::string &, std::string &, json &out) const override
    {
        out = json{{"name", "Left Behind"}, {"current_scene", ""}, {"sources", json::array()}};
        return ParseError;
    }
    bool Check(const std::string &) const override { return true; }
    std::string Name(const std::string &) const override { return "Left Behind"; }
};
} // namespace

TEST_F(ImporterDialog, OnlyASuccessfulImportIsWritten)
{
    VYNImporter dialog;
    importers.push_back(std::make_unique<FailingImporter>());
    dialog.addImportOption(QString::fromStdString(DataPath("notes.txt")), false);
    ASSERT_EQ(Rows(ImporterDialogTest::Model(dialog))[0].program, "Failing");

    vyn_test::ModalWatcher watcher;
    ASSERT_TRUE(ImporterDialogTest::RunImport(dialog));

    EXPECT_TRUE(SceneFiles().isEmpty()) << "what a failing importer left is not a collection";
    EXPECT_FALSE(SceneCollectionExists("Left Behind"));
    ASSERT_EQ(watcher.Texts().size(), 1);
    EXPECT_TRUE(watcher.Texts()[0].contains(QTStr("Importer.Error.ParseError"))) << watcher.Texts()[0].toStdString();
}

namespace
{
// Recognises every file and reads each only once the test lets it through:
// an import that takes as long as the test wants.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    int allowed = 0;

    void Allow()
    {
        std::lock_guard lock(mutex);
        allowed++;
        changed.notify_all();
    }

    int Entered()
    {
        std::lock_guard lock(mutex);
        return entered;
    }
};

class GatedImporter : public Importer
{
public:
    explicit GatedImporter(std::shared_ptr<Gate> gate) : gate(std::move(gate)) {}
    std::string Prog() const override { return "Gated"; }
    int ImportScenes(const std::string &, std::string &name, json &out) const override
    {
        std::unique_lock lock(gate->mutex);
        int turn = ++gate->entered;
        gate->changed.notify_all();
        // Bounded, so an import on the window's own thread fails the test
        // instead of hanging it.
        if (!gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->allowed >= turn; }))
            return ParseError;
        out = json{{"name", name}, {"current_scene", ""}, {"sources", json::array()}};
        return Ok;
    }
    bool Check(const std::string &) const override { return true; }
    std::string Name(const std::string &path) const override
    {
        return QFileInfo(QString::fromStdString(path)).baseName().toStdString();
    }

private:
    std::shared_ptr<Gate> gate;
};
} // namespace

TEST_F(ImporterDialog, FilesAreReadOffTheWindowsThreadWithProgressShown)
{
    VYNImporter dialog;
    auto gate = std::make_shared<Gate>();
    importers.clear();
    importers.push_back(std::make_unique<GatedImporter>(gate));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *name : {"Long One", "Long Two"}) {
        QString path = dir.path() + "/" + name + ".json";
        WriteText(path.toStdString(), "{}");
        dialog.addImportOption(path, false);
    }
    dialog.show();
    vyn_test::ModalWatcher watcher;
    QSignalSpy finished(&dialog, &VYNImporter::importFinished);
    QProgressBar *progress = ImporterDialogTest::Progress(dialog);
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisible());

    // The window's thread goes on handling events while the first file is
    // read: the click returns, and the progress shows none of two done.
    ImporterDialogTest::Button(dialog, QDialogButtonBox::Ok)->click();
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return gate->Entered() == 1; }, 10000));
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->maximum(), 2);
    EXPECT_EQ(progress->value(), 0);
    EXPECT_FALSE(dialog.isEnabled()) << "no second import while one runs";
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible()) << "the window stays until the files read are written";

    // The first file is written as soon as it is read.
    gate->Allow();
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return progress->value() == 1; }, 10000));
    EXPECT_TRUE(SceneCollectionExists("Long One"));
    EXPECT_TRUE(finished.isEmpty());

    gate->Allow();
    ASSERT_TRUE(finished.wait(10000) || !finished.isEmpty());
    EXPECT_TRUE(SceneCollectionExists("Long Two"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(watcher.Texts().isEmpty()) << watcher.Texts().join("\n").toStdString();
}

TEST_F(ImporterDialog, AFailedWriteIsLoggedAndReportedAndLeavesNoFile)
{
    vyn_test::LogCapture log;
    VYNImporter dialog;
    dialog.addImportOption(QString::fromStdString(DataPath("studio_collection.json")), false);

    os_testing_set_failures(OS_TESTING_FAIL_RENAME);
    vyn_test::ModalWatcher watcher;
    ASSERT_TRUE(ImporterDialogTest::RunImport(dialog));
    os_testing_reset();

    EXPECT_TRUE(SceneFiles().isEmpty());
    EXPECT_TRUE(log.Contains("Import Scene Collection: Evening Show (Evening_Show) - FAILURE", LOG_INFO));
    ASSERT_EQ(watcher.Texts().size(), 1);
    EXPECT_TRUE(watcher.Texts()[0].contains(QTStr("Importer.Error.WriteFailed")));
}

using SceneCollectionImport = vyn_test::ManagersTest;

TEST_F(SceneCollectionImport, TheMenusImportRunsTheDialogAndListsTheNewCollection)
{
    config_set_bool(Global(), "General", "AutoSearchPrompt", true);
    config_set_bool(Global(), "General", "AutomaticCollectionSearch", false);
    config_set_string(Global(), "Basic", "SceneCollection", "Untitled");
    config_set_string(Global(), "Basic", "SceneCollectionFile", "Untitled");
    window->RefreshSceneCollections();
    QStringList before = MenuEntries(window->ui->sceneCollectionMenu);
    events.clear();

    const QString studio = QString::fromStdString(DataPath("studio_collection.json"));
    bool imported = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<VYNImporter *>(QApplication::activeModalWidget());
        if (!dialog || imported)
            return;
        imported = true;
        dialog->addImportOption(studio, false);
        ImporterDialogTest::Button(*dialog, QDialogButtonBox::Ok)->click();
    });
    driver.start(5);

    window->ui->actionImportSceneCollection->trigger();

    EXPECT_TRUE(imported);
    QStringList after = MenuEntries(window->ui->sceneCollectionMenu);
    EXPECT_TRUE(after.contains("Evening Show")) << after.join(", ").toStdString();
    EXPECT_EQ(after.size(), before.size() + (before.contains("Evening Show") ? 0 : 1));
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollection"), "Untitled")
        << "the current collection does not change";
    EXPECT_TRUE(events.empty()) << "an import fires no event";
}

namespace
{
// The names of the sources a scene's items show, bottom first.
std::vector<std::string> ItemNames(const char *sceneName)
{
    std::vector<std::string> names;
    VYNSourceAutoRelease source = vyn_get_source_by_name(sceneName);
    vyn_scene_enum_items(
        vyn_scene_from_source(source),
        [](vyn_scene_t *, vyn_sceneitem_t *item, void *param) {
            static_cast<std::vector<std::string> *>(param)->push_back(
                vyn_source_get_name(vyn_sceneitem_get_source(item)));
            return true;
        },
        &names);
    return names;
}

vyn_sceneitem_t *FindItem(const char *sceneName, const char *sourceName)
{
    VYNSourceAutoRelease source = vyn_get_source_by_name(sceneName);
    return vyn_scene_find_source(vyn_scene_from_source(source), sourceName);
}

class ImportedCollectionLoad : public vyn_test::ManagersTest
{
protected:
    void SetUp() override
    {
        ManagersTest::SetUp();
        // Scenes the load makes join the scene list.
        window->InitVYNCallbacks();
        config_set_bool(Global(), "General", "AutoSearchPrompt", true);
        config_set_bool(Global(), "General", "AutomaticCollectionSearch", false);
        config_set_string(Global(), "Basic", "SceneCollection", "Untitled");
        config_set_string(Global(), "Basic", "SceneCollectionFile", "Untitled");
        QDir(QString::fromStdString(ScenesPath())).removeRecursively();
    }

    void TearDown() override
    {
        ManagersTest::TearDown();
        if (manualFrames)
            vyn_video_set_manual_frames(false);
    }

    // Video of that canvas size, as the profile sets it up.
    bool InitVideo(uint32_t cx, uint32_t cy)
    {
        config_t *config = window->Config();
        config_set_uint(config, "Video", "BaseCX", cx);
        config_set_uint(config, "Video", "BaseCY", cy);
        config_set_uint(config, "Video", "OutputCX", cx);
        config_set_uint(config, "Video", "OutputCY", cy);
        vyn_video_set_manual_frames(true);
        manualFrames = true;
        return window->ResetVideo() == VYN_VIDEO_SUCCESS;
    }

    // The source types of every module, as the program loads them.
    static void LoadAllModules()
    {
        vyn_module_failure_info failures{};
        vyn_load_all_modules2(&failures);
        vyn_module_failure_info_free(&failures);
    }

    // Imports the file (a path, or a name under the test data) through the
    // dialog and switches to the new collection through the Scene Collection
    // menu.
    void ImportAndSwitch(const std::string &file, const QString &collection)
    {
        {
            VYNImporter dialog(window.get());
            const std::string path = file.front() == '/' ? file : DataPath(file);
            dialog.addImportOption(QString::fromStdString(path), false);
            EXPECT_EQ(ImporterDialogTest::Model(dialog)->index(0, 1).data().toString(), collection)
                << "the row shows the name the collection is listed under";
            vyn_test::ModalWatcher watcher;
            ASSERT_TRUE(ImporterDialogTest::RunImport(dialog));
            ASSERT_TRUE(watcher.Titles().isEmpty()) << watcher.Texts().join("\n").toStdString();
        }
        window->RefreshSceneCollections();
        QAction *entry = MenuEntry(window->ui->sceneCollectionMenu, collection);
        ASSERT_NE(entry, nullptr) << collection.toStdString();
        entry->trigger();
        ASSERT_STREQ(config_get_string(Global(), "Basic", "SceneCollection"), collection.toUtf8().constData());
    }

    QStringList SceneList()
    {
        QStringList names;
        for (int i = 0; i < window->ui->scenes->count(); i++)
            names << window->ui->scenes->item(i)->text();
        return names;
    }

    bool manualFrames = false;
};
} // namespace

TEST_F(ImportedCollectionLoad, AStreamlabsCollectionLoadsWithItsScenesSourcesAndAudio)
{
    ImportAndSwitch("sl_show.json", "Friday Stream");

    EXPECT_EQ(SceneList(), QStringList({"Main", "Extra", "Extra(1)"}));
    EXPECT_STREQ(vyn_source_get_name(window->GetCurrentSceneSource()), "Main");
    EXPECT_EQ(ItemNames("Main"), (std::vector<std::string>{"Intro", "Extra(1)"}))
        << "the item of the scene further down shows that scene; the item of nothing is left out";
    EXPECT_EQ(ItemNames("Extra"), (std::vector<std::string>{"Mic", "Game Window"}));
    EXPECT_EQ(ItemNames("Extra(1)"), (std::vector<std::string>{"Mic(1)"}));

    vyn_sceneitem_t *intro = FindItem("Main", "Intro");
    ASSERT_NE(intro, nullptr);
    vec2 pos;
    vyn_sceneitem_get_pos(intro, &pos);
    EXPECT_EQ(pos.x, 10.0f);
    EXPECT_EQ(pos.y, 20.0f);
    EXPECT_FALSE(vyn_sceneitem_visible(FindItem("Main", "Extra(1)")));

    VYNSourceAutoRelease introSource = vyn_get_source_by_name("Intro");
    ASSERT_TRUE(introSource);
    EXPECT_STREQ(vyn_source_get_id(introSource), "ffmpeg_source");
    EXPECT_FLOAT_EQ(vyn_source_get_volume(introSource), 0.5f);
    EXPECT_TRUE(vyn_source_muted(introSource));
    EXPECT_EQ(vyn_source_get_sync_offset(introSource), 1500000000);
    VYNSourceAutoRelease grade = vyn_source_get_filter_by_name(introSource, "Grade");
    EXPECT_TRUE(grade) << "filters come along";

    VYNSourceAutoRelease mic = vyn_get_source_by_name("Mic");
    ASSERT_TRUE(mic);
    EXPECT_STREQ(vyn_source_get_id(mic), "coreaudio_input_capture");
    EXPECT_FLOAT_EQ(vyn_source_get_volume(mic), 1.0f) << "no volume in the file: full volume";
    EXPECT_EQ(vyn_source_get_sync_offset(mic), 3000000000) << "an offset past 2.1 s is kept";

    VYNSourceAutoRelease monitor = vyn_get_source_by_name("Mic(1)");
    ASSERT_TRUE(monitor);
    EXPECT_STREQ(vyn_source_get_id(monitor), "monitor_capture");
    VYNDataAutoRelease settings = vyn_source_get_settings(monitor);
    EXPECT_STREQ(vyn_data_get_string(settings, "monitor"), "2");
}

// Sources of this program's own collection that share a name all load,
// each item showing its own.
TEST_F(ImportedCollectionLoad, SourcesSharingANameAllLoadWithTheirOwnSettings)
{
    ImportAndSwitch("studio_duplicates.json", "Duplicates");

    EXPECT_EQ(SceneList(), QStringList({"Main", "Clips"}));
    EXPECT_EQ(ItemNames("Main"), (std::vector<std::string>{"X", "X 3", "X 4", "X 2"}));
    EXPECT_EQ(ItemNames("Clips"), std::vector<std::string>{"X"});
    const std::pair<const char *, long long> colors[] = {
        {"X", 4278190335}, {"X 3", 4278255360}, {"X 2", 4294967295}, {"X 4", 4294901760}};
    for (const auto &[name, color] : colors) {
        VYNSourceAutoRelease source = vyn_get_source_by_name(name);
        ASSERT_TRUE(source) << name;
        VYNDataAutoRelease settings = vyn_source_get_settings(source);
        EXPECT_EQ(vyn_data_get_int(settings, "color"), color) << name;
    }
}

TEST_F(ImportedCollectionLoad, AnXSplitConfigurationLoadsOnTheRunningCanvas)
{
    ASSERT_TRUE(InitVideo(1280, 720));
    ImportAndSwitch("xsplit_show.xml", "XSplit Import");

    EXPECT_EQ(SceneList(), QStringList({"Main", "Guests"}));
    EXPECT_STREQ(vyn_source_get_name(window->GetCurrentSceneSource()), "Main");
    EXPECT_EQ(ItemNames("Main"), (std::vector<std::string>{"Logo", "Guests", "Overlay", "Mic"}));
    EXPECT_EQ(ItemNames("Guests"), (std::vector<std::string>{"Logo", "Main 0", "Main 1", "Game", "Title", "Slides",
                                                             "Clips", "Video", "Camera"}))
        << "a source of a kind without a type here is loaded all the same";

    // Fractions of the canvas become pixels of the canvas in use.
    vyn_sceneitem_t *logo = FindItem("Main", "Logo");
    ASSERT_NE(logo, nullptr);
    vec2 pos, bounds;
    vyn_sceneitem_get_pos(logo, &pos);
    vyn_sceneitem_get_bounds(logo, &bounds);
    EXPECT_EQ(pos.x, 320.0f);
    EXPECT_EQ(pos.y, 360.0f);
    EXPECT_EQ(bounds.x, 640.0f);
    EXPECT_EQ(bounds.y, 360.0f);
    EXPECT_EQ(vyn_sceneitem_get_bounds_type(logo), VYN_BOUNDS_SCALE_INNER);
    EXPECT_FALSE(vyn_sceneitem_visible(FindItem("Main", "Guests")));

    VYNSourceAutoRelease title = vyn_get_source_by_name("Title");
    ASSERT_TRUE(title);
    EXPECT_STREQ(vyn_source_get_id(title), "text_ft2_source");
    VYNDataAutoRelease settings = vyn_source_get_settings(title);
    EXPECT_EQ(vyn_data_get_int(settings, "outline_color"), 0xFF8000);
    EXPECT_EQ(vyn_data_get_int(settings, "color"), -1);

    VYNSourceAutoRelease mic = vyn_get_source_by_name("Mic");
    ASSERT_TRUE(mic);
    EXPECT_FLOAT_EQ(vyn_source_get_volume(mic), 0.8f);
    VYNSourceAutoRelease video = vyn_get_source_by_name("Video");
    ASSERT_TRUE(video);
    EXPECT_FLOAT_EQ(vyn_source_get_volume(video), 1.0f);
    VYNSourceAutoRelease camera = vyn_get_source_by_name("Camera");
    ASSERT_TRUE(camera);
    EXPECT_STREQ(vyn_source_get_id(camera), ImportUnknownKind);
}

namespace
{
// The scenes, sources and groups of a collection object, in the loader's
// order.
std::vector<const json *> Records(const json &collection)
{
    std::vector<const json *> records;
    for (const char *list : {"sources", "groups"}) {
        for (const json &record : JsonMember(collection, list))
            records.push_back(&record);
    }
    return records;
}

bool IsSceneRecord(const json &record)
{
    return JsonText(JsonMember(record, "id")) == "scene";
}

// What a record is, whatever it is called: a source by the marker text its
// settings carry ("unknown" for one of a kind this program lacks), a scene
// by the markers of the sources its items show.
class RecordKeys
{
public:
    explicit RecordKeys(const json &collection)
    {
        for (const json *record : Records(collection))
            byName[JsonText(JsonMember(*record, "name"))] = record;
    }

    const json *Find(const std::string &name) const
    {
        auto found = byName.find(name);
        return found == byName.end() ? nullptr : found->second;
    }

    // The key of what an item of that name shows: "none" for an item
    // without a name, which shows nothing.
    std::string Shown(const std::string &name) const
    {
        if (name.empty())
            return "none";
        const json *record = Find(name);
        return record ? Key(*record) : "no record named '" + name + "'";
    }

    std::string Key(const json &record) const
    {
        if (!IsSceneRecord(record)) {
            std::string marker = JsonText(JsonMember(JsonMember(record, "settings"), "text"));
            return marker.empty() && JsonText(JsonMember(record, "id")) == ImportUnknownKind ? "unknown" : marker;
        }
        std::vector<std::string> markers;
        for (const json &item : JsonMember(JsonMember(record, "settings"), "items")) {
            const json *shown = Find(JsonText(JsonMember(item, "name")));
            if (shown && !IsSceneRecord(*shown))
                markers.push_back(Key(*shown));
        }
        std::sort(markers.begin(), markers.end());
        std::string key;
        for (const std::string &marker : markers)
            key += (key.empty() ? "" : ",") + marker;
        return "scene{" + key + "}";
    }

private:
    std::unordered_map<std::string, const json *> byName;
};
} // namespace

// Every importer, given scenes and sources whose names repeat or differ
// only by case, spaces or a tab (and some without a name), or that the
// program would write and load otherwise (a NUL in them, bytes that are no
// UTF-8), gives each a name of its own and a type, every item still shows
// what it showed in the file, and the program loads every scene and source
// under the name the record has.
TEST_F(ImportedCollectionLoad, EveryImporterKeepsEverySceneAndSourceWhateverTheirNames)
{
    using Items = std::vector<std::string>;
    struct Case {
        const char *file;
        const char *collection;
        // The items of each scene (known by its key), by what they show.
        std::map<std::string, Items> scenes;
        const char *currentScene;
        const char *programScene;
    } cases[] = {
        {"studio_names.json",
         "Names",
         {{"scene{m0,m1,m2,m3,m4,m6,m7}", {"m0", "m1", "m2", "m3", "m4", "none", "m6", "m7", "scene{m0,m7}"}},
          {"scene{m0,m7}", {"m0", "m7"}},
          {"scene{m0}", {"m0"}},
          {"scene{m8}", {"m8"}},
          {"scene{m9}", {"m9"}}},
         "scene{m0,m1,m2,m3,m4,m6,m7}",
         "scene{m0}"},
        {"classic_names.xconfig",
         "classic_names",
         {{"scene{m0,m1,m2,m3,m4,m5,m6,m7,m9}", {"m9", "scene{m8}", "m7", "m6", "m5", "m4", "m3", "m2", "m1", "m0"}},
          {"scene{m8}", {"m8"}},
          {"scene{m10,unknown}", {"unknown", "m10"}},
          {"scene{m11}", {"m11"}},
          {"scene{m12,m13,m14}", {"m14", "m13", "m12"}}},
         "scene{m0,m1,m2,m3,m4,m5,m6,m7,m9}",
         "scene{m0,m1,m2,m3,m4,m5,m6,m7,m9}"},
        {"sl_names.json",
         "Unknown Streamlabs Import",
         {{"scene{m0,m1,m2,m3,m4,m5,m6,m7}", {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "scene{m0,m7}"}},
          {"scene{m0,m7}", {"m7", "m0"}},
          {"scene{m1}", {"m1", "none", "scene{m0,m1,m2,m3,m4,m5,m6,m7}"}},
          {"scene{m8}", {"m8"}},
          {"scene{m9}", {"m9", "scene{m8}"}}},
         "scene{m0,m1,m2,m3,m4,m5,m6,m7}",
         "scene{m0,m1,m2,m3,m4,m5,m6,m7}"},
        {"xsplit_names.xml",
         "XSplit Import",
         {{"scene{m0,m1,m2,m3,m4,m5,m6,m7}", {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "scene{m0,m7}"}},
          {"scene{m0,m7}", {"m7", "m0"}},
          {"scene{m1,m8}", {"m1", "m8", "scene{m0,m1,m2,m3,m4,m5,m6,m7}"}},
          {"scene{m10,m9}", {"m9", "m10"}}},
         "scene{m0,m1,m2,m3,m4,m5,m6,m7}",
         "scene{m0,m1,m2,m3,m4,m5,m6,m7}"},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ImportAndSwitch(c.file, c.collection);
        const std::string file = config_get_string(Global(), "Basic", "SceneCollectionFile");
        const json collection = ReadCollection(ScenesPath() + file + ".json");
        const RecordKeys keys(collection);

        // Each record has a name of its own, as the program loads it, and a
        // type.
        std::set<std::string> names;
        for (const json *record : Records(collection)) {
            std::string name = JsonText(JsonMember(*record, "name"));
            EXPECT_FALSE(name.empty()) << record->dump();
            EXPECT_EQ(name.find('\0'), std::string::npos) << record->dump();
            EXPECT_TRUE(names.insert(name).second) << "'" << name << "' is not the only record of its name";
            EXPECT_FALSE(JsonText(JsonMember(*record, "id")).empty()) << record->dump();
        }

        // Each scene of the file is there once, its items showing what they
        // showed in the file.
        std::map<std::string, Items> scenes;
        for (const json *record : Records(collection)) {
            if (!IsSceneRecord(*record))
                continue;
            Items shown;
            for (const json &item : JsonMember(JsonMember(*record, "settings"), "items"))
                shown.push_back(keys.Shown(JsonText(JsonMember(item, "name"))));
            EXPECT_TRUE(scenes.emplace(keys.Key(*record), shown).second) << keys.Key(*record);
        }
        EXPECT_EQ(scenes, c.scenes);
        EXPECT_EQ(keys.Shown(JsonText(JsonMember(collection, "current_scene"))), c.currentScene);
        EXPECT_EQ(keys.Shown(JsonText(JsonMember(collection, "current_program_scene"))), c.programScene);

        // The program loads every scene and every source an item shows
        // (the loader lets go of the others) under its name, each scene with
        // its items.
        std::set<std::string> shownNames;
        for (const json *record : Records(collection)) {
            for (const json &item : JsonMember(JsonMember(*record, "settings"), "items"))
                shownNames.insert(JsonText(JsonMember(item, "name")));
        }
        QStringList sceneList = SceneList();
        for (const json *record : Records(collection)) {
            std::string name = JsonText(JsonMember(*record, "name"));
            if (!IsSceneRecord(*record) && !shownNames.count(name))
                continue;
            VYNSourceAutoRelease source = vyn_get_source_by_name(name.c_str());
            ASSERT_TRUE(source) << "'" << name << "' was not loaded";
            EXPECT_EQ(vyn_source_get_name(source), name);
            if (!IsSceneRecord(*record)) {
                VYNDataAutoRelease settings = vyn_source_get_settings(source);
                std::string marker = keys.Key(*record);
                EXPECT_EQ(std::string(vyn_data_get_string(settings, "text")), marker == "unknown" ? "" : marker)
                    << name;
                continue;
            }
            EXPECT_TRUE(sceneList.contains(QString::fromStdString(name))) << name;
            std::vector<std::string> itemNames;
            for (const json &item : JsonMember(JsonMember(*record, "settings"), "items")) {
                std::string shown = JsonText(JsonMember(item, "name"));
                if (!shown.empty())
                    itemNames.push_back(shown);
            }
            EXPECT_EQ(ItemNames(name.c_str()), itemNames) << name;
        }
        EXPECT_EQ(sceneList.size(), qsizetype(scenes.size()));
        EXPECT_EQ(vyn_source_get_name(window->GetCurrentSceneSource()),
                  JsonText(JsonMember(collection, "current_scene")));
    }
}

namespace
{
// The marker ("m" of its settings) of a filter or transition.
std::string Marker(vyn_source_t *source)
{
    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    return vyn_data_get_string(settings, "m");
}

// The names and markers of a source's filters, in their order.
std::vector<std::pair<std::string, std::string>> Filters(const char *sourceName)
{
    std::vector<std::pair<std::string, std::string>> filters;
    VYNSourceAutoRelease source = vyn_get_source_by_name(sourceName);
    vyn_source_enum_filters(
        source,
        [](vyn_source_t *, vyn_source_t *filter, void *param) {
            static_cast<std::vector<std::pair<std::string, std::string>> *>(param)->emplace_back(
                vyn_source_get_name(filter), Marker(filter));
        },
        &filters);
    return filters;
}
} // namespace

// Filters of one source and transitions whose names repeat, are empty or
// hold a NUL (which the loader would end them at) all load, each under a
// name of its own that finds it: a filter among its source's filters, a
// transition in the list, so that the current transition, the quick
// transitions and a scene's transition are the ones the file meant.
TEST_F(ImportedCollectionLoad, EveryImporterKeepsEveryFilterAndTransitionWhateverTheirNames)
{
    // The filter and transition types of the file.
    LoadAllModules();
    ASSERT_NE(vyn_source_get_display_name("color_filter"), nullptr);
    ASSERT_NE(vyn_source_get_display_name("fade_transition"), nullptr);

    const struct {
        const char *file;
        const char *collection;
        bool quickAndSceneTransitions;
    } cases[] = {
        {"studio_filter_names.json", "Filter Names", true},
        {"sl_filter_names.json", "Unknown Streamlabs Import", false},
    };
    const std::map<std::string, std::vector<std::string>> filterMarkers = {
        {"A", {"f0", "f1", "f2", "f3", "f4"}},
        {"S", {"g0", "g1"}},
    };
    const std::set<std::string> transitionMarkers = {"t0", "t1", "t2", "t3", "t4"};

    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        ImportAndSwitch(c.file, c.collection);

        for (const auto &[source, markers] : filterMarkers) {
            SCOPED_TRACE(source);
            std::vector<std::string> loaded;
            std::set<std::string> names;
            VYNSourceAutoRelease parent = vyn_get_source_by_name(source.c_str());
            ASSERT_TRUE(parent);
            for (const auto &[name, marker] : Filters(source.c_str())) {
                loaded.push_back(marker);
                EXPECT_FALSE(name.empty());
                EXPECT_TRUE(names.insert(name).second) << "'" << name << "' names two filters";
                VYNSourceAutoRelease found = vyn_source_get_filter_by_name(parent, name.c_str());
                EXPECT_EQ(Marker(found), marker) << "'" << name << "' finds another filter";
            }
            EXPECT_EQ(loaded, markers);
        }

        // Every transition of the file is in the list under a name that
        // finds it.
        std::set<std::string> listed;
        for (int i = 0; i < window->ui->transitions->count(); i++) {
            VYNSource transition = window->ui->transitions->itemData(i).value<VYNSource>();
            const std::string marker = Marker(transition);
            if (marker.empty())
                continue;
            listed.insert(marker);
            const std::string name = vyn_source_get_name(transition);
            EXPECT_EQ(name.find('\0'), std::string::npos);
            EXPECT_EQ(Marker(window->FindTransition(name.c_str())), marker) << "'" << name << "' finds another";
        }
        EXPECT_EQ(listed, transitionMarkers);
        EXPECT_EQ(Marker(window->GetCurrentTransition()), "t1");
        if (!c.quickAndSceneTransitions)
            continue;
        QuickTransition *first = window->GetQuickTransition(1);
        QuickTransition *second = window->GetQuickTransition(2);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(Marker(first->source), "t0");
        EXPECT_EQ(Marker(second->source), "t2");
        VYNSourceAutoRelease scene = vyn_get_source_by_name("S");
        EXPECT_EQ(Marker(window->GetOverrideTransition(VYNSource(scene.Get()))), "t1");
    }
}

// Scenes nested 64 deep, each with a source, load whole: every scene and
// source of the file is there, each scene with its items.
TEST_F(ImportedCollectionLoad, NestedScenesOfThePredecessorLoadWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int scenes = 64;
    const std::string path = dir.path().toStdString() + "/nested.xconfig";
    WriteText(path, importer_test::NestedClassicScenes(scenes).text);
    ImportAndSwitch(path, "nested");

    EXPECT_EQ(SceneList().size(), scenes);
    for (int i = 0; i < scenes; i++) {
        const std::string n = std::to_string(i);
        std::vector<std::string> items = {"T" + n};
        if (i + 1 < scenes)
            items.insert(items.begin(), "S" + std::to_string(i + 1));
        EXPECT_EQ(ItemNames(("S" + n).c_str()), items) << n;
        VYNSourceAutoRelease text = vyn_get_source_by_name(("T" + n).c_str());
        ASSERT_TRUE(text) << n;
        VYNDataAutoRelease settings = vyn_source_get_settings(text);
        EXPECT_STREQ(vyn_data_get_string(settings, "text"), ("t" + n).c_str());
    }
    EXPECT_STREQ(vyn_source_get_name(window->GetCurrentSceneSource()), "S0");
}

// A collection of each program that names a picture by a path relative to
// the collection file, as each program writes one.
struct RelativeCollection {
    const char *file;
    const char *collection;
    std::string text;
};

std::vector<RelativeCollection> CollectionsNaming(const std::string &picture)
{
    return {
        {"studio.json", "Beside",
         R"({"name": "Beside", "current_scene": "Scene", "sources": [
             {"id": "image_source", "versioned_id": "image_source", "name": "Logo", "settings": {"file": ")" +
             picture + R"("}},
             {"id": "scene", "versioned_id": "scene", "name": "Scene",
              "settings": {"items": [{"name": "Logo", "id": 1}], "id_counter": 1}}]})"},
        {"classic.xconfig", "classic",
         "scenes : {\r\n  Scene : {\r\n    class : Scene\r\n    sources : {\r\n      Logo : {\r\n"
         "        class : BitmapImageSource\r\n        data : {\r\n          path : \"" +
             picture +
             "\"\r\n        }\r\n"
             "      }\r\n    }\r\n  }\r\n}\r\n"},
        {"streamlabs.json", "Unknown Streamlabs Import",
         R"({"nodeType": "RootNode",
             "sources": {"items": [{"id": "s0", "type": "image_source", "name": "Logo", "settings": {"file": ")" +
             picture + R"("}}]},
             "scenes": {"items": [{"id": "c0", "name": "Scene", "sceneItems": {"items": [{"sourceId": "s0"}]}}]}})"},
        {"xsplit.xml", "XSplit Import",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n<placement name=\"Scene\" id=\"p0\">\n"
         "<item type=\"4\" srcid=\"s0\" cname=\"Logo\" item=\"" +
             picture +
             "\" visible=\"1\"/>\n</placement>\n"
             "</configuration>\n"},
    };
}

// A picture beside the imported file, named by its bare file name, is the
// one its source shows once the collection is loaded, whichever program
// wrote the collection: no file is missing.
TEST_F(ImportedCollectionLoad, AFileBesideTheImportedFileIsFoundWhateverItsImporter)
{
    LoadAllModules();
    ASSERT_NE(vyn_source_get_display_name("image_source"), nullptr) << "the image source type says what it misses";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    char folder[512];
    ASSERT_GT(os_get_abs_path(dir.path().toUtf8().constData(), folder, sizeof(folder)), 0u);
    const std::string logo = std::string(folder) + "/logo.png";
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(logo), "PNG"));

    for (const RelativeCollection &c : CollectionsNaming("logo.png")) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(folder) + "/" + c.file;
        WriteText(path, c.text);
        ImportAndSwitch(path, c.collection);

        VYNSourceAutoRelease source = vyn_get_source_by_name("Logo");
        ASSERT_TRUE(source);
        EXPECT_STREQ(vyn_source_get_id(source), "image_source");
        VYNDataAutoRelease settings = vyn_source_get_settings(source);
        EXPECT_EQ(std::string(vyn_data_get_string(settings, "file")), logo);
        vyn_missing_files_t *missing = vyn_source_get_missing_files(source);
        EXPECT_EQ(vyn_missing_files_count(missing), 0u);
        vyn_missing_files_destroy(missing);
        EXPECT_EQ(ItemNames("Scene"), std::vector<std::string>{"Logo"});
    }
}

// Imports, through the dialog, each program's collection that names the
// picture, from a folder of its own, and checks what its source keeps as its
// file: the path expected under that folder, or nothing at all.
void ExpectImportedPictures(const std::function<void(const std::string &, const QString &)> &importAndSwitch,
                            const char *picture, const char *expectedInFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    char absolute[512];
    ASSERT_GT(os_get_abs_path(dir.path().toUtf8().constData(), absolute, sizeof(absolute)), 0u);
    const std::string folder = absolute;
    for (const RelativeCollection &c : CollectionsNaming(picture)) {
        SCOPED_TRACE(c.file);
        const std::string path = folder + "/" + c.file;
        WriteText(path, c.text);
        vyn_test::LogCapture log;
        importAndSwitch(path, c.collection);

        VYNSourceAutoRelease source = vyn_get_source_by_name("Logo");
        ASSERT_TRUE(source);
        VYNDataAutoRelease settings = vyn_source_get_settings(source);
        vyn_missing_files_t *missing = vyn_source_get_missing_files(source);
        if (!expectedInFolder) {
            EXPECT_FALSE(vyn_data_has_user_value(settings, "file")) << vyn_data_get_string(settings, "file");
            EXPECT_EQ(vyn_missing_files_count(missing), 0u);
            EXPECT_TRUE(log.Contains("Import Scene Collection: the path '" + std::string(picture) +
                                     "' leads outside '" + folder +
                                     "', the folder of the imported file; it is left out"));
        } else {
            const std::string expected = folder + expectedInFolder;
            EXPECT_EQ(std::string(vyn_data_get_string(settings, "file")), expected);
            EXPECT_EQ(vyn_missing_files_count(missing), 1u);
            if (vyn_missing_files_count(missing) == 1)
                EXPECT_STREQ(vyn_missing_file_get_path(vyn_missing_files_get_file(missing, 0)), expected.c_str());
        }
        vyn_missing_files_destroy(missing);
    }
}

// A relative path that names nothing beside the imported file is made
// absolute there all the same, without a look at the disk, whichever program
// wrote the collection: the source never looks for it in the program's
// working folder, and the missing files name it where it was meant to be.
TEST_F(ImportedCollectionLoad, ARelativePathIsMadeAbsoluteBesideTheImportedFileWhateverItsImporter)
{
    LoadAllModules();
    ExpectImportedPictures([this](const std::string &file, const QString &name) { ImportAndSwitch(file, name); },
                           "art/gone.png", "/art/gone.png");
}

// One that leads outside the imported file's folder is left out, whichever
// program wrote the collection, and the import's log says so.
TEST_F(ImportedCollectionLoad, ARelativePathLeadingOutsideTheImportedFilesFolderIsLeftOutWhateverItsImporter)
{
    LoadAllModules();
    ExpectImportedPictures([this](const std::string &file, const QString &name) { ImportAndSwitch(file, name); },
                           "../gone.png", nullptr);
}
