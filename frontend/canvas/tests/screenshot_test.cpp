// Screenshots: a real PNG of the program output or of one source, written
// into the recording folder, one at a time.

#include "projector_fixture.hpp"
#include "scene-editing/source_tree.hpp"

#include <cstring>

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QStatusBar>
#include <QListWidget>
#include <QTemporaryDir>

#include <log_capture.hpp>
#include <util/platform-testing.h>
#include <vyn-frontend-api.h>
#include "frame_wait.hpp"

using vyn_test::LogCapture;
using vyn_test::ProjectorFixture;

// Each test writes into a fresh temporary folder with one subfolder per output mode, so the PNG
// count in a subfolder shows which mode's path a screenshot used.
class ScreenshotTest : public ProjectorFixture
{
protected:
    void SetUp() override
    {
        ProjectorFixture::SetUp();
        // All subfolders below are created inside folder, so an invalid temporary directory would
        // leave every path unusable.
        ASSERT_TRUE(folder.isValid());
        config = main->Config();
        // Simple mode is the default here, so pictures land in "simple" unless a test changes
        // Mode.
        config_set_string(config, "Output", "Mode", "Simple");
        config_set_string(config, "SimpleOutput", "FilePath", SubFolder("simple").c_str());
        config_set_string(config, "AdvOut", "RecFilePath", SubFolder("standard").c_str());
        config_set_string(config, "AdvOut", "FFFilePath", SubFolder("custom").c_str());
        // With the clock fixed, this format yields names such as "Screenshot 2024-03-05
        // 06-07-08.png", which the tests below build their paths from.
        config_set_string(config, "Output", "FilenameFormatting", "%CCYY-%MM-%DD %hh-%mm-%ss");
        // With overwriting off, a second picture in the same second gets a distinct name, such as
        // the "_2" suffix expected below.
        config_set_bool(config, "Output", "OverwriteIfExists", false);
    }

    // Creates the subfolder and returns its path for the config. The mkpath result is not checked.
    std::string SubFolder(const char *name)
    {
        QDir(folder.path()).mkpath(name);
        return (folder.path() + "/" + name).toStdString();
    }

    // Lists only regular files ending in .png, sorted by name, so a folder named like a picture is
    // not counted.
    QStringList Pictures(const char *sub) const
    {
        return QDir(folder.path() + "/" + sub).entryList({"*.png"}, QDir::Files, QDir::Name);
    }

    void TearDown() override
    {
        // The fixed clock is cleared before the fixture tears down, so later tests see real time.
        os_testing_set_local_time(nullptr);
        ProjectorFixture::TearDown();
    }

    // Every file name of this test is made at 2024-03-05 06:07:08.
    static void FixTheClock()
    {
        struct tm fixed = {};
        // struct tm counts years from 1900 and months from 0, so 124 and 2 give 2024 and March.
        fixed.tm_year = 124;
        fixed.tm_mon = 2;
        fixed.tm_mday = 5;
        fixed.tm_hour = 6;
        fixed.tm_min = 7;
        fixed.tm_sec = 8;
        os_testing_set_local_time(&fixed);
    }

    // Runs frames and the GUI thread until the screenshot has told the user
    // where it went or that it could not write there (its last act), or the
    // log says it gave up.
    bool RunUntilDone(LogCapture &log)
    {
        // Waits twenty seconds in all. A failed frame pump returns false at once.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (!vyn_video_pump_frames(1, vyn_test::kFrameWaitMs))
                return false;
            QCoreApplication::processEvents();
            // Deferred deletions are flushed each round, so objects the screenshot schedules for
            // deletion are gone before the next check.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QString message = main->statusBar()->currentMessage();
            // Only the first ten characters of each translated text are matched, so the path
            // substituted into the message need not be known. A message left over from an earlier
            // screenshot would match too, which is why callers clear the status bar first.
            if (message.startsWith(QTStr("Basic.StatusBar.ScreenshotSavedTo").left(10)) ||
                message.startsWith(QTStr("Basic.StatusBar.ScreenshotFailed").left(10)) ||
                log.Contains("Cannot screenshot, invalid target size", LOG_WARNING))
                return true;
        }
        return false;
    }

    // QTemporaryDir removes the folder and its pictures when the fixture is destroyed.
    QTemporaryDir folder;
    config_t *config = nullptr;
};

