// The main window builds its output handler from the profile's output mode;
// a build that fails, at start-up or later, leaves the outputs off and says
// so.
#include "main-window/window_basic_main.hpp"

#include <QAction>

#include <exception>
#include <string>

#include <util/config-file.h>
#include <util/profiler.hpp>

#include "outputs/advanced_output.hpp"
#include "outputs/simple_output.hpp"
#include "shell/controls_split_button.hpp"
#include "shell/output_file_names.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

void VYNBasic::ResetOutputs()
{
    ProfileScope("VYNBasic::ResetOutputs");

    bool advOut = AdvancedOutputMode(basicConfig);

    if (outputHandler && outputHandler->AnyOutputActive()) {
        outputHandler->Update();
        return;
    }

    // The replay buffer's split button and tray entry go with the handler, so
    // that a handler that cannot be built leaves none behind.
    outputHandler.reset();
    delete replayBufferButton;
    if (trayReplayBufferAction)
        trayReplayBufferAction->setEnabled(false);

    outputHandler.reset(advOut ? CreateAdvancedOutputHandler(this) : CreateSimpleOutputHandler(this));

    // A handler with a replay buffer gets a new button right below the record
    // row.
    if (outputHandler->replayBuffer) {
        replayBufferButton = new ControlsSplitButton(QTStr("Basic.Main.StartReplayBuffer"), "replayBufferButton",
                                                     &VYNBasic::ReplayBufferClicked);
        replayBufferButton->insert(2);
    }

    if (trayReplayBufferAction)
        trayReplayBufferAction->setEnabled(outputHandler->replayBuffer != nullptr);
}

bool VYNBasic::BuildOutputs()
{
    try {
        ResetOutputs();
        outputsFailure.clear();
        return true;
    } catch (const char *error) {
        outputsFailure = error;
    } catch (const std::exception &error) {
        outputsFailure = error.what();
    }
    blog(LOG_ERROR, "Failed to build the outputs: %s", outputsFailure.c_str());
    return false;
}

void VYNBasic::RebuildOutputs()
{
    if (!BuildOutputs())
        ReportOutputsFailure();
}

// The program goes on without a handler: every output request finds none and
// does nothing until a later rebuild succeeds.
void VYNBasic::ReportOutputsFailure()
{
    QString text = QTStr("Output.BuildFailed.Text").arg(QString::fromStdString(outputsFailure));
    if (isVisible())
        VYNMessageBox::critical(this, QTStr("Output.BuildFailed.Title"), text);
    else
        SysTrayNotify(text, QSystemTrayIcon::Warning);
}

bool VYNBasic::ExplainOutputsOff()
{
    if (outputHandler)
        return false;
    ReportOutputsFailure();
    return true;
}

// Start options, hotkeys and plug-ins reach the start requests without a
// click: the log says why nothing started.
bool VYNBasic::OutputsBuiltFor(const char *request) const
{
    if (outputHandler)
        return true;
    blog(LOG_WARNING, "Not starting %s: the outputs could not be built (%s)", request, outputsFailure.c_str());
    return false;
}
