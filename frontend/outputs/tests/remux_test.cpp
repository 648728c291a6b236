// The remux queue, its path editors, the worker and the remux window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>

#include <media/media-remux.h>
#include <util/config-file.h>

#include "main-window/tests/main_window_fixture.hpp"
#include "media_clip.hpp"
#include "modal_watcher.hpp"
#include "outputs/window_remux.hpp"
#include "qt_warnings.hpp"
#include "return_key.hpp"
#include "shell/command_line.hpp"
#include "shell/vyn_app.hpp"

// Returns a reference to the window's basicConfig, so the tests can open and fill the window's own
// profile.
class VYNBasicTest
{
public:
    static ConfigFile &BasicConfig(VYNBasic *window) { return window->basicConfig; }
};

namespace
{

// The model reports paths with the platform's separators, so expected paths are passed through
// here before they are compared.
QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A folder with files to queue.
class RemuxFiles
{
public:
    // Creates any missing parent folders and writes one byte. The result is a file that exists but
    // that the remux worker fails on, as the garbage cases show.
    QString Touch(const QString &name)
    {
        QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    }
    // Writes a real recording of the given frame count, for tests where a remux must succeed.
    QString Clip(const QString &name, int frames = 30)
    {
        QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(outputs_test::WriteClip(path.toStdString(), frames)) << path.toStdString();
        return path;
    }
    // Names a file in the folder without creating it.
    QString Path(const QString &name) const { return dir.filePath(name); }

private:
    // Removed with its contents when the owner is destroyed, so each RemuxTest starts from an
    // empty folder.
    QTemporaryDir dir;
};

// Records the row count the model reports while it announces insertions
// and removals.
struct RowCountProbe {
    // Reading rowCount inside the handlers shows whether the model's count has already changed
    // when the signal arrives. For example, a removal of row 3 that reports a count of 4 was
    // announced before the count dropped.
    explicit RowCountProbe(RemuxQueueModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this, &model](const QModelIndex &, int f, int l) {
            inserted.push_back({f, l, model.rowCount()});
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this, &model](const QModelIndex &, int f, int l) {
            removed.push_back({f, l, model.rowCount()});
        });
    }
    struct Announcement {
        int first, last, rowCount;
    };
    std::vector<Announcement> inserted, removed;
};

// The state is kept as an int under QueueStateRole on the source column and cast back here.
RemuxEntryState StateOf(const RemuxQueueModel &model, int row)
{
    return RemuxEntryState(model.index(row, SourceColumn).data(QueueStateRole).toInt());
}

QString SourceOf(const RemuxQueueModel &model, int row)
{
    return model.index(row, SourceColumn).data().toString();
}

QString TargetOf(const RemuxQueueModel &model, int row)
{
    return model.index(row, TargetColumn).data().toString();
}

// Types a path into the insertion row.
void Type(RemuxQueueModel &model, const QString &path)
{
    // The last row is always the insertion row, so writing a source there appends a new entry and
    // a fresh insertion row follows it.
    model.setData(model.index(model.rowCount() - 1, SourceColumn), path, Qt::EditRole);
}

class RemuxTest : public vyn_test::MainWindowTest
{
protected:
    // Resets the fake remux settings before the base teardown, so a fake set by one test is not
    // left for the next.
    void TearDown() override
    {
        media_remux_test_set_fake(0, 0, false);
        MainWindowTest::TearDown();
    }

    RemuxFiles files;
};

} // namespace

// A typed source that exists becomes Ready, with a target beside it whose last suffix is changed
// to .mp4 ("clip.final.mkv" gives "clip.final.mp4"). An .mp4 source targets itself. A missing file
// becomes InvalidPath with no target.
TEST_F(RemuxTest, TypedSourcesAreCheckedAndGetATargetBesideThem)
{
    QString dotted = files.Touch("clip.final.mkv");
    QString mp4 = files.Touch("already.mp4");

    struct Case {
        QString source;
        RemuxEntryState state;
        QString target;
    } cases[] = {
        {dotted, Ready, Native(files.Path("clip.final.mp4"))},
        {mp4, Ready, Native(mp4)},
        {files.Path("missing.mkv"), InvalidPath, QString()},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        RemuxQueueModel model;
        RowCountProbe probe(model);
        ASSERT_EQ(model.rowCount(), 1);
        // Before typing, row 0 is the insertion row: its source can be edited, its target cannot.
        EXPECT_FALSE(model.flags(model.index(0, TargetColumn)) & Qt::ItemIsEditable);
        EXPECT_TRUE(model.flags(model.index(0, SourceColumn)) & Qt::ItemIsEditable);

        Type(model, c.source);
        EXPECT_EQ(model.rowCount(), 2) << "a new insertion row follows the entry";
        // Exactly one insertion, at row 1, which is the new insertion row. The typed row 0 becomes
        // the entry in place.
        ASSERT_EQ(probe.inserted.size(), 1u);
        EXPECT_EQ(probe.inserted[0].first, 1);
        EXPECT_EQ(StateOf(model, 0), c.state);
        EXPECT_EQ(SourceOf(model, 0), Native(c.source));
        EXPECT_EQ(TargetOf(model, 0), c.target);
        EXPECT_EQ(StateOf(model, 1), Empty);
        EXPECT_EQ(model.flags(model.index(0, TargetColumn)) & Qt::ItemIsEditable, Qt::ItemIsEditable);
    }

    // The existing target of a ready entry is reported, its own source
    // included; entries that are not ready are not.
    RemuxQueueModel model;
    QString clip = files.Touch("clip.mkv");
    files.Touch("clip.mp4");
    Type(model, clip);
    Type(model, mp4);
    Type(model, files.Path("gone.mkv"));
    // Existing targets of Ready entries are listed in queue order. clip.mp4 exists, and
    // already.mp4 targets itself, while gone.mkv is InvalidPath and skipped.
    QFileInfoList overwrites = model.checkForOverwrites();
    ASSERT_EQ(overwrites.size(), 2);
    EXPECT_EQ(Native(overwrites[0].filePath()), Native(files.Path("clip.mp4")));
    EXPECT_EQ(Native(overwrites[1].filePath()), Native(mp4));

    // Empty text on the insertion row adds nothing.
    EXPECT_FALSE(model.setData(model.index(3, SourceColumn), QString(), Qt::EditRole));
    // Three entries plus the insertion row.
    EXPECT_EQ(model.rowCount(), 4);
}