TEST_F(ScreenshotTest, ProgramPictureIsAnOpaquePngOfTheCanvas)
{
    // Half-transparent red on program: the file holds it without alpha.
    VYNSource program = MakeColour("Program", CanvasCX, CanvasCY, 0x80FF0000);
    vyn_set_output_source(0, program);
    // Two frames are pumped so the program output carries the colour before the capture starts.
    ASSERT_TRUE(vyn_video_pump_frames(2, vyn_test::kFrameWaitMs));

    LogCapture log;
    main->Screenshot();
    ASSERT_TRUE(RunUntilDone(log));

    QStringList pictures = Pictures("simple");
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_TRUE(pictures[0].startsWith("Screenshot ")) << pictures[0].toStdString();
    QString path = folder.path() + "/simple/" + pictures[0];
    EXPECT_TRUE(log.Contains("Saved screenshot to '" + path.toStdString() + "'", LOG_INFO));
    EXPECT_EQ(main->statusBar()->currentMessage(), QTStr("Basic.StatusBar.ScreenshotSavedTo").arg(path));
    // A successful capture logs no warning at all.
    for (const auto &[level, line] : log.Lines())
        EXPECT_NE(level, LOG_WARNING) << line;

    QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(CanvasCX, CanvasCY));
    EXPECT_FALSE(image.hasAlphaChannel());
    // The centre pixel is fully opaque and holds only red. The half-transparent colour is stored
    // flattened, with red above 100 instead of at full strength.
    QColor centre = image.pixelColor(CanvasCX / 2, CanvasCY / 2);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_GT(centre.red(), 100);
    EXPECT_EQ(centre.green(), 0);
    EXPECT_EQ(centre.blue(), 0);

    // The next one in the same second gets a name of its own.
    main->Screenshot();
    // Clearing the first picture's message keeps RunUntilDone from returning on it before the
    // second picture is finished.
    main->statusBar()->clearMessage();
    ASSERT_TRUE(RunUntilDone(log));
    EXPECT_EQ(Pictures("simple").size(), 2);

    vyn_set_output_source(0, nullptr);
}

TEST_F(ScreenshotTest, NamesWithoutSpacesKeepTheirFormAndTheirUniqueNumber)
{
    FixTheClock();
    // Without spaces, both the base name and the second picture's "_2" suffix use underscores. The
    // fixed clock puts both pictures in the same second.
    config_set_bool(config, "SimpleOutput", "FileNameWithoutSpace", true);
    VYNSource program = MakeColour("Program", CanvasCX, CanvasCY, 0xFF0000FF);
    vyn_set_output_source(0, program);

    for (int i = 0; i < 2; i++) {
        LogCapture log;
        main->statusBar()->clearMessage();
        main->Screenshot();
        ASSERT_TRUE(RunUntilDone(log));
    }
    EXPECT_EQ(Pictures("simple"),
              (QStringList{"Screenshot_2024-03-05_06-07-08.png", "Screenshot_2024-03-05_06-07-08_2.png"}));
    vyn_set_output_source(0, nullptr);
}

