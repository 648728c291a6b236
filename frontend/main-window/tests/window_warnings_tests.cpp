// Every window of the program builds and shows without a message from Qt at
// warning level or above. A form's connection by name warns about every slot
// named like one of its connections that it cannot make, so a slot connected
// by hand under such a name is reported here, as is a layout given twice or
// a widget put where it cannot go.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <util/config-file.h>

#include "autoconfig/window_autoconfig.hpp"
#include "importers/window_importer.hpp"
#include "main-window/window_basic_main.hpp"
#include "main-window/window_extra_browsers.hpp"
#include "main-window/window_missing_files.hpp"
#include "mixer/window_basic_adv_audio.hpp"
#include "modal_watcher.hpp"
#include "outputs/window_basic_stats.hpp"
#include "outputs/window_basic_vcam_config.hpp"
#include "outputs/window_remux.hpp"
#include "process_until.hpp"
#include "properties/window_basic_filters.hpp"
#include "properties/window_basic_interaction.hpp"
#include "properties/window_basic_properties.hpp"
#include "properties/window_basic_transform.hpp"
#include "scene-editing/color_select.hpp"
#include "scene-editing/context_bar_controls.hpp"
#include "scene-editing/media_controls.hpp"
#include "scene-editing/window_basic_source_select.hpp"
#include "settings/window_basic_settings.hpp"
#include "shell/about_dialog.hpp"
#include "shell/crash_report.hpp"
#include "shell/log_upload_reply.hpp"
#include "shell/log_viewer.hpp"
#include "shell/platform.hpp"
#include "shell/vyn_app.hpp"
#include "shell/window_permissions.hpp"
#include "qt_warnings.hpp"
#include "x_server_run.hpp"

namespace
{

using vyn_test::QtWarnings;

// Creates a source of the given type and name and returns it in a VYNSource holder built from the
// raw pointer; the auto-release holder from creation is dropped when this function returns.
VYNSource CreateSource(const char *type, const char *name)
{
    VYNSourceAutoRelease source = vyn_source_create(type, name, nullptr, nullptr);
    return VYNSource(source.Get());
}

} // namespace

