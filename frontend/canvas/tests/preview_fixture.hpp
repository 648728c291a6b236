#pragma once

// A running engine with video, the main window and a scene of solid
// rectangles made current, for the preview's tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QWindow>

#include <memory>
#include <string>

#include <graphics/vec4.h>
#include <util/config-file.h>
#include <vyn.hpp>

#include "canvas/window_basic_preview.hpp"
#include "main-window/window_basic_main.hpp"
#include "shell/vyn_app.hpp"
#include "video_reset.hpp"

#include "ui_window_basic_main.h"

// A video source of the size in its settings ("width", "height") that fills
// itself with one colour ("color", 0xAARRGGBB).
struct RectSource {
    vyn_source_t *source;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t color = 0xff0000ff;

    // The engine forgets its types at shutdown: registered for every test.
    static void Register()
    {
        vyn_source_info info = {};
        info.id = "canvas_test_rect";
        info.type = VYN_SOURCE_TYPE_INPUT;
        info.output_flags = VYN_SOURCE_VIDEO;
        info.get_name = [](void *) -> const char * { return "Rect"; };
        info.create = [](vyn_data_t *settings, vyn_source_t *source) -> void * {
            auto *rect = new RectSource{source};
            Update(rect, settings);
            return rect;
        };
        info.destroy = [](void *data) { delete static_cast<RectSource *>(data); };
        info.update = Update;
        info.get_width = [](void *data) { return static_cast<RectSource *>(data)->width; };
        info.get_height = [](void *data) { return static_cast<RectSource *>(data)->height; };
        info.video_render = [](void *data, gs_effect_t *) {
            auto *rect = static_cast<RectSource *>(data);
            gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
            gs_effect_set_color(gs_effect_get_param_by_name(solid, "color"), rect->color);
            while (gs_effect_loop(solid, "Solid"))
                gs_draw_sprite(nullptr, 0, rect->width, rect->height);
        };
        vyn_register_source(&info);

        // A source without video, which the hit tests never find.
        vyn_source_info audio = {};
        audio.id = "canvas_test_audio";
        audio.type = VYN_SOURCE_TYPE_INPUT;
        audio.output_flags = VYN_SOURCE_AUDIO;
        audio.get_name = [](void *) -> const char * { return "Audio"; };
        audio.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
        audio.destroy = [](void *) {};
        vyn_register_source(&audio);
    }

    static void Update(void *data, vyn_data_t *settings)
    {
        auto *rect = static_cast<RectSource *>(data);
        rect->width = uint32_t(vyn_data_get_int(settings, "width"));
        rect->height = uint32_t(vyn_data_get_int(settings, "height"));
        if (vyn_data_has_user_value(settings, "color"))
            rect->color = uint32_t(vyn_data_get_int(settings, "color"));
    }
};

class PreviewTest : public ::testing::Test
{
protected:
    // The canvas and output sizes the video starts with.
    uint32_t baseCX = 1920, baseCY = 1080, outputCX = 1280, outputCY = 720;

    void SetUp() override
    {
        if (!App()->GlobalConfigFile())
            App()->AppInit();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        RectSource::Register();
        // The graphics thread renders the frames a test pumps, not a full
        // canvas thirty times a second while a test looks at the preview's
        // geometry.
        vyn_video_set_manual_frames(true);
        ResetVideo(baseCX, baseCY, outputCX, outputCY);

        window = std::make_unique<VYNBasic>();
        scene = VYNScene::Adopt(vyn_scene_create("Scene"));
        MakeCurrent(scene);
    }

    void TearDown() override
    {
        MakeCurrent(nullptr);
        window.reset();
        scene = nullptr;
        vyn_set_output_source(0, nullptr);
        vyn_shutdown();
        vyn_video_set_manual_frames(false);
        config_t *global = App()->GlobalConfigFile();
        for (const char *key : {"SnappingEnabled", "ScreenSnapping", "SourceSnapping", "CenterSnapping", "SnapDistance",
                                "ShowSafeAreas", "SpacingHelpersEnabled", "OverflowHidden", "OverflowAlwaysVisible"})
            config_remove_value(global, "BasicWindow", key);
        config_remove_value(global, "Accessibility", "OverrideColors");
        config_remove_value(global, "Accessibility", "SelectRed");
    }