TEST_F(ScreenshotTest, AFileThatCannotBeWrittenIsReportedAsAFailure)
{
    // The picture's file name is taken by a folder.
    FixTheClock();
    // Overwriting is allowed, so the name is used as it is instead of being made unique, and the
    // write hits the folder.
    config_set_bool(config, "Output", "OverwriteIfExists", true);
    QString path = folder.path() + "/simple/Screenshot 2024-03-05 06-07-08.png";
    ASSERT_TRUE(QDir().mkpath(path));
    VYNSource program = MakeColour("Program", CanvasCX, CanvasCY, 0xFF0000FF);
    vyn_set_output_source(0, program);

    LogCapture log;
    main->Screenshot();
    ASSERT_TRUE(RunUntilDone(log));
    // The failure is reported in the status bar with the path and logged as a warning, and no
    // success line is logged.
    EXPECT_EQ(main->statusBar()->currentMessage(), QTStr("Basic.StatusBar.ScreenshotFailed").arg(path));
    EXPECT_TRUE(log.Contains("Failed to save screenshot to '" + path.toStdString() + "'", LOG_WARNING));
    EXPECT_FALSE(log.Contains("Saved screenshot to '" + path.toStdString() + "'", LOG_INFO));
    vyn_set_output_source(0, nullptr);
}

TEST_F(ScreenshotTest, SourcePictureIsTakenAtTheSourceSize)
{
    VYNSource small = MakeColour("Small", 50, 30, 0xFF0000FF);

    LogCapture log;
    // Called through the meta-object system with a VYNSource argument, which picks the overload
    // that takes a source. No program output is set for this test.
    QMetaObject::invokeMethod(main, "Screenshot", Q_ARG(VYNSource, small));
    ASSERT_TRUE(RunUntilDone(log));

    QStringList pictures = Pictures("simple");
    ASSERT_EQ(pictures.size(), 1);
    QImage image(folder.path() + "/simple/" + pictures[0]);
    EXPECT_EQ(image.size(), QSize(50, 30));
    // Both the centre and the corner are blue, so the picture is the source alone at 50 x 30, with
    // no border.
    EXPECT_EQ(image.pixelColor(25, 15), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 255));
}

TEST_F(ScreenshotTest, OneAtATime)
{
    VYNSource program = MakeColour("Program", CanvasCX, CanvasCY, 0xFF00FF00);
    vyn_set_output_source(0, program);

    LogCapture log;
    main->Screenshot();
    // The second call comes while the first is still running. It is refused with exactly one
    // warning, leaving one picture.
    main->Screenshot();
    ASSERT_TRUE(RunUntilDone(log));

    int refusals = 0;
    for (const auto &[level, line] : log.Lines())
        refusals += level == LOG_WARNING && line == "Cannot take new screenshot, screenshot currently in progress";
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(Pictures("simple").size(), 1);

    // Once it is done the next one may start.
    LogCapture next;
    main->statusBar()->clearMessage();
    main->Screenshot();
    ASSERT_TRUE(RunUntilDone(next));
    EXPECT_EQ(Pictures("simple").size(), 2);

    vyn_set_output_source(0, nullptr);
}

TEST_F(ScreenshotTest, NothingToCaptureWritesNothing)
{
    // A 0 x 0 source has no size to capture. RunUntilDone ends on the invalid-size warning, and
    // neither a file nor a status message appears.
    VYNSource empty = MakeColour("Empty", 0, 0, 0xFF0000FF);

    LogCapture log;
    main->Screenshot(empty);
    ASSERT_TRUE(RunUntilDone(log));
    // One more flush of deferred deletions before checking that nothing was left behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Pictures("simple").isEmpty());
    EXPECT_TRUE(main->statusBar()->currentMessage().isEmpty());

    // No source selected: said so, nothing started.
    main->ScreenshotSelectedSource();
    EXPECT_TRUE(log.Contains("Could not take a source screenshot: no source selected", LOG_INFO));

    // The failed one does not block the next.
    LogCapture next;
    VYNSource program = MakeColour("Program", CanvasCX, CanvasCY, 0xFF00FF00);
    vyn_set_output_source(0, program);
    main->Screenshot();
    ASSERT_TRUE(RunUntilDone(next));
    // No refusal warning appears, so the failed capture did not leave a screenshot marked as in
    // progress.
    EXPECT_FALSE(next.Contains("Cannot take new screenshot, screenshot currently in progress", LOG_WARNING));
    EXPECT_EQ(Pictures("simple").size(), 1);
    vyn_set_output_source(0, nullptr);
}