// An edited target lasts until the source changes. An empty target is refused, and the state
// column refuses all edits. A new existing source gets a fresh target beside it (sub/b.flv gives
// sub/b.mp4). A missing source turns the entry InvalidPath but keeps its old target. An empty
// source removes the entry.
TEST_F(RemuxTest, EditingAnEntryRederivesTargetOrRemovesIt)
{
    QString a = files.Touch("a.mkv");
    QString b = files.Touch("sub/b.flv");
    RemuxQueueModel model;
    Type(model, a);

    // An edited target holds until the source changes.
    EXPECT_TRUE(model.setData(model.index(0, TargetColumn), "/elsewhere/out.mkv", Qt::EditRole));
    EXPECT_EQ(TargetOf(model, 0), "/elsewhere/out.mkv");
    EXPECT_FALSE(model.setData(model.index(0, TargetColumn), QString(), Qt::EditRole)) << "an empty target is ignored";
    EXPECT_EQ(TargetOf(model, 0), "/elsewhere/out.mkv");
    EXPECT_TRUE(model.setData(model.index(0, SourceColumn), b, Qt::EditRole));
    EXPECT_EQ(TargetOf(model, 0), Native(files.Path("sub/b.mp4")));

    // The state column takes no edits.
    EXPECT_FALSE(model.setData(model.index(0, StateColumn), "x", Qt::EditRole));

    // A source that no longer exists keeps the target it had.
    EXPECT_TRUE(model.setData(model.index(0, SourceColumn), files.Path("nothing.mkv"), Qt::EditRole));
    EXPECT_EQ(StateOf(model, 0), InvalidPath);
    EXPECT_EQ(TargetOf(model, 0), Native(files.Path("sub/b.mp4")));

    // Clearing the source removes the entry.
    RowCountProbe probe(model);
    // setData returns false here even though the entry at row 0 is removed and the removal is
    // announced.
    EXPECT_FALSE(model.setData(model.index(0, SourceColumn), QString(), Qt::EditRole));
    EXPECT_EQ(model.Entries().size(), 0);
    ASSERT_EQ(probe.removed.size(), 1u);
    EXPECT_EQ(probe.removed[0].first, 0);
}

// DroppedPathsRole on an entry works by count. One path is inserted before the entry, which keeps
// its source. With several paths, the first replaces the entry's source and the rest are inserted
// before it in order, so {b, c, d} dropped on a gives c, d, b. An empty list removes the entry.
TEST_F(RemuxTest, DroppedPathListsInsertBeforeTheRowOrReplaceItsSource)
{
    QString a = files.Touch("a.mkv"), b = files.Touch("b.mkv"), c = files.Touch("c.mkv"), d = files.Touch("d.mkv");

    struct Case {
        const char *name;
        QStringList dropped;
        QStringList sources; // after the drop on entry 0 holding a
    } cases[] = {
        {"one file keeps the entry", {b}, {b, a}},
        {"several replace and insert above", {b, c, d}, {c, d, b}},
        {"an empty list removes the entry", {}, {}},
    };

    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        RemuxQueueModel model;
        Type(model, a);
        model.setData(model.index(0, SourceColumn), tc.dropped, DroppedPathsRole);

        QStringList sources;
        for (const auto &entry : model.Entries())
            sources << entry.sourcePath;
        QStringList expected;
        for (const QString &path : tc.sources)
            expected << Native(path);
        EXPECT_EQ(sources, expected);
        // Every dropped file exists, so each resulting entry is Ready.
        for (int row = 0; row < model.Entries().size(); row++)
            EXPECT_EQ(StateOf(model, row), Ready);
        // One row more than the entries: the insertion row.
        EXPECT_EQ(model.rowCount(), expected.size() + 1);
    }

    // Dropped on the insertion row, all of them are appended in order.
    RemuxQueueModel model;
    Type(model, a);
    // On the insertion row (row 1 here), the paths are appended in order and setData returns true.
    EXPECT_TRUE(model.setData(model.index(1, SourceColumn), QStringList{b, c}, DroppedPathsRole));
    ASSERT_EQ(model.Entries().size(), 3);
    EXPECT_EQ(SourceOf(model, 1), Native(b));
    EXPECT_EQ(SourceOf(model, 2), Native(c));

    // A path that did not exist reaches the queue empty.
    EXPECT_TRUE(model.setData(model.index(3, SourceColumn), QStringList{QString()}, DroppedPathsRole));
    EXPECT_EQ(StateOf(model, 3), Empty);
}