    static void ResetVideo(uint32_t baseCX, uint32_t baseCY, uint32_t outputCX, uint32_t outputCY)
    {
        ASSERT_EQ(vyn_test::ResetVideo(baseCX, baseCY, outputCX, outputCY), VYN_VIDEO_SUCCESS);
    }

    void MakeCurrent(vyn_scene_t *current) { window->currentScene.store(current, std::memory_order_release); }

    // A rectangle item at a canvas position.
    vyn_sceneitem_t *AddRect(const char *name, float x, float y, int cx, int cy, uint32_t color = 0xff0000ff)
    {
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_int(settings, "width", cx);
        vyn_data_set_int(settings, "height", cy);
        vyn_data_set_int(settings, "color", color);
        VYNSourceAutoRelease source = vyn_source_create("canvas_test_rect", name, settings, nullptr);
        vyn_sceneitem_t *item = vyn_scene_add(scene, source);
        vec2 pos;
        vec2_set(&pos, x, y);
        vyn_sceneitem_set_pos(item, &pos);
        return item;
    }

    VYNBasicPreview *Preview() { return window->ui->preview; }
    Ui::VYNBasic *Form() { return window->ui.get(); }

    // Canvas placement and the preview's private state.
    int OffsetX() { return window->previewOffsetX; }
    int OffsetY() { return window->previewOffsetY; }
    float CanvasScale() { return window->canvasScale; }
    void SetPlacement(int x, int y, float scale)
    {
        window->previewOffsetX = x;
        window->previewOffsetY = y;
        window->canvasScale = scale;
    }
    float &PixelRatio() { return window->windowPixelRatio; }
    bool ShowSafeAreas() { return window->showSafeAreas; }
    bool ShowSpacingHelpers() { return window->showSpacingHelpers; }
    vec2 &ScrollOffset() { return Preview()->scrollOffset; }
    bool &PanMode() { return Preview()->panMode; }
    bool RubberBand() { return Preview()->rubberBand; }
    std::vector<VYNSceneItem> HoverItems()
    {
        std::lock_guard lock(Preview()->itemListLock);
        return Preview()->hoverItems;
    }
    void SetPressPos(float x, float y) { vec2_set(&Preview()->pressPos, x, y); }
    void SetDragHandle(uint32_t handle) { Preview()->dragHandle = handle; }
    void SetRubberBand(const vec2 &start, const vec2 &end)
    {
        Preview()->pressPos = start;
        Preview()->lastPos = end;
        Preview()->rubberBand = true;
    }
    void SetStudioMode(bool on) { window->previewProgramMode.store(on); }
    void SetShowSafeAreas(bool show) { window->showSafeAreas = show; }
    void SetShowSpacingHelpers(bool show) { window->showSpacingHelpers = show; }
    void TriggerLockPreview() { window->on_actionLockPreview_triggered(); }
    void AboutToShowScalingMenu() { window->on_scalingMenu_aboutToShow(); }
    void ScaleWindow() { window->on_actionScaleWindow_triggered(); }
    void ScaleCanvas() { window->on_actionScaleCanvas_triggered(); }
    void ScaleOutput() { window->on_actionScaleOutput_triggered(); }

    static vec2 Vec(float x, float y)
    {
        vec2 v;
        vec2_set(&v, x, y);
        return v;
    }

    static vec2 Pos(vyn_sceneitem_t *item)
    {
        vec2 pos;
        vyn_sceneitem_get_pos(item, &pos);
        return pos;
    }

    std::unique_ptr<VYNBasic> window;
    VYNScene scene;
};
