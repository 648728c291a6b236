// The main window's side of the recording output: the recording folder of
// the current output mode and the free-space check while recording.
#include "main-window/window_basic_main.hpp"

#include <cstring>

#include <util/config-file.h>

#include "outputs/window_basic_main_outputs.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{
constexpr uint64_t MinimumFreeSpace = 52428800;
}

const char *VYNBasic::GetCurrentOutputPath()
{
    config_t *profile = Config();
    if (!profile)
        return nullptr;

    const char *mode = config_get_string(profile, "Output", "Mode");
    if (!mode || strcmp(mode, "Advanced") != 0)
        return config_get_string(profile, "SimpleOutput", "FilePath");

    const char *type = config_get_string(profile, "AdvOut", "RecType");
    if (!type || strcmp(type, "FFmpeg") != 0)
        return config_get_string(profile, "AdvOut", "RecFilePath");
    return config_get_string(profile, "AdvOut", "FFFilePath");
}

bool VYNBasic::LowDiskSpace()
{
    const char *path = GetCurrentOutputPath();
    return path && os_get_free_disk_space(path) < MinimumFreeSpace;
}

void VYNBasic::DiskSpaceMessage()
{
    blog(LOG_ERROR, "Recording stopped because of low disk space");
    VYNMessageBox::critical(this, QTStr("Output.RecordNoSpace.Title"), QTStr("Output.RecordNoSpace.Msg"));
}

void VYNBasic::CheckDiskSpaceRemaining()
{
    if (!LowDiskSpace())
        return;

    if (outputHandler) {
        if (outputHandler->RecordingActive())
            outputHandler->StopRecording(false);
        if (outputHandler->replayBuffer && outputHandler->ReplayBufferActive())
            outputHandler->StopReplayBuffer(false);
    }
    diskFullTimer->stop();

    DiskSpaceMessage();
}
