// The main window builds its output handler from the profile's output mode.
#include "main-window/window_basic_main.hpp"

#include <QAction>

#include <util/config-file.h>
#include <util/profiler.hpp>

#include "outputs/advanced_output.hpp"
#include "outputs/simple_output.hpp"
#include "shell/controls_split_button.hpp"
#include "shell/vyn_app.hpp"

void VYNBasic::ResetOutputs()
{
    ProfileScope("VYNBasic::ResetOutputs");

    const char *mode = config_get_string(basicConfig, "Output", "Mode");
    bool advOut = mode && astrcmpi(mode, "Advanced") == 0;

    if (outputHandler && outputHandler->AnyOutputActive()) {
        outputHandler->Update();
        return;
    }

    outputHandler.reset();
    outputHandler.reset(advOut ? CreateAdvancedOutputHandler(this) : CreateSimpleOutputHandler(this));

    // The replay buffer's split button goes with the handler; a handler with
    // a replay buffer gets a new one right below the record row.
    delete replayBufferButton;
    if (outputHandler->replayBuffer) {
        replayBufferButton = new ControlsSplitButton(QTStr("Basic.Main.StartReplayBuffer"), "replayBufferButton",
                                                     &VYNBasic::ReplayBufferClicked);
        replayBufferButton->insert(2);
    }

    if (trayReplayBufferAction)
        trayReplayBufferAction->setEnabled(outputHandler->replayBuffer != nullptr);
}
