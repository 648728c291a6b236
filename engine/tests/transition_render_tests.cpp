/* Transitions of the bundle's modules drawn on the OpenGL module and read
 * back at chosen times. */

#include "gl_canvas_fixture.hpp"

using namespace engine_test;

namespace
{

class TransitionRender : public GLCanvasTest
{
};

} // namespace

TEST_F(TransitionRender, FadeToColourCoversTheFirstSceneThenUncoversTheSecond)
{
    VYNSourceAutoRelease red = Colour("Red", 0xFF0000FF, kCanvasWidth, kCanvasHeight);
    VYNSourceAutoRelease green = Colour("Green", 0xFF00FF00, kCanvasWidth, kCanvasHeight);
    VYNDataAutoRelease settings = vyn_data_create_from_json(R"({"color": 4294901760, "switch_point": 50})");
    VYNSourceAutoRelease fade = vyn_source_create_private("fade_to_color_transition", "To blue", settings);
    vyn_transition_set(fade, red);
    CanvasFrame idle = Draw(fade);
    ASSERT_TRUE(idle.Valid());
    EXPECT_EQ(idle.Rgb(10, 10), 0xFF0000u);

    /* Manual time 0 would take the transition back to its start. */
    ASSERT_TRUE(vyn_transition_start(fade, VYN_TRANSITION_MODE_MANUAL, 0, green));
    struct Case {
        float t;
        uint32_t expected; /* 0xRRGGBB */
    } cases[] = {
        {0.25f, 0x800080},
        {0.5f, 0x0000FF},
        {0.75f, 0x008080},
        {1.0f, 0x00FF00},
    };
    for (const Case &c : cases) {
        vyn_transition_set_manual_time(fade, c.t);
        CanvasFrame frame = Draw(fade);
        ASSERT_TRUE(frame.Valid());
        EXPECT_PRED3(RgbNear, frame.Rgb(10, 10), c.expected, 3) << c.t << ": " << Hex(frame.Rgb(10, 10));
    }
    vyn_set_output_source(0, nullptr);
    vyn_transition_force_stop(fade);
}
