// The preview's frame, drawn on the engine's graphics thread: the canvas
// placed by ResizePreview, the editing overlays and the safe-area guides.
#include "main-window/window_basic_main.hpp"

#include <graphics/matrix4.h>
#include <graphics/vec4.h>
#include <util/config-file.h>

#include "canvas/multiview.hpp"
#include "canvas/window_basic_preview.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{

// An override colour word: red in the low byte, then green and blue.
vec4 ColorFromConfig(const char *key, float r, float g, float b)
{
    // Worked case with overrides on and a word of 0x00FF8000: red reads 0x00 (0.0), green 0x80
    // (128/255, about 0.50) and blue 0xFF (1.0). Alpha is always 1.
    config_t *global = App()->GlobalConfigFile();
    vec4 color;
    // Without a global config, or with overrides off, the caller's default colour is used.
    if (global && config_get_bool(global, "Accessibility", "OverrideColors")) {
        uint32_t word = uint32_t(config_get_int(global, "Accessibility", key));
        vec4_set(&color, float(word & 0xff) / 255.0f, float((word >> 8) & 0xff) / 255.0f,
                 float((word >> 16) & 0xff) / 255.0f, 1.0f);
    } else {
        vec4_set(&color, r, g, b, 1.0f);
    }
    return color;
}

} // namespace

vec4 VYNBasic::GetSelectionColor()
{
    return ColorFromConfig("SelectRed", 1.0f, 0.0f, 0.0f);
}

vec4 VYNBasic::GetCropColor()
{
    return ColorFromConfig("SelectGreen", 0.0f, 1.0f, 0.0f);
}

vec4 VYNBasic::GetHoverColor()
{
    // The default hover colour is a light blue: no red, green at 127/255 and full blue.
    return ColorFromConfig("SelectBlue", 0.0f, 127.0f / 255.0f, 1.0f);
}

void VYNBasic::DrawBackdrop(float cx, float cy)
{
    // Without the box vertex buffer no backdrop is drawn. The scene then renders over whatever the
    // display held.
    if (!box)
        return;

    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
    gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");

    vec4 black;
    vec4_set(&black, 0.0f, 0.0f, 0.0f, 1.0f);
    gs_effect_set_vec4(color, &black);

    gs_technique_begin(tech);
    gs_technique_begin_pass(tech, 0);
    gs_matrix_push();
    gs_matrix_identity();
    // The matrix stretches the box buffer by the canvas width and height, so a box spanning one
    // unit covers the whole canvas in black.
    gs_matrix_scale3f(cx, cy, 1.0f);

    gs_load_vertexbuffer(box);
    gs_draw(GS_TRISTRIP, 0, 0);

    gs_matrix_pop();
    gs_technique_end_pass(tech);
    gs_technique_end(tech);

    // The buffer is unloaded so later draws do not pick up the box vertices by accident.
    gs_load_vertexbuffer(nullptr);
}

void VYNBasic::RenderMain(void *data, uint32_t, uint32_t)
{
    auto *window = static_cast<VYNBasic *>(data);
    VYNBasicPreview *preview = window->ui->preview;

    vyn_video_info ovi;
    if (!vyn_get_video_info(&ovi))
        return;

    // These pixel sizes are the canvas shown at canvasScale. For example, 1920x1080 at 0.5 gives
    // 960x540. The safe-area guides are drawn at the same size.
    window->previewPixelWidth = int(float(ovi.base_width) * window->canvasScale);
    window->previewPixelHeight = int(float(ovi.base_height) * window->canvasScale);

    gs_viewport_push();
    gs_projection_push();

    uint32_t width = 0, height = 0;
    vyn_display_size(preview->GetDisplay(), &width, &height);
    // This projection is in display pixels with the canvas corner at the origin, so the overflow
    // drawn outside the canvas lines up with the canvas edges.
    float right = float(width) - float(window->previewOffsetX);
    float bottom = float(height) - float(window->previewOffsetY);

    gs_ortho(-float(window->previewOffsetX), right, -float(window->previewOffsetY), bottom, -100.0f, 100.0f);
    preview->DrawOverflow();

    // Drawing now switches to canvas units, with the viewport cut to the canvas rectangle at its
    // offset in the display.
    gs_ortho(0.0f, float(ovi.base_width), 0.0f, float(ovi.base_height), -100.0f, 100.0f);
    gs_set_viewport(window->previewOffsetX, window->previewOffsetY, window->previewPixelWidth,
                    window->previewPixelHeight);

    // In studio mode the preview shows the edited scene itself over a black backdrop. Otherwise it
    // shows the main output texture.
    if (window->IsPreviewProgramMode()) {
        window->DrawBackdrop(float(ovi.base_width), float(ovi.base_height));
        VYNScene scene = window->GetCurrentScene();
        if (scene)
            vyn_source_video_render(vyn_scene_get_source(scene));
    } else {
        vyn_render_main_texture_src_color_only();
    }
    gs_load_vertexbuffer(nullptr);

    // Editing overlays and guides go back to display-pixel space with the full viewport, so
    // handles can reach past the canvas.
    gs_ortho(-float(window->previewOffsetX), right, -float(window->previewOffsetY), bottom, -100.0f, 100.0f);
    gs_reset_viewport();

    preview->DrawSceneEditing();

    if (window->showSafeAreas) {
        for (gs_vertbuffer_t *guide :
             {window->actionSafeMargin, window->graphicsSafeMargin, window->fourByThreeSafeMargin, window->leftLine,
              window->topLine, window->rightLine})
            Multiview::RenderSafeAreas(guide, window->previewPixelWidth, window->previewPixelHeight);
    }

    if (window->showSpacingHelpers)
        preview->DrawSpacingHelpers();

    // Popping in reverse order of the pushes returns the display's own viewport and projection for
    // any later callbacks.
    gs_projection_pop();
    gs_viewport_pop();
}