TEST_F(ScreenshotTest, FolderFollowsTheOutputMode)
{
    struct Case {
        const char *mode;
        const char *recType;
        const char *folder;
    } cases[] = {
        {"Simple", "Standard", "simple"},
        {"Advanced", "Standard", "standard"},
        {"Advanced", "FFmpeg", "custom"},
    };
    VYNSource program = MakeColour("Program", CanvasCX, CanvasCY, 0xFF00FF00);
    vyn_set_output_source(0, program);

    // Simple mode ignores RecType. Advanced mode uses RecFilePath for Standard and FFFilePath for
    // FFmpeg, so each case fills a different subfolder with exactly one picture.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        config_set_string(config, "Output", "Mode", c.mode);
        config_set_string(config, "AdvOut", "RecType", c.recType);
        LogCapture log;
        main->statusBar()->clearMessage();
        main->Screenshot();
        ASSERT_TRUE(RunUntilDone(log));
        EXPECT_EQ(Pictures(c.folder).size(), 1);
    }
    vyn_set_output_source(0, nullptr);
}

TEST_F(ScreenshotTest, SelectedSourceIsTheTopmostSelectedItem)
{
    VYNSceneAutoRelease scene = vyn_scene_create("Stage");
    VYNSource bottom = MakeColour("Bottom", 20, 10, 0xFFFF0000);
    VYNSource top = MakeColour("Top", 40, 20, 0xFF00FF00);
    vyn_sceneitem_t *bottomItem = vyn_scene_add(scene, bottom);
    vyn_sceneitem_t *topItem = vyn_scene_add(scene, top);
    vyn_sceneitem_select(bottomItem, true);
    // Both items are selected. Top, added last, is the topmost, so the picture takes its 40 x 20
    // size.
    vyn_sceneitem_select(topItem, true);

    auto *item = new QListWidgetItem("Stage");
    item->setData(Qt::UserRole, QVariant::fromValue(VYNScene(scene.Get())));
    // addItem gives the list ownership of the new item.
    main->ui->scenes->addItem(item);
    main->ui->scenes->setCurrentItem(item);
    // The source list shows the scene as the preview-scene event makes it.
    main->ui->sources->GetStm()->SceneChanged();

    LogCapture log;
    main->ScreenshotSelectedSource();
    ASSERT_TRUE(RunUntilDone(log));
    QStringList pictures = Pictures("simple");
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(QImage(folder.path() + "/simple/" + pictures[0]).size(), QSize(40, 20));
}

namespace
{
vyn_hotkey_id HotkeyId(const char *name)
{
    struct Find {
        const char *name;
        vyn_hotkey_id id = VYN_INVALID_HOTKEY_ID;
    } find{name};
    // Returns VYN_INVALID_HOTKEY_ID when no key has the name, which the caller asserts against.
    vyn_enum_hotkeys(
        [](void *data, vyn_hotkey_id id, vyn_hotkey_t *key) {
            auto *f = static_cast<Find *>(data);
            if (strcmp(vyn_hotkey_get_name(key), f->name) == 0)
                f->id = id;
            return true;
        },
        &find);
    return find.id;
}
} // namespace

