/*
 * Tests the log viewer window against a seeded log file and the program's live log stream. SetUp
 * writes a two-line log into the config's logs folder, points currentLogFile at it and drops any
 * saved window geometry. TearDown deletes the viewer, restores currentLogFile and removes the
 * file. Each test opens a viewer, then feeds it lines, either through blog while ProgramLogHandler
 * is installed or by calling AddLine directly. It then checks the text area's blocks for text,
 * colour and scroll position. The startup choice and the window geometry carry over between
 * openings through the global config file.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <util/base.h>
#include <util/config-file.h>
#include <util/platform.h>

#include "shell/log_file.hpp"
#include "shell/log_viewer.hpp"
#include "shell/tests/event_wait.hpp"
#include "shell/vyn_app.hpp"

namespace fs = std::filesystem;

using vyn_test::WaitUntil;

namespace
{

class LogViewer : public testing::Test
{
protected:
    void SetUp() override
    {
        // AppInit runs only when no global config exists yet, so repeated SetUps reuse the app
        // that is already set up.
        if (!App()->GlobalConfigFile())
            App()->AppInit();
        char path[512];
        ASSERT_GT(os_get_config_path(path, sizeof(path), "Kelbo/logs"), 0);
        fs::create_directories(path);
        // The previous name is kept for TearDown; the fixed name makes the viewer load the seeded
        // file as the current log.
        savedLog = currentLogFile;
        currentLogFile = "2026-12-14 09-00-00.txt";
        logPath = fs::path(path) / currentLogFile;
        // The second line holds markup, so tests can check that it is shown as text.
        std::ofstream(logPath) << "09:00:00.000: first line\n09:00:00.001: second <i>line</i>\n";
        // Without this, a geometry saved by one test would set the window size in the next.
        config_remove_value(App()->GlobalConfigFile(), "LogViewer", "geometry");
    }

    void TearDown() override
    {
        // viewer is a QPointer, so it reads null once the window has deleted itself (as after the
        // close button), and deleting null does nothing.
        delete viewer.data();
        currentLogFile = savedLog;
        fs::remove(logPath);
    }

    VYNLogViewer *Open()
    {
        viewer = new VYNLogViewer();
        return viewer;
    }

    // Found by object name; the result is null if no child is named "textArea".
    QPlainTextEdit *TextArea() { return viewer->findChild<QPlainTextEdit *>("textArea"); }

    QStringList Lines()
    {
        QStringList lines;
        for (QTextBlock block = TextArea()->document()->begin(); block.isValid(); block = block.next())
            lines << block.text();
        return lines;
    }

    // Colour of the text in the block that holds text.
    QColor ColourOf(const QString &text)
    {
        for (QTextBlock block = TextArea()->document()->begin(); block.isValid(); block = block.next()) {
            if (block.text() == text)
                return block.begin().fragment().charFormat().foreground().color();
        }
        // An invalid colour is returned when no block matches, and it compares unequal to any real
        // colour.
        return QColor();
    }

    std::string savedLog;
    fs::path logPath;
    QPointer<VYNLogViewer> viewer;
};

// Runs the program's log handler with a scratch log file while it lives.
class ProgramLogHandler
{
public:
    ProgramLogHandler() : file(tmpfile())
    {
        // The handler in place before is saved so the destructor can put it back.
        base_get_log_handler(&previous, &previousParam);
        base_set_log_handler(do_log, file);
    }
    ~ProgramLogHandler()
    {
        // After a set that gave up on a thread still inside the handler, the
        // file stays open for it.
        if (base_set_log_handler(previous, previousParam))
            fclose(file);
    }

private:
    FILE *file;
    log_handler_t previous = nullptr;
    void *previousParam = nullptr;
};

} // namespace

TEST_F(LogViewer, ShowsTheCurrentLogThenFollowsNewLinesInColour)
{
    Open();
    // Opening a viewer also makes it the global vynLogViewer.
    EXPECT_EQ(vynLogViewer.data(), viewer.data());
    // Only the first two blocks are compared, since lines logged after opening may follow them.
    QStringList loaded = Lines().mid(0, 2);
    EXPECT_EQ(loaded, QStringList({"09:00:00.000: first line", "09:00:00.001: second <i>line</i>"}));

    ProgramLogHandler handler;
    blog(LOG_ERROR, "viewer test error");
    blog(LOG_WARNING, "viewer test warning");
    blog(LOG_INFO, "viewer test <b>info</b>");

    auto endsWith = [this](const QString &suffix) {
        return [this, suffix] {
            for (const QString &line : Lines()) {
                if (line.endsWith(suffix))
                    return true;
            }
            return false;
        };
    };
    // Logged lines arrive asynchronously, so the test waits for the info line, which was logged
    // last.
    ASSERT_TRUE(WaitUntil(endsWith("viewer test <b>info</b>")));

    QString error, warning, info;
    for (const QString &line : Lines()) {
        if (line.endsWith("viewer test error"))
            error = line;
        else if (line.endsWith("viewer test warning"))
            warning = line;
        else if (line.endsWith("viewer test <b>info</b>"))
            info = line;
    }
    EXPECT_EQ(ColourOf(error), QColor("#c00000"));
    EXPECT_EQ(ColourOf(warning), QColor("#c08000"));
    // Info has no fixed colour to check; it only has to differ from the error and warning colours.
    EXPECT_NE(ColourOf(info), QColor("#c00000"));
    EXPECT_NE(ColourOf(info), QColor("#c08000"));
}

TEST_F(LogViewer, MarkupInALineIsShownLiterally)
{
    Open();
    viewer->AddLine(LOG_INFO, "<b>not bold</b> &amp;");
    // The line just added sits in the block before the last one, since an empty block follows it.
    QTextBlock block = TextArea()->document()->lastBlock().previous();
    EXPECT_EQ(block.text(), "<b>not bold</b> &amp;");
    // A first fragment that is not bold shows the <b> tags were not rendered.
    EXPECT_NE(block.begin().fragment().charFormat().fontWeight(), QFont::Bold);
}

TEST_F(LogViewer, FollowsTheEndOnlyWhenScrolledThere)
{
    Open();
    // A short visible window makes 200 lines overflow, which gives the scroll bar a range.
    viewer->resize(600, 200);
    viewer->show();
    for (int i = 0; i < 200; i++)
        viewer->AddLine(LOG_INFO, QString("filler %1").arg(i));
    QScrollBar *bar = TextArea()->verticalScrollBar();
    // A range above 20 keeps both offsets below, 11 and 5 steps, inside it.
    ASSERT_GT(bar->maximum(), 20);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Eleven steps above the end counts as scrolled away, so adding a line must leave the value
    // unchanged.
    bar->setValue(bar->maximum() - 11);
    int held = bar->value();
    viewer->AddLine(LOG_INFO, "while scrolled up");
    EXPECT_EQ(bar->value(), held);

    // Five steps from the end still counts as at the end, so the view jumps to the new maximum.
    bar->setValue(bar->maximum() - 5);
    viewer->AddLine(LOG_INFO, "near the end");
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LogViewer, ClearEmptiesTheViewAndLinesStillArrive)
{
    Open();
    viewer->findChild<QPushButton *>("clearButton")->click();
    EXPECT_TRUE(TextArea()->toPlainText().isEmpty());
    viewer->AddLine(LOG_WARNING, "after clear");
    EXPECT_EQ(Lines().first(), "after clear");
}

TEST_F(LogViewer, StartupChoiceAndGeometryAreKept)
{
    config_t *config = App()->GlobalConfigFile();
    // The check starts off false, so one click has to turn it true.
    config_set_bool(config, "LogViewer", "ShowLogStartup", false);

    Open();
    auto *check = viewer->findChild<QCheckBox *>("showStartup");
    EXPECT_FALSE(check->isChecked());
    check->click();
    // The click writes the choice to the config at once, before the window closes.
    EXPECT_TRUE(config_get_bool(config, "LogViewer", "ShowLogStartup"));

    viewer->show();
    viewer->setGeometry(40, 50, 640, 280);
    QSize size = viewer->size();
    viewer->findChild<QPushButton *>("closeButton")->click();
    // Closing deletes the window later; by the time the QPointer is null, the geometry has been
    // saved.
    ASSERT_TRUE(WaitUntil([this] { return viewer.isNull(); }));
    const char *saved = config_get_string(config, "LogViewer", "geometry");
    ASSERT_NE(saved, nullptr);
    EXPECT_STRNE(saved, "");

    Open();
    EXPECT_TRUE(viewer->findChild<QCheckBox *>("showStartup")->isChecked());
    // Only the size is compared after reopening, not the position.
    EXPECT_EQ(viewer->size(), size);
}