// Run by the test below in a process of its own on the X server, the
// program's windows as the user gets them.
TEST(WindowWarnings, DISABLED_EveryWindowOpensWithoutAQtWarning)
{
    // Collects Qt messages at warning level or above, each tagged with the phase named last;
    // "start-up" covers application initialisation.
    QtWarnings warnings("start-up");
    // Every message box that appears is answered with its No button, so a question at start-up or
    // shutdown cannot block the run.
    vyn_test::ModalWatcher watcher([](QMessageBox *box) { return box->button(QMessageBox::No); });

    // AppInit has to come before VYNInit, and the main window is used only once the event loop has
    // made it visible.
    App()->AppInit();
    ASSERT_TRUE(App()->VYNInit());
    QPointer<VYNBasic> main = qobject_cast<VYNBasic *>(App()->GetMainWindow());
    ASSERT_TRUE(main);
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return main->isVisible(); }));

    // Only the colour source is added to the current scene; the browser source serves the
    // interaction window and the browser toolbar.
    VYNSource color = CreateSource("color_source", "Colour");
    VYNSource page = CreateSource("browser_source", "Page");
    VYNScene scene = main->GetCurrentScene();
    ASSERT_TRUE(scene);
    vyn_scene_add(scene, color);

    // The remux window is given a recordings folder under HOME, which is created first so the
    // window has a real folder to open.
    std::string recordings = std::string(getenv("HOME")) + "/recordings";
    QDir().mkpath(QString::fromStdString(recordings));

    using Factory = std::function<QWidget *()>;
    // Each entry builds its window only when the loop reaches it, so there is one window at a time
    // and its warnings fall under its own name.
    const std::vector<std::pair<const char *, Factory>> windows = {
        {"settings", [&] { return new VYNBasicSettings(main); }},
        {"auto-configuration", [&] { return new AutoConfig(main); }},
        {"transform", [&] { return new VYNBasicTransform(main); }},
        {"properties", [&] { return new VYNBasicProperties(main, color); }},
        {"filters", [&] { return new VYNBasicFilters(main, color); }},
        {"interaction", [&] { return new VYNBasicInteraction(main, page); }},
        {"add source", [&] { return new VYNBasicSourceSelect(main, "color_source", main->UndoStack()); }},
        {"advanced audio", [&] { return new VYNBasicAdvAudio(main); }},
        {"virtual camera", [&] { return new VYNBasicVCamConfig(main); }},
        {"remux", [&] { return new VYNRemux(recordings.c_str(), main); }},
        {"statistics", [&] { return new VYNBasicStats(main); }},
        {"import", [&] { return new VYNImporter(main); }},
        {"missing files", [&] { return new VYNMissingFiles(vyn_missing_files_create(), main); }},
        {"custom browser docks", [&] { return new VYNExtraBrowsers(main); }},
        {"about", [&] { return new VYNAbout(main); }},
        {"log viewer", [&] { return new VYNLogViewer(main); }},
        {"log reply", [&] { return new VYNLogReply(main, "https://logs.example/1", false); }},
        {"crash report", [&] { return new VYNCrashReport(main, "crash text"); }},
        {"permissions",
         [&] {
             // The permissions window is given four permission states: denied, authorised, not
             // determined and denied.
             return new VYNPermissions(main, kPermissionDenied, kPermissionAuthorized, kPermissionNotDetermined,
                                       kPermissionDenied);
         }},
        {"colour tags", [&] { return new ColorSelect(); }},
        {"media controls", [&] { return new MediaControls(); }},
        {"browser toolbar", [&] { return new BrowserToolbar(nullptr, page); }},
        {"colour toolbar", [&] { return new ColorSourceToolbar(nullptr, color); }},
        {"image toolbar", [&] { return new ImageSourceToolbar(nullptr, CreateSource("image_source", "Image")); }},
        {"text toolbar", [&] { return new TextSourceToolbar(nullptr, CreateSource("text_ft2_source", "Text")); }},
        {"game toolbar", [&] { return new GameCaptureToolbar(nullptr, CreateSource("game_capture", "Game")); }},
        {"device toolbar", [&] { return new DeviceCaptureToolbar(nullptr, CreateSource("dshow_input", "Camera")); }},
        {"display toolbar",
         [&] {
             // The display, window and audio capture toolbars each need Init called after
             // construction to fill in their controls.
             auto *toolbar = new DisplayCaptureToolbar(nullptr, CreateSource("display_capture", "Display"));
             toolbar->Init();
             return toolbar;
         }},
        {"window toolbar",
         [&] {
             auto *toolbar = new WindowCaptureToolbar(nullptr, CreateSource("window_capture", "Window"));
             toolbar->Init();
             return toolbar;
         }},
        {"audio toolbar",
         [&] {
             auto *toolbar = new AudioCaptureToolbar(nullptr, CreateSource("coreaudio_input_capture", "Mic"));
             toolbar->Init();
             return toolbar;
         }},
    };

    // Opening(name) tags the messages that follow with this window. Events are processed after
    // showing and again after deleting, so warnings from deferred work and from destruction are
    // counted against the right window.
    for (const auto &[name, make] : windows) {
        SCOPED_TRACE(name);
        warnings.Opening(name);
        QPointer<QWidget> window = make();
        ASSERT_TRUE(window);
        window->show();
        EXPECT_TRUE(vyn_test::ProcessUntil([&] { return window->isVisible(); }));
        QCoreApplication::processEvents();
        // Through the QPointer, a window that has already destroyed itself is null here, and
        // deleting null does nothing.
        delete window;
        QCoreApplication::processEvents();
    }

    // Closing the main window counts as the "shutdown" phase; the test waits up to 30000 ms for it
    // to be destroyed.
    warnings.Opening("shutdown");
    main->close();
    EXPECT_TRUE(vyn_test::ProcessUntil([&] { return main.isNull(); }, 30000));
    // On failure, prints every collected message, one per line.
    EXPECT_TRUE(warnings.Messages().isEmpty()) << warnings.Messages().join('\n').toStdString();
}

TEST(WindowWarnings, EveryWindowOpensWithoutAQtWarning)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";

    // A desktop session's folder for the user's runtime files.
    QString runtime = QDir::tempPath() + "/vyn-window-warnings-" + QString::number(QCoreApplication::applicationPid());
    // A runtime folder of the test's own is made per process id and restricted to its owner, then
    // handed to the child as XDG_RUNTIME_DIR.
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env;
    env.insert("XDG_RUNTIME_DIR", runtime);
    // Runs the disabled test by its full name in a child process on the X server; the folder is
    // removed after the child returns.
    vyn_test::RunOnXServer("WindowWarnings.DISABLED_EveryWindowOpensWithoutAQtWarning", 1, env);
    QDir(runtime).removeRecursively();
}
