/*
 * Tests the missing-files dialog and its table model: what each row shows, how the State column
 * follows the text in the New File column, the question about other files in the same folder,
 * folder search, and which callbacks Apply and Cancel issue. MakeList builds a list of missing
 * files; each file's callback uses a FileTag to append its row and the path it was handed to
 * `recorded`. MakeFile creates empty files in a temporary folder so that path checks can find
 * them. ModalWatcher answers message boxes and keeps their titles, so a test can see which
 * questions were asked.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTemporaryDir>

#include <deque>
#include <string>
#include <vector>

#include <vyn.h>

#include "main-window/window_missing_files.hpp"
#include "modal_watcher.hpp"
#include "return_key.hpp"
#include "shell/vyn_app.hpp"

using vyn_test::ModalWatcher;

namespace
{

// Missing files whose callbacks record what they are handed.
struct RecordedCalls {
    // Each callback adds one entry in call order: the row it was registered for, and the path it
    // received.
    std::vector<std::pair<int, std::string>> calls;
};

// The callback's data pointer: which row it is and where to record.
struct FileTag {
    RecordedCalls *recorded;
    int row;
};

class MissingFilesDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        // The application is initialised once per process, when it has no text lookup yet.
        if (!App()->GetTextLookup())
            App()->AppInit();
    }

    // A list of files (each missing path) whose callbacks record into `calls`.
    vyn_missing_files_t *MakeList(const QStringList &paths)
    {
        vyn_missing_files_t *list = vyn_missing_files_create();
        for (int i = 0; i < paths.size(); i++) {
            // A deque's push_back never moves existing elements, so the &tags.back() handed to
            // earlier files stays valid as more are added.
            tags.push_back({&recorded, i});
            vyn_missing_file_t *file = vyn_missing_file_create(
                paths[i].toUtf8().constData(),
                [](void *, const char *path, void *data) {
                    auto *tag = static_cast<FileTag *>(data);
                    // A null path is recorded as "(null)", which keeps it apart from the empty
                    // path a cleared row is handed.
                    tag->recorded->calls.emplace_back(tag->row, path ? path : "(null)");
                },
                VYN_MISSING_FILE_SCRIPT, nullptr, &tags.back());
            vyn_missing_files_add_file(list, file);
        }
        return list;
    }

    // Reads one cell as text in the given role; an invalid index gives an empty string.
    static QString Cell(MissingFilesModel *model, int row, int column, int role = Qt::DisplayRole)
    {
        return model->data(model->index(row, column), role).toString();
    }

    static void SetNewFile(MissingFilesModel *model, int row, const QString &text)
    {
        // setData must accept the edit, so a refused edit fails the test here instead of as a
        // wrong state later.
        ASSERT_TRUE(model->setData(model->index(row, MissingFilesColumn::NewPath), text, Qt::EditRole));
    }

    // Creates an empty file in the temporary folder; the QFile closes when it goes out of scope,
    // and the file stays.
    QString MakeFile(const QString &name)
    {
        QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    // Deleted with everything in it when the fixture ends.
    QTemporaryDir dir;
    RecordedCalls recorded;
    std::deque<FileTag> tags;
};

} // namespace

TEST_F(MissingFilesDialog, TableShowsEachFileWithForwardSlashes)
{
    VYNMissingFiles dialog(MakeList({"C:\\media\\intro.mp4", "/home/u/logo.png"}));
    MissingFilesModel *model = dialog.model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->columnCount(), 4);

    // The display role shows only the file name, while the tooltip holds the full path with each
    // backslash turned into a forward slash.
    EXPECT_EQ(Cell(model, 0, MissingFilesColumn::OriginalPath), "intro.mp4");
    EXPECT_EQ(Cell(model, 0, MissingFilesColumn::OriginalPath, Qt::ToolTipRole), "C:/media/intro.mp4");
    EXPECT_EQ(Cell(model, 1, MissingFilesColumn::OriginalPath), "logo.png");
    EXPECT_EQ(Cell(model, 0, MissingFilesColumn::State), "Missing");
    EXPECT_EQ(Cell(model, 0, MissingFilesColumn::NewPath), "");
    EXPECT_FALSE(model->data(model->index(2, 0), Qt::DisplayRole).isValid()) << "a row past the end has no data";
    EXPECT_TRUE(model->data(model->index(0, MissingFilesColumn::State), Qt::FontRole).value<QFont>().bold());

    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Source");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Missing File");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "New File");
    EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), "State");
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model->headerData(4, Qt::Horizontal).isValid());

    EXPECT_FALSE(model->flags(model->index(0, MissingFilesColumn::OriginalPath)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(model->index(1, MissingFilesColumn::NewPath)) & Qt::ItemIsEditable);

    // Only the new-file column takes edits.
    EXPECT_FALSE(model->setData(model->index(0, MissingFilesColumn::OriginalPath), "/x/intro.mp4", Qt::EditRole));
    // The label counts the rows that count as found against the total number of rows.
    EXPECT_EQ(dialog.findChild<QLabel *>("found")->text(), "0 of 2 found");
}

TEST_F(MissingFilesDialog, StateFollowsTheNewText)
{
    // Applied in order to the same row. The same file name in another folder gives Found, a
    // different name or case gives Replaced, empty text gives Missing, and the literal "<cleared>"
    // gives Cleared; the cell keeps the text exactly as typed.
    struct Case {
        const char *typed;
        const char *state;
    } cases[] = {
        {"/elsewhere/clip.mov", "Found"},
        {"/elsewhere/Clip.mov", "Replaced"},
        {"/elsewhere/other.mov", "Replaced"},
        {"", "Missing"},
        {"<cleared>", "Cleared"},
    };

    VYNMissingFiles dialog(MakeList({"/gone/clip.mov"}));
    MissingFilesModel *model = dialog.model();
    for (const Case &c : cases) {
        SetNewFile(model, 0, c.typed);
        EXPECT_EQ(Cell(model, 0, MissingFilesColumn::State), c.state) << c.typed;
        EXPECT_EQ(Cell(model, 0, MissingFilesColumn::NewPath), c.typed);
    }
}

TEST_F(MissingFilesDialog, ChoosingOneFileOffersTheOthersInItsFolderOnce)
{
    // Both answers run against the same folder; the second round's MakeFile calls recreate files
    // that already exist.
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "Yes" : "No");
        QString a = MakeFile("a.png");
        MakeFile("b.png");
        MakeFile("c.png");

        VYNMissingFiles dialog(MakeList({"/old/a.png", "/old/b.png", "/old/c.png", "/old/absent.png"}));
        MissingFilesModel *model = dialog.model();

        // Answers the folder question with Yes or No, depending on the round.
        ModalWatcher watcher(
            [accept](QMessageBox *box) { return box->button(accept ? QMessageBox::Yes : QMessageBox::No); });
        // Choosing the real a.png finds b.png and c.png beside it; absent.png has no match there
        // and stays missing.
        SetNewFile(model, 0, a);

        ASSERT_EQ(watcher.Titles().size(), 1) << "the question is asked once for the whole folder";
        EXPECT_EQ(watcher.Titles()[0], "Additional File Matches Found");
        EXPECT_EQ(Cell(model, 0, MissingFilesColumn::State), "Found");
        EXPECT_EQ(Cell(model, 1, MissingFilesColumn::State), accept ? "Found" : "Missing");
        EXPECT_EQ(Cell(model, 2, MissingFilesColumn::State), accept ? "Found" : "Missing");
        EXPECT_EQ(Cell(model, 3, MissingFilesColumn::State), "Missing");
        if (accept)
            EXPECT_EQ(Cell(model, 1, MissingFilesColumn::NewPath), QDir(dir.path()).filePath("b.png"));
        // 3 of 4 with Yes (a, b and c), and 1 of 4 with No (only a).
        EXPECT_EQ(dialog.findChild<QLabel *>("found")->text(), accept ? "3 of 4 found" : "1 of 4 found");
    }
}

TEST_F(MissingFilesDialog, FolderSearchFillsOnlyMissingRowsWithoutAsking)
{
    MakeFile("one.wav");
    MakeFile("two.wav");
    MakeFile("three.wav");

    VYNMissingFiles dialog(MakeList({"/x/one.wav", "/x/two.wav", "/x/three.wav", "/x/four.wav"}));
    MissingFilesModel *model = dialog.model();
    {
        ModalWatcher watcher;
        // Rows 1 and 2 are given other states first, so the search below can be shown to leave
        // them alone.
        SetNewFile(model, 1, "/somewhere/else.wav");
        SetNewFile(model, 2, "<cleared>");
        EXPECT_TRUE(watcher.Titles().isEmpty());
    }

    ModalWatcher watcher;
    // Searches the temporary folder for the list's file names.
    model->fileCheckLoop(model->files, dir.path() + "/", true);
    EXPECT_TRUE(watcher.Titles().isEmpty()) << "a folder search never asks";

    // Row 0 is missing and matched, so it gets the folder's file; four.wav is not in the folder,
    // so row 3 stays missing.
    EXPECT_EQ(Cell(model, 0, MissingFilesColumn::State), "Found");
    EXPECT_EQ(Cell(model, 0, MissingFilesColumn::NewPath), QDir(dir.path()).filePath("one.wav"));
    EXPECT_EQ(Cell(model, 1, MissingFilesColumn::NewPath), "/somewhere/else.wav") << "a replaced row stays";
    EXPECT_EQ(Cell(model, 2, MissingFilesColumn::State), "Cleared");
    EXPECT_EQ(Cell(model, 3, MissingFilesColumn::State), "Missing");
    EXPECT_TRUE(model->searchEnabled);
}

TEST_F(MissingFilesDialog, ApplyHandsEachDecisionToItsSource)
{
    auto *dialog = new VYNMissingFiles(MakeList({"/a/keep.png", "/a/found.png", "/a/swap.png", "/a/drop.png"}));
    MissingFilesModel *model = dialog->model();
    {
        ModalWatcher watcher;
        SetNewFile(model, 1, "/new/found.png");
        // A path with non-ASCII UTF-8 bytes, which must reach the callback byte for byte.
        SetNewFile(model, 2, "/new/other \xe2\x98\x83.png");
        SetNewFile(model, 3, "<cleared>");
    }
    EXPECT_EQ(dialog->findChild<QLabel *>("found")->text(), "2 of 4 found") << "cleared rows do not count";

    // saveFiles accepts the dialog and calls the callback of each row that was changed.
    dialog->saveFiles();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The replaced rows get their new paths, the cleared row gets an empty path, and row 0 gets
    // nothing.
    std::vector<std::pair<int, std::string>> expected = {
        {1, "/new/found.png"}, {2, "/new/other \xe2\x98\x83.png"}, {3, ""}};
    EXPECT_EQ(recorded.calls, expected) << "a row left missing gets no callback";
    delete dialog;
}

// A new path typed into its cell and still in the editor when Apply is
// pressed is handed to the source, whether the click took the focus first or
// the button was pressed for the user.
TEST_F(MissingFilesDialog, ApplyTakesAPathStillInItsEditor)
{
    // One round clicks Apply with the mouse, which moves the focus first; the other clicks the
    // button without any focus change.
    for (bool mouse : {true, false}) {
        SCOPED_TRACE(mouse ? "clicked" : "pressed for the user");
        recorded.calls.clear();
        auto *dialog = new VYNMissingFiles(MakeList({"/a/keep.png", "/a/swap.png"}));
        ASSERT_TRUE(vyn_test::ShowWithKeyboard(dialog));
        auto *table = dialog->findChild<QTableView *>("tableView");
        table->setCurrentIndex(dialog->model()->index(1, MissingFilesColumn::NewPath));
        QLineEdit *text = nullptr;
        // Waits until a line editor inside the table has the focus, which means the cell is being
        // edited.
        ASSERT_TRUE(vyn_test::ProcessUntil([&] {
            text = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            return text && table->isAncestorOf(text);
        }));
        // The text stays in the open editor and has not yet been written to the model.
        QTest::keyClicks(text, "/new/swap.png");

        auto *apply = dialog->findChild<QPushButton *>("doneButton");
        if (mouse)
            QTest::mouseClick(apply, Qt::LeftButton);
        else
            apply->click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        std::vector<std::pair<int, std::string>> expected = {{1, "/new/swap.png"}};
        // Only row 1 is handed a path, so the typed text reached the model before the save.
        EXPECT_EQ(recorded.calls, expected);
        delete dialog;
    }
}

TEST_F(MissingFilesDialog, CancelIssuesNothing)
{
    VYNMissingFiles dialog(MakeList({"/a/keep.png"}));
    // A new path is set before Cancel, so a callback would show up if Cancel issued one.
    SetNewFile(dialog.model(), 0, "/b/keep.png");
    dialog.show();
    dialog.findChild<QPushButton *>("cancelButton")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(recorded.calls.empty());
}

TEST_F(MissingFilesDialog, StyleSheetReplacesTheWarningIcon)
{
    VYNMissingFiles dialog(MakeList({"/a/keep.png"}));
    QPixmap red(32, 32);
    red.fill(Qt::red);
    // Setting the property the way a style sheet would must change both the icon GetWarningIcon
    // returns and the pixmap the label shows; the red pixel at (5, 5) checks each.
    dialog.setProperty("warningIcon", QIcon(red));
    EXPECT_EQ(dialog.GetWarningIcon().pixmap(32, 32).toImage().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(dialog.findChild<QLabel *>("warningIcon")->pixmap().toImage().pixelColor(5, 5), QColor(Qt::red));
}