TEST_F(ScreenshotTest, HotkeysAndPluginCallsTakeScreenshots)
{
    VYNSource program = MakeColour("Program", CanvasCX, CanvasCY, 0xFF00FF00);
    vyn_set_output_source(0, program);
    // Hotkeys are registered here so the two named below can be found.
    main->InitHotkeys();
    main->CreateHotkeys();

    // The output hotkey acts on the press only.
    vyn_hotkey_id output = HotkeyId("VYNBasic.Screenshot");
    ASSERT_NE(output, VYN_INVALID_HOTKEY_ID);
    LogCapture log;
    // A release alone takes nothing. The press after it produces the single picture counted below.
    vyn_hotkey_trigger_routed_callback(output, false);
    QCoreApplication::processEvents();
    vyn_hotkey_trigger_routed_callback(output, true);
    ASSERT_TRUE(RunUntilDone(log));
    EXPECT_EQ(Pictures("simple").size(), 1);

    // The selected-source hotkey with nothing selected says so.
    vyn_hotkey_id selected = HotkeyId("VYNBasic.SelectedSourceScreenshot");
    ASSERT_NE(selected, VYN_INVALID_HOTKEY_ID);
    vyn_hotkey_trigger_routed_callback(selected, true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.Contains("Could not take a source screenshot: no source selected", LOG_INFO));

    // A plug-in asks for the output and for one source.
    LogCapture fromPlugin;
    main->statusBar()->clearMessage();
    vyn_frontend_take_screenshot();
    ASSERT_TRUE(RunUntilDone(fromPlugin));
    EXPECT_EQ(Pictures("simple").size(), 2);

    VYNSource small = MakeColour("Small", 30, 20, 0xFF0000FF);
    LogCapture fromPluginSource;
    main->statusBar()->clearMessage();
    vyn_frontend_take_source_screenshot(small);
    ASSERT_TRUE(RunUntilDone(fromPluginSource));
    QStringList pictures = Pictures("simple");
    ASSERT_EQ(pictures.size(), 3);
    int smallOnes = 0;
    // Exactly one of the three pictures has the small source's 30 x 20 size: the one the plug-in
    // asked for.
    for (const QString &picture : pictures)
        smallOnes += QImage(folder.path() + "/simple/" + picture).size() == QSize(30, 20);
    EXPECT_EQ(smallOnes, 1);

    // Routing is reset and the hotkeys cleared, so later tests start without them.
    vyn_hotkey_set_callback_routing_func(nullptr, nullptr);
    main->ClearHotkeys();
    vyn_set_output_source(0, nullptr);
}

TEST_F(ScreenshotTest, SceneAndProgramScenePictures)
{
    VYNSceneAutoRelease edited = vyn_scene_create("Edited");
    VYNSceneAutoRelease onProgram = vyn_scene_create("On program");
    VYNSource blue = MakeColour("Blue", 40, 20, 0xFF0000FF);
    VYNSource green = MakeColour("Green", 40, 20, 0xFF00FF00);
    vyn_scene_add(edited, blue);
    vyn_scene_add(onProgram, green);

    auto *item = new QListWidgetItem("Edited");
    item->setData(Qt::UserRole, QVariant::fromValue(VYNScene(edited.Get())));
    main->ui->scenes->addItem(item);
    main->ui->scenes->setCurrentItem(item);
    // The edited scene is the current list item, while the program scene is set separately, so the
    // two slots can be told apart by colour.
    main->programScene = VYNGetWeakRef(vyn_scene_get_source(onProgram));

    // A scene is taken at the canvas size with its items where they are.
    struct Case {
        const char *slot;
        QColor colour;
    } cases[] = {{"ScreenshotScene", QColor(0, 0, 255)}, {"ScreenshotProgram", QColor(0, 255, 0)}};
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].slot);
        LogCapture log;
        main->statusBar()->clearMessage();
        ASSERT_TRUE(QMetaObject::invokeMethod(main, cases[i].slot));
        ASSERT_TRUE(RunUntilDone(log));
        QStringList pictures = Pictures("simple");
        ASSERT_EQ(pictures.size(), int(i + 1));
        QString saved;
        for (const auto &[level, line] : log.Lines()) {
            // Strips the 21-character prefix "Saved screenshot to '" and the closing quote,
            // leaving the path. The last such line in the log wins.
            if (line.rfind("Saved screenshot to '", 0) == 0)
                saved = QString::fromStdString(line.substr(21, line.size() - 22));
        }
        ASSERT_FALSE(saved.isEmpty());
        QImage image(saved);
        EXPECT_EQ(image.size(), QSize(CanvasCX, CanvasCY));
        // (5, 5) lies inside the 40 x 20 source at the canvas origin. (100, 80) lies outside it,
        // where the canvas is black.
        EXPECT_EQ(image.pixelColor(5, 5), cases[i].colour);
        EXPECT_EQ(image.pixelColor(100, 80), QColor(0, 0, 0));
    }
}
