// The main window's screenshot commands: one screenshot at a time, of the
// program output, the edited scene, the program scene or a source.
#include "main-window/window_basic_main.hpp"

#include "canvas/screenshot_obj.hpp"

void VYNBasic::Screenshot(VYNSource source)
{
    if (screenshotData) {
        blog(LOG_WARNING, "Cannot take new screenshot, screenshot currently in progress");
        return;
    }

    screenshotData = new ScreenshotObj(source);
}

void VYNBasic::ScreenshotSelectedSource()
{
    VYNSource source = SelectedSource();
    if (!source) {
        blog(LOG_INFO, "Could not take a source screenshot: no source selected");
        return;
    }
    Screenshot(source);
}

void VYNBasic::ScreenshotProgram()
{
    Screenshot(GetProgramSource());
}

void VYNBasic::ScreenshotScene()
{
    Screenshot(GetCurrentSceneSource());
}
