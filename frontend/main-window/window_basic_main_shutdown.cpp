// Closing the main window ends the program: everything that belongs to the
// user is saved, plug-ins hear that the program goes away, and all scene
// data is released before the application quits.

#include "main-window/window_basic_main.hpp"
#include "main-window/window_extra_browsers.hpp"

#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>

#include <memory>

#include <util/config-file.h>

#include "autoconfig/auth_base.hpp"
#include "shell/command_line.hpp"
#include "shell/qt_wrappers.hpp"
#include "main-window/vyn_studio_api.hpp"
#include "outputs/window_remux.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_main.h"

namespace
{
// While a nested event loop runs, the close is tried again after this long.
constexpr int CloseRetryMs = 1000;
} // namespace

void VYNBasic::closeEvent(QCloseEvent *event)
{
    // The shutdown has run; a request that comes later finds nothing to do.
    if (closing) {
        event->ignore();
        return;
    }

    // The window closes from the application's own loop only: a menu, a
    // dialog or a blocking call run with a loop of their own return into
    // code that still uses the window, its children and the scenes. One
    // retry at a time, however many requests come meanwhile.
    if (NestedEventLoopRunning()) {
        if (!closeRetryPending) {
            closeRetryPending = true;
            QTimer::singleShot(CloseRetryMs, this, [this] {
                closeRetryPending = false;
                close();
            });
        }
        event->ignore();
        return;
    }

    if (isVisible())
        config_set_string(App()->GlobalConfigFile(), "BasicWindow", "geometry", saveGeometry().toBase64().constData());

    // A request to end the program is not asked about; one that comes while
    // the question is open answers it Yes.
    if (!ProgramEndRequested() && config_get_bool(App()->GlobalConfigFile(), "General", "ConfirmOnExit") && Active()) {
        SetShowing(true);
        blog(LOG_INFO, "Exit requested while outputs are active: asking whether to exit");
        std::unique_ptr<QMessageBox> question =
            VYNMessageBox::MakeQuestion(this, QTStr("ConfirmExit.Title"), QTStr("ConfirmExit.Text"));
        exitQuestion = question.get();
        auto button = static_cast<QMessageBox::StandardButton>(question->exec());
        exitQuestion = nullptr;
        if (button == QMessageBox::No && !ProgramEndRequested()) {
            blog(LOG_INFO, "Exit question answered No: the program goes on");
            event->ignore();
            restart = false;
            return;
        }
    }

    // A remux window with a job running asks whether to abort it.
    if (remuxWindow && !remuxWindow->close()) {
        event->ignore();
        restart = false;
        return;
    }

    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;

    blog(LOG_INFO, "==== Shutting down ==================================================");
    closing = true;

    if (whatsNewInfoThread)
        whatsNewInfoThread->wait();
    if (logUploadThread)
        logUploadThread->wait();

    QCoreApplication::sendPostedEvents();

    // Newest first, so nothing the engine raises while the scenes go reaches
    // the window.
    while (!signalHandlers.empty())
        signalHandlers.pop_back();

    Auth::Save();

    // The collection is written now, also while a plug-in holds saving back:
    // what it changed so far would be lost otherwise. Before the first
    // collection has loaded there is nothing to write.
    if (collectionLoaded) {
        projectChanged = false;
        // After a request to end the program nobody waits for the box; the
        // failure is in the log.
        if (!WriteCurrentCollection() && !ProgramEndRequested())
            VYNMessageBox::warning(this, QTStr("Basic.SaveFailed.Title"), QTStr("Basic.SaveFailed.Text"));
    }

    auth.reset();

    delete extraBrowsers;

    // The engine stops drawing into the window before it goes away.
    ui->preview->DestroyDisplay();
    if (programDisplay)
        programDisplay->DestroyDisplay();

    config_set_string(App()->GlobalConfigFile(), "BasicWindow", "DockState", saveState().toBase64().constData());

    if (cef)
        SaveExtraBrowserDocks();
    ClearExtraBrowserDocks();

    if (api)
        api->on_event(VYN_FE_SCRIPTING_SHUTDOWN);

    disableSaving++;

    ClearSceneData();

    if (api)
        api->on_event(VYN_FE_EXIT);

    QMetaObject::invokeMethod(App(), "quit", Qt::QueuedConnection);
}

void VYNBasic::WriteExitState()
{
    config_t *globalConfig = App()->GlobalConfigFile();
    config_set_int(globalConfig, "General", "LastVersion",
                   (int64_t(VYN_VERSION_MAJOR) << 24) | (VYN_VERSION_MINOR << 16) | VYN_VERSION_PATCH);
    config_set_bool(globalConfig, "BasicWindow", "PreviewEnabled", previewDisplayOn);
    config_set_bool(globalConfig, "BasicWindow", "AlwaysOnTop", ui->actionAlwaysOnTop->isChecked());
    config_set_bool(globalConfig, "BasicWindow", "SceneDuplicationMode", sceneDuplicationMode);
    config_set_bool(globalConfig, "BasicWindow", "SwapScenesMode", swapScenesMode);
    config_set_bool(globalConfig, "BasicWindow", "EditPropertiesMode", editPropertiesMode);
    config_set_bool(globalConfig, "BasicWindow", "PreviewProgramMode", IsPreviewProgramMode());
    config_set_bool(globalConfig, "BasicWindow", "DocksLocked", ui->lockDocks->isChecked());
    config_save_safe(globalConfig, "tmp", nullptr);
}
