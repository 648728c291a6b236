#include "outputs/window_basic_main_outputs.hpp"

bool BasicOutputHandler::StartVirtualCam()
{
    if (!virtualCam)
        return false;
    return vyn_output_start(virtualCam);
}

void BasicOutputHandler::StopVirtualCam()
{
    if (virtualCam)
        vyn_output_stop(virtualCam);
}

bool BasicOutputHandler::VirtualCamActive() const
{
    return virtualCam && vyn_output_active(virtualCam);
}
