/*
 * Sets up a main window with a 192 by 108 canvas and output and manually pumped video, registers a
 * solid-colour source type, and renders draw callbacks into an off-screen texture that comes back
 * as a QImage. SetUp runs the base main-window setup, registers the source type, creates the
 * window through CreateMain, writes the video sizes into its basic configuration and only then
 * resets video, so the new sizes are used. Tests make sources with MakeColour and check what was
 * drawn with Draw and Pixel.
 */
#pragma once

// A main window with real video on Mesa, a solid-colour test source, and a
// way to run a draw callback into an off-screen target and read it back.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <functional>

#include <graphics/graphics.h>
#include <render/vyn-render.h>
#include <util/config-file.h>

#include "main-window/tests/main_window_fixture.hpp"
#include "shell/vyn_app.hpp"
#include "texture_read_back.hpp"

namespace vyn_test
{

// "projector_test_colour": draws its "color" (ARGB) over its "width" by
// "height".
struct ColourSource {
    // Set by create to the source this instance belongs to; the size and colour stay zero until
    // Update reads the settings.
    vyn_source_t *source;
    uint32_t width = 0, height = 0, colour = 0;

    // Fills a source description whose callbacks all cast the opaque data back to ColourSource,
    // then registers it; this has to run before MakeColour can create the type.
    static void Register()
    {
        struct vyn_source_info info = {};
        info.id = "projector_test_colour";
        info.type = VYN_SOURCE_TYPE_INPUT;
        info.output_flags = VYN_SOURCE_VIDEO | VYN_SOURCE_CUSTOM_DRAW;
        info.get_name = [](void *) -> const char * { return "Colour"; };
        // create applies the initial settings straight away, so width and height are set before
        // anything asks for them; destroy deletes the same object.
        info.create = [](vyn_data_t *settings, vyn_source_t *source) -> void * {
            auto *self = new ColourSource{source};
            Update(self, settings);
            return self;
        };
        info.destroy = [](void *data) { delete static_cast<ColourSource *>(data); };
        info.update = Update;
        info.get_width = [](void *data) { return static_cast<ColourSource *>(data)->width; };
        info.get_height = [](void *data) { return static_cast<ColourSource *>(data)->height; };
        // Draws one width by height sprite with the base solid effect in the stored colour.
        info.video_render = [](void *data, gs_effect_t *) {
            auto *self = static_cast<ColourSource *>(data);
            gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
            gs_effect_set_color(gs_effect_get_param_by_name(solid, "color"), self->colour);
            while (gs_effect_loop(solid, "Solid"))
                gs_draw_sprite(nullptr, 0, self->width, self->height);
        };
        vyn_register_source(&info);
    }

    // Reads the three integer settings and cuts each to 32 bits; the colour is ARGB, so 0xFFFF0000
    // reads back as opaque red.
    static void Update(void *data, vyn_data_t *settings)
    {
        auto *self = static_cast<ColourSource *>(data);
        self->width = uint32_t(vyn_data_get_int(settings, "width"));
        self->height = uint32_t(vyn_data_get_int(settings, "height"));
        self->colour = uint32_t(vyn_data_get_int(settings, "color"));
    }
};

class ProjectorFixture : public MainWindowTest
{
protected:
    static constexpr uint32_t CanvasCX = 192;
    static constexpr uint32_t CanvasCY = 108;

    void SetUp() override
    {
        MainWindowTest::SetUp();
        ColourSource::Register();
        main = CreateMain();
        ASSERT_TRUE(main->InitBasicConfig());
        config_t *config = main->Config();
        config_set_uint(config, "Video", "BaseCX", CanvasCX);
        config_set_uint(config, "Video", "BaseCY", CanvasCY);
        config_set_uint(config, "Video", "OutputCX", CanvasCX);
        config_set_uint(config, "Video", "OutputCY", CanvasCY);
        // Tests that need rendered output pump frames themselves with vyn_video_pump_frames.
        vyn_video_set_manual_frames(true);
        ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);
    }

    void TearDown() override
    {
        // The window is released before the base TearDown, and manual frames are switched off
        // last.
        main = nullptr;
        MainWindowTest::TearDown();
        vyn_video_set_manual_frames(false);
    }

    // The window under test; a test may give a subclass that records slots.
    virtual VYNBasic *CreateMain() { return MakeWindow(); }

    // Builds the width, height and colour settings and creates a source of the registered test
    // type with them.
    static VYNSource MakeColour(const char *name, uint32_t cx, uint32_t cy, uint32_t argb)
    {
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_int(settings, "width", cx);
        vyn_data_set_int(settings, "height", cy);
        vyn_data_set_int(settings, "color", argb);
        return VYNSource::Adopt(vyn_source_create("projector_test_colour", name, settings, nullptr));
    }

    // Runs draw(cx, cy) into a cleared cx by cy target on the graphics
    // context and reads the pixels back.
    static QImage Draw(uint32_t cx, uint32_t cy, const std::function<void(uint32_t, uint32_t)> &draw)
    {
        QImage image;
        // Every graphics call below, including the final destroy, runs inside the graphics context
        // entered here.
        vyn_enter_graphics();
        gs_texrender_t *target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
        // If begin fails nothing is drawn and a null QImage is returned, which callers check with
        // isNull.
        if (gs_texrender_begin(target, cx, cy)) {
            vec4 clear;
            // The target is cleared to opaque blue, so callers tell empty pixels from drawn ones
            // by comparing against QColor(0, 0, 255).
            vec4_set(&clear, 0.0f, 0.0f, 1.0f, 1.0f);
            gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
            // With top 0 and bottom cy, y grows downwards, so draw callbacks work in the pixel
            // coordinates of the cx by cy target.
            gs_ortho(0.0f, float(cx), 0.0f, float(cy), -100.0f, 100.0f);
            draw(cx, cy);
            gs_texrender_end(target);
            image = ReadBackTexture(gs_texrender_get_texture(target), cx, cy);
        }
        gs_texrender_destroy(target);
        vyn_leave_graphics();
        return image;
    }

    static QColor Pixel(const QImage &image, int x, int y) { return image.pixelColor(x, y); }

    VYNBasic *main = nullptr;
};

} // namespace vyn_test