// beginProcessing removes the insertion row and turns Ready entries Pending, leaving InvalidPath
// ones as they are. beginNextEntry hands out the next Pending entry as InProgress and fills in its
// paths. finishEntry marks the entry Complete or Error. endProcessing turns entries still Pending
// back to Ready and puts the insertion row back at the end.
TEST_F(RemuxTest, ARunHandsOutWaitingEntriesAndRestoresTheInsertionRow)
{
    QString a = files.Touch("a.mkv"), b = files.Touch("b.mkv"), c = files.Touch("c.mkv");
    RemuxQueueModel model;
    Type(model, a);
    Type(model, files.Path("missing.mkv"));
    Type(model, b);

    RowCountProbe probe(model);
    model.beginProcessing();
    ASSERT_EQ(probe.removed.size(), 1u);
    EXPECT_EQ(probe.removed[0].first, 3);
    // The probe saw a count of 4 while row 3 was being removed, so the removal was announced
    // before the run began counting without it.
    EXPECT_EQ(probe.removed[0].rowCount, 4) << "the removal is announced before the run starts";
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(StateOf(model, 0), Pending);
    EXPECT_EQ(StateOf(model, 1), InvalidPath);

    QString in, out;
    ASSERT_TRUE(model.beginNextEntry(in, out));
    EXPECT_EQ(in, Native(a));
    EXPECT_EQ(out, Native(files.Path("a.mp4")));
    EXPECT_EQ(StateOf(model, 0), InProgress);

    // An entry added during the run joins it.
    model.setData(model.index(2, SourceColumn), QStringList{c}, DroppedPathsRole);
    EXPECT_EQ(StateOf(model, 2), Pending);

    model.finishEntry(true);
    EXPECT_EQ(StateOf(model, 0), Complete);
    ASSERT_TRUE(model.beginNextEntry(in, out));
    EXPECT_EQ(in, Native(c));
    model.finishEntry(false);
    EXPECT_EQ(StateOf(model, 2), Error);
    EXPECT_TRUE(model.checkForErrors());
    EXPECT_TRUE(model.canClearFinished());

    // The run ends early: what still waits is ready again.
    model.endProcessing();
    // inserted[0] was c's insertion. The second insertion is the restored insertion row at index
    // 4.
    ASSERT_EQ(probe.inserted.size(), 2u);
    EXPECT_EQ(probe.inserted[1].first, 4);
    EXPECT_EQ(probe.inserted[1].rowCount, 4) << "the insertion is announced while the run still counts";
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(StateOf(model, 3), Ready);
    // b is Ready again after the run, and only Pending entries are handed out, so nothing is
    // returned.
    EXPECT_FALSE(model.beginNextEntry(in, out));

    // clearFinished removes only a, the Complete entry. The Error entry c stays, so
    // canClearFinished is false afterwards.
    model.clearFinished();
    ASSERT_EQ(model.Entries().size(), 3);
    EXPECT_FALSE(model.canClearFinished());
    model.clearAll();
    EXPECT_EQ(model.rowCount(), 1);
}

// The queue is driven into one entry per state: failed is Error, gone is InvalidPath, done is
// Complete, running is InProgress and waiting is Pending. A source editor exists for every state
// but Pending, InProgress and Complete, and a target editor only for Ready. Each source editor
// holds a line edit named "text" and two tool buttons; the insertion row's editor holds one.
TEST_F(RemuxTest, PathEditorsFollowTheEntryState)
{
    RemuxQueueModel model;
    Type(model, files.Touch("failed.mkv"));
    Type(model, files.Path("gone.mkv"));
    Type(model, files.Touch("done.mkv"));
    Type(model, files.Touch("running.mkv"));
    Type(model, files.Touch("waiting.mkv"));
    model.beginProcessing();
    QString in, out;
    model.beginNextEntry(in, out);
    model.finishEntry(false);
    model.beginNextEntry(in, out);
    model.finishEntry(true);
    model.beginNextEntry(in, out);

    QWidget parent;
    // The first argument selects the target cell's behaviour (true) or the source cell's (false),
    // matching the columns each is used on.
    RemuxEntryPathItemDelegate source(false, "/rec"), target(true, "/rec");
    auto editorOf = [&](RemuxEntryPathItemDelegate &delegate, int row, int column) {
        return delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(row, column));
    };

    auto checkEditors = [&](std::vector<RemuxEntryState> expected) {
        ASSERT_EQ(model.Entries().size(), int(expected.size()));
        for (int row = 0; row < model.Entries().size(); row++) {
            RemuxEntryState state = StateOf(model, row);
            SCOPED_TRACE(state);
            EXPECT_EQ(state, expected[row]);
            QWidget *sourceEditor = editorOf(source, row, SourceColumn);
            QWidget *targetEditor = editorOf(target, row, TargetColumn);
            // Entries being run or already done keep their source. Error, InvalidPath and Ready
            // entries can still be edited.
            bool sourceEditable = state != Pending && state != InProgress && state != Complete;
            EXPECT_EQ(sourceEditor != nullptr, sourceEditable);
            EXPECT_EQ(targetEditor != nullptr, state == Ready);
            if (sourceEditor) {
                EXPECT_NE(sourceEditor->findChild<QLineEdit *>("text"), nullptr);
                EXPECT_EQ(sourceEditor->findChildren<QToolButton *>().size(), 2) << "browse and remove";
            }
        }
    };
    checkEditors({Error, InvalidPath, Complete, InProgress, Pending});
    // After the run, the InProgress entry is Complete and the Pending entry is Ready again, so it
    // gains a target editor.
    model.finishEntry(true);
    model.endProcessing();
    checkEditors({Error, InvalidPath, Complete, Complete, Ready});

    // The insertion row's editor has no remove button.
    QWidget *insertion = editorOf(source, model.rowCount() - 1, SourceColumn);
    ASSERT_NE(insertion, nullptr);
    EXPECT_EQ(insertion->findChildren<QToolButton *>().size(), 1);

    // A typed text is written with the edit role; the remove button's empty
    // list takes the entry out.
    QWidget *editor = editorOf(source, 0, SourceColumn);
    ASSERT_NE(editor, nullptr);
    source.setEditorData(editor, model.index(0, SourceColumn));
    auto *text = editor->findChild<QLineEdit *>("text");
    EXPECT_EQ(text->text(), SourceOf(model, 0));
    QSignalSpy commits(&source, &QAbstractItemDelegate::commitData);
    int before = int(model.Entries().size());
    // handleClear asks for the editor's content to be committed once. setModelData then writes the
    // remove button's empty list, which takes entry 0 (the Error entry) out of the queue.
    source.handleClear(editor);
    ASSERT_EQ(commits.count(), 1);
    source.setModelData(editor, &model, model.index(0, SourceColumn));
    EXPECT_EQ(model.Entries().size(), before - 1);
}

// The target cell of an entry that is not Ready is filled with the palette's disabled Window
// colour. The image is pre-filled with magenta and sampled near its top right, so a Ready entry's
// cell must merely differ from that colour.
TEST_F(RemuxTest, TargetCellsOfEntriesNotReadyAreDrawnDisabled)
{
    QString a = files.Touch("a.mkv");
    RemuxQueueModel model;
    Type(model, a);
    Type(model, files.Path("gone.mkv"));

    QTableView view;
    view.setModel(&model);
    RemuxEntryPathItemDelegate target(true, QString());
    QColor disabled = view.palette().color(QPalette::Disabled, QPalette::Window);

    auto drawnColour = [&](int row) {
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = QRect(0, 0, 40, 20);
        option.widget = &view;
        target.paint(&painter, option, model.index(row, TargetColumn));
        painter.end();
        return image.pixelColor(38, 2);
    };
    EXPECT_NE(drawnColour(0), disabled);
    EXPECT_EQ(drawnColour(1), disabled);
}

