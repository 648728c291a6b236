// The preview's frame drawn on a thread of its own while the GUI thread
// places the canvas, turns the guides on and off and locks the preview. The
// test runs in a ThreadSanitizer build of the program: a value the frame
// reads without the GUI thread's write being made safe for it fails the run.

#include "../preview_fixture.hpp"

#include <atomic>
#include <thread>

#include "testing/tsan_defaults.hpp"

TEST_F(PreviewTest, FramesDrawnWhileTheGuiThreadPlacesTheCanvasReadItSafely)
{
    window->InitPrimitives();
    vyn_sceneitem_t *item = AddRect("Blue", 100, 50, 100, 80);
    vyn_sceneitem_select(item, true);
    config_t *global = App()->GlobalConfigFile();

    // The frame as the graphics thread draws it, inside the graphics context.
    std::atomic<bool> placing = true;
    std::atomic<int> frames = 0;
    std::thread graphics([&] {
        while (placing.load() || frames.load() < 20) {
            vyn_enter_graphics();
            VYNBasic::RenderMain(window.get(), 0, 0);
            vyn_leave_graphics();
            frames++;
        }
    });

    for (int i = 0; i < 200; i++) {
        Preview()->resize(400 + (i % 5) * 100, 300 + (i % 3) * 50);
        window->ResizePreview(baseCX, baseCY);
        config_set_bool(global, "BasicWindow", "ShowSafeAreas", i % 2 == 0);
        window->UpdatePreviewSafeAreas();
        config_set_bool(global, "BasicWindow", "SpacingHelpersEnabled", i % 3 == 0);
        window->UpdatePreviewSpacingHelpers();
        Preview()->ToggleLocked();
    }
    placing = false;
    graphics.join();

    EXPECT_GE(frames.load(), 20);
    // The last placement: a 1920 x 1080 canvas fitted into 800 x 350 pixels
    // less the edges, 586 x 330 and centred.
    EXPECT_FLOAT_EQ(CanvasScale(), 330.0f / 1080.0f);
    EXPECT_EQ(OffsetX(), 107);
    EXPECT_EQ(OffsetY(), 10);
}
