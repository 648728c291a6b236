/* Sources drawn and ticked by the render loop, on the recording graphics
 * module. */

#include "engine_test_env.hpp"
#include "graphics-recorder/recorder_fixture.hpp"
#include "source_file_wait.hpp"
#include "thread_allocations.hpp"

#include <core/vyn-scene.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace engine_test;
namespace fs = std::filesystem;

namespace
{

class SourceRenderTest : public vyn_graphics_test::RecorderVideo
{
protected:
    long allocsBefore = 0;
    vyn_module_failure_info failures{};

    void SetUp() override
    {
        allocsBefore = bnum_allocs();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        RegisterTestTypes();
        vyn_load_all_modules2(&failures);
        RecorderVideo::SetUp();
    }

    void TearDown() override
    {
        // Clears channel 0 first, before the recorder and the engine are torn down, so no source a
        // test put on the output is still held by it at shutdown.
        vyn_set_output_source(0, nullptr);
        RecorderVideo::TearDown();
        // The failure info filled by module loading in SetUp is freed here, while the engine is
        // still up.
        vyn_module_failure_info_free(&failures);
        vyn_shutdown();
        // The count was taken before startup, so equal counts mean everything allocated during the
        // test, startup included, was freed by shutdown; any leak in a test fails here.
        EXPECT_EQ(bnum_allocs(), allocsBefore);
    }

    /* The draw calls of one frame showing `source` on the program channel,
     * without those the canvas makes of its own (the black behind). */
    std::vector<std::string> DrawsOf(vyn_source_t *source)
    {
        // The first frame runs with an empty channel, so its draws are only the canvas's own and
        // serve as the baseline.
        vyn_set_output_source(0, nullptr);
        // Cleared before each pump so Find returns only the lines of the frame just made.
        recorder->Clear();
        EXPECT_TRUE(Pump(1));
        std::vector<std::string> own = recorder->Find("device_draw");
        vyn_set_output_source(0, source);
        recorder->Clear();
        EXPECT_TRUE(Pump(1));
        std::vector<std::string> draws = recorder->Find("device_draw");
        // Each baseline line removes one matching draw, not all of them. If the canvas draws one
        // line and the source frame holds that same line twice, one copy stays and counts as the
        // source's.
        for (const std::string &line : own)
            if (auto it = std::find(draws.begin(), draws.end(), line); it != draws.end())
                draws.erase(it);
        return draws;
    }

    // Counts lines that contain the text anywhere; a line holding it twice still adds one, since
    // the comparison yields 0 or 1.
    static size_t CountWith(const std::vector<std::string> &lines, const std::string &text)
    {
        size_t n = 0;
        for (const std::string &line : lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
};

} // namespace

TEST_F(SourceRenderTest, ColourSourceDrawsItsSize)
{
    VYNDataAutoRelease settings = vyn_data_create_from_json(R"({"width": 320, "height": 200, "color": 4278190335})");
    VYNSourceAutoRelease color = vyn_source_create("color_source", "Red", settings, nullptr);
    // Exactly one draw of the configured 320x200 size at the origin; a second matching draw would
    // fail the equality.
    EXPECT_EQ(CountWith(DrawsOf(color), "size=320x200 at=0,0"), 1u);
}

TEST_F(SourceRenderTest, ImageSourceDecodesItsFileAndDrawsIt)
{
    // The process id in the name keeps concurrent runs from writing the same temporary file.
    fs::path file = fs::temp_directory_path() / ("vyn-image-" + std::to_string(getpid()) + ".ppm");
    {
        // The stream lives in its own scope, so it is closed and flushed before the source is
        // asked to read the file.
        std::ofstream out(file, std::ios::binary);
        // Binary PPM header: 3 wide, 2 tall, channel maximum 255. Six pixels of three bytes each
        // follow.
        out << "P6\n3 2\n255\n";
        // Each pixel is red 255, green i*40 (0, 40 … 200, which fits in a byte) and blue 0.
        for (int i = 0; i < 6; i++)
            out.put((char)255).put((char)(i * 40)).put((char)0);
    }
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "file", file.c_str());
    VYNSourceAutoRelease image = vyn_source_create("image_source", "Picture", settings, nullptr);
    // ASSERT, so the size checks below never run against a file the source has not finished with.
    ASSERT_TRUE(vyn_test::WaitForSourceFile(image));
    EXPECT_EQ(vyn_source_get_width(image), 3u);
    EXPECT_EQ(vyn_source_get_height(image), 2u);
    std::vector<std::string> draws = DrawsOf(image);
    EXPECT_EQ(CountWith(draws, "size=3x2 at=0,0"), 1u);
    // The trailing space keeps "3 2" from also matching a line such as "3 20".
    EXPECT_EQ(recorder->Find("device_texture_create 3 2 ").size(), 1u);
    fs::remove(file);