// A progress value is emitted only when it differs from the last emitted value by at least 0.1.
// 10.00 is emitted; 10.05 is 0.05 away and dropped. 10.12 is 0.12 from 10.00 and emitted, although
// it is only 0.07 from 10.05. The callback returns false each time because no job is active.
TEST_F(RemuxTest, WorkerReportsProgressOnlyWhenItMovedATenthOfAPercent)
{
    RemuxWorker worker;
    QSignalSpy progress(&worker, &RemuxWorker::updateProgress);
    for (float percent : {10.00f, 10.05f, 10.12f})
        EXPECT_FALSE(RemuxWorker::ProgressCallback(&worker, percent)) << "no job is active";
    ASSERT_EQ(progress.count(), 2);
    EXPECT_FLOAT_EQ(progress[0][0].toFloat(), 10.00f);
    EXPECT_FLOAT_EQ(progress[1][0].toFloat(), 10.12f);
}

// Called directly, remux finishes and emits remuxFinished before it returns. A real clip succeeds,
// ending with progress at 100 and an MP4 holding one stream, which libavformat reads back. The
// one-byte garbage file fails and leaves no target behind.
TEST_F(RemuxTest, WorkerRemuxesARealRecordingAndFailsOnABadOne)
{
    QString clip = files.Clip("clip.mkv");
    QString garbage = files.Touch("garbage.mkv");
    RemuxWorker worker;
    QSignalSpy finished(&worker, &RemuxWorker::remuxFinished);
    QSignalSpy progress(&worker, &RemuxWorker::updateProgress);

    worker.remux(clip, files.Path("clip.mp4"));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_FALSE(worker.JobActive());
    ASSERT_GT(progress.count(), 0);
    EXPECT_FLOAT_EQ(progress.last()[0].toFloat(), 100.0f);

    AVFormatContext *format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, files.Path("clip.mp4").toUtf8().constData(), nullptr, nullptr), 0);
    EXPECT_NE(std::string(format->iformat->name).find("mp4"), std::string::npos);
    EXPECT_EQ(format->nb_streams, 1u);
    avformat_close_input(&format);

    worker.remux(garbage, files.Path("garbage.mp4"));
    ASSERT_EQ(finished.count(), 2);
    EXPECT_FALSE(finished[1][0].toBool());
    EXPECT_FALSE(QFileInfo::exists(files.Path("garbage.mp4")));
}

namespace
{
// Takes drops as the window system hands them over.
class DropTarget : public VYNRemux
{
public:
    using VYNRemux::VYNRemux;
    // Builds a drag-enter event for the URLs and calls the window's handler directly. The event is
    // ignored first, so the result reflects only whether the handler accepted it.
    bool DragEnters(const QList<QUrl> &urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        dragEnterEvent(&enter);
        return enter.isAccepted();
    }
    // Hands the URLs to the window's drop handler the same way, without checking acceptance.
    void Drop(const QList<QUrl> &urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        dropEvent(&drop);
    }
};

// In the window's button box, Ok is Remux or Stop, RestoreDefaults is Clear All and Reset is Clear
// Finished, as the tests below use them.
QPushButton *Button(VYNRemux &window, QDialogButtonBox::StandardButton which)
{
    return window.findChild<QDialogButtonBox *>("buttonBox")->button(which);
}

// Starts a run of a.mkv and b.mkv (made fresh, their targets removed) in the
// window, and waits until its first job reports progress.
void StartRunOfTwo(RemuxFiles &files, VYNRemux &window)
{
    QString a = files.Touch("a.mkv"), b = files.Touch("b.mkv");
    window.show();
    Type(*window.Model(), a);
    Type(*window.Model(), b);
    // The targets are removed so that the run starts without the question about existing files.
    QFile::remove(files.Path("a.mp4"));
    QFile::remove(files.Path("b.mp4"));

    Button(window, QDialogButtonBox::Ok)->click();
    auto *bar = window.findChild<QProgressBar *>("progressBar");
    // Asserted here, so that a caller wrapping this in ASSERT_NO_FATAL_FAILURE stops when the
    // first job never reports progress.
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return bar->value() > 0; })) << "the first job reports progress";
}
} // namespace

// Dropping a folder queues the recordings found in it and below it, and skips notes.txt. A run
// then turns the buttons into Stop and refuses drops until it ends. The test goes on to the
// finished box, Clear Finished, the question about existing targets, drags refused during a job, a
// missing file and a drop of nothing usable.
TEST_F(RemuxTest, WindowRemuxesDroppedFolderAndUpdatesItsButtons)
{
    QString first = files.Clip("drop/one.mkv");
    QString second = files.Clip("drop/deeper/two.mov");
    files.Touch("drop/notes.txt");

    // The last argument false builds the full queue window; the auto window test passes true.
    DropTarget window("/rec", nullptr, false);
    window.show();
    EXPECT_FALSE(Button(window, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(Button(window, QDialogButtonBox::Ok)->text(), QTStr("Remux.Remux"));

    // The first source cell is current once the window is up.
    auto *table = window.findChild<QTableView *>("tableView");
    // The current index is set only once events are processed after the show, so the test waits
    // for it.
    ASSERT_TRUE(ProcessUntil([&] { return table->currentIndex() == window.Model()->index(0, SourceColumn); }));

    EXPECT_TRUE(window.DragEnters({QUrl::fromLocalFile(files.Path("drop"))}));
    window.Drop({QUrl::fromLocalFile(files.Path("drop"))});

    // The order in which the folder is walked is not fixed, so both lists are sorted before they
    // are compared.
    ASSERT_EQ(window.Model()->Entries().size(), 2);
    QStringList sources = {SourceOf(*window.Model(), 0), SourceOf(*window.Model(), 1)};
    sources.sort();
    QStringList expected = {Native(second), Native(first)};
    expected.sort();
    EXPECT_EQ(sources, expected);
    EXPECT_TRUE(Button(window, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_TRUE(Button(window, QDialogButtonBox::RestoreDefaults)->isEnabled());
    EXPECT_FALSE(Button(window, QDialogButtonBox::Reset)->isEnabled());

    {
        vyn_test::ModalWatcher watcher;
        Button(window, QDialogButtonBox::Ok)->click();
        // During the run, Ok becomes an enabled Stop button and the window refuses drops.
        EXPECT_EQ(Button(window, QDialogButtonBox::Ok)->text(), QTStr("Remux.Stop"));
        EXPECT_TRUE(Button(window, QDialogButtonBox::Ok)->isEnabled()) << "the Stop button";
        EXPECT_FALSE(window.acceptDrops());

        ASSERT_TRUE(ProcessUntil([&] { return watcher.Titles().contains(QTStr("Remux.FinishedTitle")); }));
        EXPECT_EQ(watcher.Texts().last(), QTStr("Remux.Finished"));
    }
    EXPECT_EQ(StateOf(*window.Model(), 0), Complete);
    EXPECT_EQ(StateOf(*window.Model(), 1), Complete);
    EXPECT_TRUE(QFileInfo::exists(files.Path("drop/one.mp4")));
    EXPECT_TRUE(QFileInfo::exists(files.Path("drop/deeper/two.mp4")));

    EXPECT_EQ(Button(window, QDialogButtonBox::Ok)->text(), QTStr("Remux.Remux"));
    // Contrast with the one-entry test below, where the finished run leaves Remux disabled.
    EXPECT_TRUE(Button(window, QDialogButtonBox::Ok)->isEnabled()) << "two entries keep Remux enabled";
    EXPECT_TRUE(Button(window, QDialogButtonBox::Reset)->isEnabled());
    EXPECT_FALSE(window.findChild<QProgressBar *>("progressBar")->isVisible());
    EXPECT_TRUE(window.acceptDrops());

    // Clear Finished takes the completed entries away.
    Button(window, QDialogButtonBox::Reset)->click();
    EXPECT_EQ(window.Model()->Entries().size(), 0);

    // A run over existing targets asks first; No starts nothing.
    Type(*window.Model(), first);
    {
        // The question names the canonical path of the existing target. It is not answered Yes, so
        // no run starts.
        vyn_test::ModalWatcher refuse;
        Button(window, QDialogButtonBox::Ok)->click();
        ASSERT_EQ(refuse.Titles().size(), 1);
        EXPECT_EQ(refuse.Titles()[0], QTStr("Remux.FileExistsTitle"));
        EXPECT_TRUE(refuse.Texts()[0].contains(QFileInfo(files.Path("drop/one.mp4")).canonicalFilePath()));
        EXPECT_FALSE(window.Model()->Running());
    }

    // While a job runs, drags are refused.
    QFile::remove(files.Path("drop/one.mp4"));
    // A fake job of 400 steps 5 ms apart lasts at least two seconds, which leaves time to try a
    // drag while it runs.
    media_remux_test_set_fake(400, 5, false);
    {
        vyn_test::ModalWatcher watcher;
        Button(window, QDialogButtonBox::Ok)->click();
        // The bar still shows the last run's end until the job reports.
        auto *bar = window.findChild<QProgressBar *>("progressBar");
        // 1000 is the end value left on the bar by the last run, so a value strictly between 0 and
        // 1000 shows that the new job has reported.
        ASSERT_TRUE(ProcessUntil([&] { return bar->value() > 0 && bar->value() < 1000; }));
        EXPECT_FALSE(window.DragEnters({QUrl::fromLocalFile(first)}));
        ASSERT_TRUE(ProcessUntil([&] { return !window.Model()->Running(); }, 20000));
    }
    EXPECT_TRUE(window.DragEnters({QUrl::fromLocalFile(first)}));

    // A file that does not exist is queued with an empty source; a drop of
    // nothing usable says so.
    window.Model()->clearAll();
    // A missing file is still queued, as one entry whose state is Empty.
    window.Drop({QUrl::fromLocalFile(files.Path("drop/absent.mkv"))});
    ASSERT_EQ(window.Model()->Entries().size(), 1);
    EXPECT_EQ(StateOf(*window.Model(), 0), Empty);
    {
        vyn_test::ModalWatcher told;
        // A folder holding only notes.txt adds nothing and shows the no-files box, so the queue
        // keeps its one entry.
        window.Drop({QUrl::fromLocalFile(QFileInfo(files.Touch("drop/nothing/notes.txt")).path())});
        EXPECT_EQ(told.Titles(), QStringList{QTStr("Remux.NoFilesAddedTitle")});
        EXPECT_EQ(window.Model()->Entries().size(), 1);
    }
}

// With one entry, Remux stays enabled when clicked, then is disabled once the run finishes. Clear
// All and Clear Finished are enabled at that point.
TEST_F(RemuxTest, OneEntryRunLeavesRemuxDisabledUntilRowsChange)
{
    QString clip = files.Clip("one.mkv");
    VYNRemux window("/rec", nullptr, false);
    Type(*window.Model(), clip);
    EXPECT_TRUE(Button(window, QDialogButtonBox::Ok)->isEnabled());

    vyn_test::ModalWatcher watcher;
    Button(window, QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(Button(window, QDialogButtonBox::Ok)->isEnabled()) << "the removal still counts the insertion row";
    ASSERT_TRUE(ProcessUntil([&] { return watcher.Titles().contains(QTStr("Remux.FinishedTitle")); }));

    EXPECT_FALSE(Button(window, QDialogButtonBox::Ok)->isEnabled());
    EXPECT_TRUE(Button(window, QDialogButtonBox::RestoreDefaults)->isEnabled());
    EXPECT_TRUE(Button(window, QDialogButtonBox::Reset)->isEnabled());
}

TEST_F(RemuxTest, ClosingDuringAJobAsksAndYesAbortsOnlyThatJob)
{
    // Fake jobs: 400 progress steps 5 ms apart, then the input is copied.
    media_remux_test_set_fake(400, 5, false);

    // With No, the window stays open and the job completes. With Yes, the window closes, only job
    // a is aborted (it ends in Error and a.mp4 is not written), and b still runs. The finished box
    // says FinishedError when any entry failed.
    for (bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "Yes" : "No");
        VYNRemux window("/rec", nullptr, false);
        ASSERT_NO_FATAL_FAILURE(StartRunOfTwo(files, window));

        QStringList titles;
        // Presses Yes or No on the exit question and leaves every other box to the watcher's own
        // handling.
        vyn_test::ModalWatcher watcher([&](QMessageBox *box) -> QAbstractButton * {
            if (box->windowTitle() == QTStr("Remux.ExitUnfinishedTitle"))
                return box->button(abort ? QMessageBox::Yes : QMessageBox::No);
            return nullptr;
        });
        bool closed = window.close();
        EXPECT_EQ(closed, abort);
        EXPECT_EQ(window.isVisible(), !abort);
        ASSERT_GE(watcher.Titles().size(), 1);
        EXPECT_EQ(watcher.Titles()[0], QTStr("Remux.ExitUnfinishedTitle"));

        // The run goes on with the next entry, also in a closed window.
        ASSERT_TRUE(ProcessUntil([&] { return watcher.Titles().contains(QTStr("Remux.FinishedTitle")); }, 20000));
        EXPECT_EQ(StateOf(*window.Model(), 0), abort ? Error : Complete);
        EXPECT_EQ(StateOf(*window.Model(), 1), Complete);
        EXPECT_EQ(watcher.Texts().last(), abort ? QTStr("Remux.FinishedError") : QTStr("Remux.Finished"));
        EXPECT_EQ(QFileInfo::exists(files.Path("a.mp4")), !abort);
    }
}

// A request to end the program (SIGTERM, SIGHUP, Ctrl+C again) waits on no
// question: closing during a run aborts its job without asking, also when the
// request comes while the question is open, starts no further job and shows
// no box at the end.
TEST_F(RemuxTest, ARequestToEndAbortsTheRunWithoutAsking)
{
    // The same slow fake jobs as above, so that the close lands in the middle of the first job.
    media_remux_test_set_fake(400, 5, false);

    for (bool whileAsking : {false, true}) {
        SCOPED_TRACE(whileAsking ? "the request comes while the question is open" : "the request comes first");
        // Clears any end request left from the previous case, so each case starts without one.
        ForgetProgramEndRequest();
        VYNRemux window("/rec", nullptr, false);
        ASSERT_NO_FATAL_FAILURE(StartRunOfTwo(files, window));

        if (!whileAsking)
            EndProgramOnRequest(nullptr);
        // Where a box is shown, the request meets it as the program's walk
        // over its windows does: closed with its escape button.
        QStringList shown;
        QTimer requester;
        // Every 5 ms, a visible modal box is recorded, the end request is made if it has not been
        // yet, and the box is closed.
        requester.callOnTimeout([&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            shown << box->windowTitle();
            if (!ProgramEndRequested())
                EndProgramOnRequest(nullptr);
            box->close();
        });
        requester.start(5);

        // The window closes in both cases, without an answer from the user.
        EXPECT_TRUE(window.close());
        EXPECT_FALSE(window.isVisible());
        // The run has ended once its button offers a new one.
        ASSERT_TRUE(
            ProcessUntil([&] { return Button(window, QDialogButtonBox::Ok)->text() == QTStr("Remux.Remux"); }, 20000));
        EXPECT_EQ(StateOf(*window.Model(), 0), Error);
        // b was never handed out, so the run's end returns it to Ready.
        EXPECT_EQ(StateOf(*window.Model(), 1), Ready) << "no further job starts";
        // Only the exit question may appear, and only when the request comes while it is open.
        EXPECT_EQ(shown, whileAsking ? QStringList{QTStr("Remux.ExitUnfinishedTitle")} : QStringList{});
        EXPECT_FALSE(QFileInfo::exists(files.Path("b.mp4")));
    }
    // Leaves no end request behind for later tests.
    ForgetProgramEndRequest();
}

// The source cell's editor holds a typed path and keeps the focus while the
// queue changes: by the keyboard, by a button pressed for the user, by a
// drop. What it holds is taken once, before the change, and the editor writes
// nothing into the queue afterwards, whichever way the focus goes.
TEST_F(RemuxTest, AnOpenPathEditorIsTakenOnceBeforeTheQueueChanges)
{
    enum Action { ReturnTwice, Remux, ClearAll, ClearFinished, Drop, Escape, ReturnOnEmptied };
    struct Case {
        const char *name;
        QStringList queued; // clips queued before, Complete when finished
        bool finished;
        bool onInsertionRow; // else on the first entry
        const char *typed;   // a clip's name, or nothing to empty the cell
        Action action;
        QStringList sources; // afterwards
        std::vector<RemuxEntryState> states;
        QStringList remuxed; // targets written
    } cases[] = {
        {"Return, Return", {}, false, true, "b.mkv", ReturnTwice, {"b.mkv"}, {Complete}, {"b.mp4"}},
        {"Remux pressed for the user", {"a.mkv"}, false, false, "b.mkv", Remux, {"b.mkv"}, {Complete}, {"b.mp4"}},
        {"Clear All", {"a.mkv"}, false, false, "b.mkv", ClearAll, {}, {}, {}},
        {"Clear Finished", {"a.mkv"}, true, true, "b.mkv", ClearFinished, {"b.mkv"}, {Ready}, {"a.mp4"}},
        {"drop", {}, false, true, "b.mkv", Drop, {"b.mkv", "c.mkv"}, {Ready, Ready}, {}},
        {"Escape", {"a.mkv"}, false, false, "b.mkv", Escape, {"a.mkv"}, {Ready}, {}},
        {"Return on an emptied source", {"a.mkv"}, false, false, "", ReturnOnEmptied, {}, {}, {}},
    };

    // Each case works in its own numbered subfolder, because files written in one case stay for
    // the rest of the test and would change another case's existence checks.
    int caseIndex = 0;
    auto check = [&](const Case &c) {
        QString folder = QString::number(caseIndex++) + "/";
        for (const char *clip : {"a.mkv", "b.mkv", "c.mkv"})
            files.Clip(folder + clip);
        auto path = [&](const QString &name) { return Native(files.Path(folder + name)); };

        // Collects the Qt warnings shown during the case; they are checked at its end.
        vyn_test::QtWarnings warnings;
        vyn_test::ModalWatcher watcher;
        DropTarget window("/rec", nullptr, false);
        for (const QString &clip : c.queued)
            Type(*window.Model(), path(clip));
        ASSERT_TRUE(vyn_test::ShowWithKeyboard(&window));
        // The finished case runs the queue first, so that a is Complete and Clear Finished has
        // something to remove.
        if (c.finished) {
            Button(window, QDialogButtonBox::Ok)->click();
            ASSERT_TRUE(ProcessUntil([&] { return watcher.Titles().contains(QTStr("Remux.FinishedTitle")); }, 20000));
            ASSERT_EQ(StateOf(*window.Model(), 0), Complete);
            ASSERT_TRUE(vyn_test::ShowWithKeyboard(&window)) << "back from the finished box";
        }

        // The user makes the cell current, which opens its editor, and types.
        auto *table = window.findChild<QTableView *>("tableView");
        // Either the insertion row or the first entry, holding a.
        int row = c.onInsertionRow ? window.Model()->rowCount() - 1 : 0;
        ASSERT_TRUE(ProcessUntil([&] { return table->currentIndex().isValid(); }));
        table->setCurrentIndex(window.Model()->index(row, SourceColumn));
        QLineEdit *editor = nullptr;
        // The editor opens through the event loop, so the test waits until the focused widget is a
        // line edit inside the table.
        ASSERT_TRUE(ProcessUntil([&] {
            editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            return editor && table->isAncestorOf(editor);
        }));
        // Selecting all and pressing Backspace empties the cell. Nothing is typed for the
        // emptied-source case, which leaves it empty.
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, *c.typed ? path(c.typed) : QString());

        // Escape drops the typed text and a stays. In the other cases the typed b is taken before
        // the change. Return twice commits b and then starts a run of it. Remux runs b in place of
        // a. Clear All and Return on an emptied cell remove everything. Clear Finished removes the
        // finished a and keeps b. A drop appends c after b.
        switch (c.action) {
        case ReturnTwice:
            vyn_test::PressReturn();
            vyn_test::PressReturn();
            break;
        case Remux:
            Button(window, QDialogButtonBox::Ok)->click();
            break;
        case ClearAll:
            Button(window, QDialogButtonBox::RestoreDefaults)->click();
            break;
        case ClearFinished:
            Button(window, QDialogButtonBox::Reset)->click();
            break;
        case Drop:
            window.Drop({QUrl::fromLocalFile(path("c.mkv"))});
            break;
        case Escape:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case ReturnOnEmptied:
            vyn_test::PressReturn();
            break;
        }
        if (c.action == ReturnTwice || c.action == Remux)
            ASSERT_TRUE(ProcessUntil([&] { return watcher.Titles().contains(QTStr("Remux.FinishedTitle")); }, 20000));

        auto checkQueue = [&](const char *when) {
            SCOPED_TRACE(when);
            QStringList sources;
            std::vector<RemuxEntryState> states;
            for (int entry = 0; entry < window.Model()->Entries().size(); entry++) {
                sources << SourceOf(*window.Model(), entry);
                states.push_back(StateOf(*window.Model(), entry));
            }
            QStringList expected;
            for (const QString &clip : c.sources)
                expected << path(clip);
            EXPECT_EQ(sources.join('\n').toStdString(), expected.join('\n').toStdString());
            EXPECT_EQ(states, c.states);
        };
        // Checked right away and again after the focus has left the table and come back. Any
        // editor left open would write on that move, so an unchanged queue shows that nothing is
        // written afterwards.
        checkQueue("right after");

        // The window has the keyboard again (after the finished box), and the
        // focus goes elsewhere and comes back to the table.
        ASSERT_TRUE(vyn_test::ShowWithKeyboard(&window));
        Button(window, QDialogButtonBox::Close)->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        table->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        checkQueue("once the focus moved");

        // Targets exist only where listed. For example, the Clear Finished case keeps a.mp4 from
        // its earlier run and writes no b.mp4.
        for (const char *target : {"a.mp4", "b.mp4", "c.mp4"})
            EXPECT_EQ(QFileInfo::exists(path(target)), c.remuxed.contains(target)) << target;

        // Only the offscreen platform's notice about size hints may show.
        QStringList messages = warnings.Messages().filter(QRegularExpression("^(?!.*propagateSizeHints)"));
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// The auto window is 280 by 40 and hides its table, buttons, label and bar. AutoRemux without a
// target starts nothing. With both paths it shows the bar, writes the file and hides the window
// about three seconds after the job, and nothing enters the queue.
TEST_F(RemuxTest, AutoWindowShowsOnlyProgressAndClosesAfterItsJob)
{
    QString clip = files.Clip("auto.mkv");
    VYNRemux window("/rec", nullptr, true);
    EXPECT_EQ(window.size(), QSize(280, 40));
    window.show();
    EXPECT_FALSE(window.findChild<QTableView *>("tableView")->isVisible());
    EXPECT_FALSE(window.findChild<QDialogButtonBox *>("buttonBox")->isVisible());
    EXPECT_FALSE(window.findChild<QLabel *>("label")->isVisible());
    EXPECT_FALSE(window.findChild<QProgressBar *>("progressBar")->isVisible());

    // Without both paths nothing starts.
    window.AutoRemux(clip, QString());
    EXPECT_FALSE(window.findChild<QProgressBar *>("progressBar")->isVisible());

    QElapsedTimer clock;
    clock.start();
    window.AutoRemux(clip, files.Path("auto.mp4"));
    EXPECT_TRUE(window.findChild<QProgressBar *>("progressBar")->isVisible());
    ASSERT_TRUE(ProcessUntil([&] { return QFileInfo::exists(files.Path("auto.mp4")); }));
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(ProcessUntil([&] { return !window.isVisible(); }, 15000));
    // The clock started before AutoRemux, so it covers the job as well as the wait before the
    // window hides.
    EXPECT_GE(clock.elapsed(), 2850) << "three seconds on a coarse timer";
    EXPECT_TRUE(QFileInfo::exists(files.Path("auto.mp4")));
    EXPECT_EQ(window.Model()->Entries().size(), 0);
}

TEST_F(RemuxTest, AutoRemuxTellsTheStatusBarWhetherItSucceeded)
{
    // The main window is registered with the app before the remux windows are built with it as
    // parent. The test then expects their result on its status bar.
    VYNBasic *window = MakeWindow();
    App()->SetMainWindow(window);
    auto *statusBar = window->findChild<QStatusBar *>("statusbar");
    ASSERT_NE(statusBar, nullptr);
    struct Case {
        QString input;
        QString target;
        const char *message;
    } cases[] = {
        {files.Clip("good.mkv"), files.Path("good.mp4"), "Basic.StatusBar.AutoRemuxedTo"},
        {files.Touch("garbage.mkv"), files.Path("garbage.mp4"), "Basic.StatusBar.AutoRemuxFailed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        statusBar->clearMessage();
        // files.Path("") gives the temporary folder itself, passed as UTF-8.
        VYNRemux remux(files.Path("").toUtf8().constData(), window, true);
        remux.AutoRemux(c.input, c.target);
        // Both messages name the target, one for success and one for failure.
        QString expected = QTStr(c.message).arg(c.target);
        EXPECT_TRUE(ProcessUntil([&] { return statusBar->currentMessage() == expected; }, 15000))
            << statusBar->currentMessage().toStdString();
    }
}

// The main window's remux entry and its close.
TEST_F(RemuxTest, MenuOpensOneWindowInTheRecordingFolder)
{
    // The folder comes from SimpleOutput/FilePath in simple mode and from AdvOut/RecFilePath in
    // advanced mode of either spelling, even though RecType is FFmpeg here.
    VYNBasic *window = MakeWindow();
    // The file dialog only starts in folders that exist.
    QString simple = QFileInfo(files.Touch("simple/x")).path();
    QString standard = QFileInfo(files.Touch("standard/x")).path();
    QString ffmpeg = QFileInfo(files.Touch("ffmpeg/x")).path();
    ConfigFile &config = VYNBasicTest::BasicConfig(window);
    // Opened with CONFIG_OPEN_ALWAYS on basic.ini in the temporary folder, so the window has a
    // profile to read and write.
    ASSERT_EQ(config.Open(files.Path("basic.ini").toUtf8().constData(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
    config_set_string(config, "SimpleOutput", "FilePath", simple.toUtf8().constData());
    config_set_string(config, "AdvOut", "RecFilePath", standard.toUtf8().constData());
    config_set_string(config, "AdvOut", "FFFilePath", ffmpeg.toUtf8().constData());
    config_set_string(config, "AdvOut", "RecType", "FFmpeg");

    struct Case {
        const char *mode;
        QString folder;
    } cases[] = {{"Simple", simple}, {"Advanced", standard}, {"advanced", standard}};

    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        config_set_string(config, "Output", "Mode", c.mode);
        window->ui->actionRemux->trigger();
        // The second trigger must not open a second window.
        window->ui->actionRemux->trigger();
        QList<VYNRemux *> windows = window->findChildren<VYNRemux *>();
        ASSERT_EQ(windows.size(), 1) << "a second trigger raises the open window";
        VYNRemux *remux = windows[0];
        EXPECT_TRUE(remux->isVisible());
        EXPECT_FALSE(remux->isModal());

        // The browse button starts in the recording folder.
        auto *table = remux->findChild<QTableView *>("tableView");
        auto *delegate = static_cast<RemuxEntryPathItemDelegate *>(table->itemDelegateForColumn(SourceColumn));
        QWidget *editor = delegate->createEditor(remux, QStyleOptionViewItem(), remux->Model()->index(0, 1));
        QString shownFolder;
        QTimer poll;
        // Every 5 ms the timer looks for a modal file dialog, notes its folder and rejects it, so
        // that handleBrowse returns.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                shownFolder = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        poll.start(5);
        delegate->handleBrowse(editor);
        EXPECT_EQ(shownFolder, QDir(c.folder).absolutePath());
        delete editor;
        // Deleted so that the next case's trigger builds a new window and findChildren counts
        // exactly one.
        delete remux;
    }
}

// Closing the main window while its remux window runs a job asks the exit question. The default
// answer keeps the job, so the close is refused, the window stays up and the job completes.
TEST_F(RemuxTest, CloseIsRefusedWhileTheRemuxWindowKeepsItsJob)
{
    VYNBasic *window = MakeWindow();
    ConfigFile &config = VYNBasicTest::BasicConfig(window);
    ASSERT_EQ(config.Open(files.Path("basic.ini").toUtf8().constData(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
    QString a = files.Touch("a.mkv");
    media_remux_test_set_fake(400, 5, false);

    window->show();
    window->ui->actionRemux->trigger();
    VYNRemux *remux = window->findChild<VYNRemux *>();
    ASSERT_NE(remux, nullptr);
    Type(*remux->Model(), a);
    QFile::remove(files.Path("a.mp4"));
    {
        vyn_test::ModalWatcher watcher;
        remux->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(ProcessUntil([&] { return remux->findChild<QProgressBar *>("progressBar")->value() > 0; }));

        // Set first, so the test can see the refused close reset it to false.
        restart = true;
        EXPECT_FALSE(window->close()) << "the default answer keeps the job";
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(restart);
        EXPECT_TRUE(watcher.Titles().contains(QTStr("Remux.ExitUnfinishedTitle")));
        ASSERT_TRUE(ProcessUntil([&] { return watcher.Titles().contains(QTStr("Remux.FinishedTitle")); }, 20000));
    }
    EXPECT_EQ(StateOf(*remux->Model(), 0), Complete);
}