    /* An unreadable file leaves nothing to draw. */
    VYNDataAutoRelease broken = vyn_data_create();
    vyn_data_set_string(broken, "file", "/nowhere/missing.png");
    // The update gives only the file key, pointing at a path that does not exist.
    vyn_source_update(image, broken);
    ASSERT_TRUE(vyn_test::WaitForSourceFile(image));
    EXPECT_EQ(vyn_source_get_width(image), 0u);
    // No "size=" line means no draw from the source is left once the baseline is removed.
    EXPECT_EQ(CountWith(DrawsOf(image), "size="), 0u);
}

TEST_F(SourceRenderTest, CapturesWithoutADeviceKeepTheirSizeAndDrawNothing)
{
    /* No device, no page and no network source here: each keeps the size
     * of what it would show (the layout stays) and draws nothing over the
     * canvas. */
    for (const char *id :
         {"display_capture", "window_capture", "av_capture_input", "syphon-input", "ndi_source", "browser_source"}) {
        // Null settings, so each type starts from its own defaults.
        VYNSourceAutoRelease capture = vyn_source_create(id, id, nullptr, nullptr);
        EXPECT_GT(vyn_source_get_width(capture), 0u) << id;
        EXPECT_GT(vyn_source_get_height(capture), 0u) << id;
        // An empty list means the frame with the capture matched the canvas-only frame line for
        // line.
        EXPECT_EQ(DrawsOf(capture), std::vector<std::string>()) << id;
    }
}

TEST_F(SourceRenderTest, RenderLoopTicksEverySourceThatTicks)
{
    // The source is put on no output channel, so any ticks it counts come from the render loop.
    VYNSourceAutoRelease media = vyn_source_create(kMedia, "Ticking", nullptr, nullptr);
    ASSERT_TRUE(Pump(3));
    // At least one tick per pumped frame; GE because ticks from earlier frames may also be
    // counted.
    EXPECT_GE(DataOf(media)->ticks.load(), 3);
}

// Once a scene has been ticked and drawn, the next frame the same allocates
// nothing: the walks over its items, its groups (one inside another) and a
// cropped item's frame keep what they need from the frame before.
TEST_F(SourceRenderTest, SteadyFrameOfAScene)
{
    // The 40x20 size is what the draws are counted by below.
    VYNDataAutoRelease settings = vyn_data_create_from_json(R"({"width": 40, "height": 20, "color": 4278190335})");
    VYNSourceAutoRelease colour = vyn_source_create("color_source", "Red", settings, nullptr);
    // The scene is a raw handle, released by hand at the end of the test.
    vyn_scene_t *scene = vyn_scene_create("Steady");
    VYNSourceAutoRelease inner = vyn_source_create("group", "Inner", nullptr, nullptr);
    vyn_sceneitem_t *outer = vyn_scene_add_group(scene, "Outer");
    ASSERT_NE(vyn_scene_add(scene, colour), nullptr);
    ASSERT_NE(vyn_scene_add(vyn_sceneitem_group_get_scene(outer), colour), nullptr);
    ASSERT_NE(vyn_scene_add(vyn_sceneitem_group_get_scene(outer), inner), nullptr);
    // Inner is a group inside Outer, so colour is reached through two levels of groups.
    ASSERT_NE(vyn_scene_add(vyn_group_from_source(inner), colour), nullptr);
    vyn_sceneitem_t *cropped = vyn_scene_add(scene, colour);
    ASSERT_NE(cropped, nullptr);
    struct vyn_sceneitem_crop crop = {2, 2, 2, 2};
    vyn_sceneitem_set_crop(cropped, &crop);

    uint64_t allocations[2] = {};
    size_t draws[2] = {};
    for (int frame = 0; frame < 2; frame++) {
        recorder->Clear();
        // Tick and render are called directly here, not through the loop, so the graphics context
        // is entered by hand.
        vyn_enter_graphics();
        {
            // Counts only the allocations made on this thread while the object is in scope.
            ThreadAllocations counted;
            // Ticks the scene and both group sources, the three containers that hold items.
            for (vyn_source_t *ticked :
                 {vyn_scene_get_source(scene), vyn_sceneitem_get_source(outer), (vyn_source_t *)inner})
                vyn_source_video_tick(ticked, 1.0f / 30);
            vyn_source_video_render(vyn_scene_get_source(scene));
            // Read before the counter goes out of scope at the closing brace.
            allocations[frame] = counted.Count();
        }
        vyn_leave_graphics();
        // Found after leaving the graphics context; only draws of the 40x20 size are counted.
        draws[frame] = CountWith(recorder->Find("device_draw"), "size=40x20");
    }
    EXPECT_EQ(draws[0], 4u) << "the three items and the cropped one's frame";
    EXPECT_EQ(draws[1], draws[0]);
    EXPECT_GT(allocations[0], 0u) << "the first frame makes the walk's storage";
    // Zero on the second frame shows the walk reuses the storage made in the first.
    EXPECT_EQ(allocations[1], 0u);
    // Released only after both frames, since the loop uses the scene on every pass.
    vyn_scene_release(scene);
}
