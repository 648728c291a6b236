/*
 * Lays out and draws the multiview: a grey canvas holding a large preview cell, a large program
 * cell and small scene cells, each with a text label. It also maps a point in the projector window
 * back to the scene under it. Update must run before Render and GetSourceByPosition. It reads the
 * canvas size, picks cell sizes for the layout, takes weak references to the scenes shown in the
 * multiview and raises their showing counts. It also builds labels indexed preview, program, then
 * one per shown scene. Render walks the cells through CellOrigin, framing and drawing each scene,
 * then the two large cells. DropScenes gives the showing counts back.
 */
#include "canvas/multiview.hpp"

#include <QWidget>

#include <string>

#include <graphics/matrix4.h>
#include <render/vyn-render.h>
#include <vyn-frontend-api.h>

#include "canvas/window_projector.hpp"
#include "main-window/window_basic_main.hpp"
#include "shell/vyn_app.hpp"

namespace
{

constexpr uint32_t Grey = 0xFFD0D0D0;
constexpr uint32_t Red = 0xFFD00000;
constexpr uint32_t Green = 0xFF00D000;
constexpr uint32_t Black = 0xFF000000;
constexpr uint32_t LabelBackground = 0xD91F1F1F;

// Collects the points into a vertex buffer drawn later as a line strip; the caller must already be
// inside the graphics context. The points are in 0..1 units and are scaled to the canvas by
// RenderSafeAreas.
gs_vertbuffer_t *SaveStrip(std::initializer_list<std::pair<float, float>> points)
{
    gs_render_start(true);
    for (const auto &[x, y] : points)
        gs_vertex2f(x, y);
    return gs_render_save();
}

// Layouts beyond the ten known ones are treated as the first.
MultiviewLayout Effective(MultiviewLayout layout)
{
    // The known layouts all mapped here are then handled by each switch's default branch as
    // HorizontalTop8.
    return layout > Grid25 ? HorizontalTop8 : layout;
}

bool IsGrid(MultiviewLayout layout)
{
    // Relies on the four grid layouts being consecutive enumerators from Grid4 to Grid25.
    return layout >= Grid4 && layout <= Grid25;
}

// Cells per row and column of the grid layouts.
int GridSide(MultiviewLayout layout)
{
    // With the grid values consecutive, Grid4 gives 2, Grid9 gives 3 and Grid25 gives 5.
    return int(layout) - int(Grid4) + 2;
}

// What a scene cell's label width is divided by to centre it.
int LabelDivisor(MultiviewLayout layout)
{
    switch (layout) {
    case HorizontalTop24:
        return 6;
    case HorizontalTop18:
        return 4;
    case Grid4:
        return 2;
    case Grid9:
        return 3;
    case Grid16:
        return 4;
    case Grid25:
        return 5;
    default:
        return 4;
    }
}

// Integer division that gives 0 for a zero divisor.
int Div(int a, int b)
{
    // Hit-testing divides by cell widths such as (right - left) / 4, which round to 0 in a tiny
    // window; the column or row then becomes 0.
    return b ? a / b : 0;
}

void SolidColour(uint32_t colour)
{
    // Sets the colour on the shared solid effect that DrawBox and the safe-area lines draw with
    // next.
    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    gs_effect_set_color(gs_effect_get_param_by_name(solid, "color"), colour);
}

} // namespace

Multiview::Multiview()
{
    // Vertex buffers can only be made inside the graphics context.
    vyn_enter_graphics();
    // The action-safe frame is inset 3.5% and the graphics-safe frame 5%. The 4:3 frame spans
    // 0.675 of the width, which on a 16:9 canvas is 4:3 at 90% height (0.9 * 4/3 / (16/9) =
    // 0.675).
    actionSafeFrame =
        SaveStrip({{0.035f, 0.035f}, {0.035f, 0.965f}, {0.965f, 0.965f}, {0.965f, 0.035f}, {0.035f, 0.035f}});
    graphicsSafeFrame = SaveStrip({{0.05f, 0.05f}, {0.05f, 0.95f}, {0.95f, 0.95f}, {0.95f, 0.05f}, {0.05f, 0.05f}});
    fourThreeSafeFrame =
        SaveStrip({{0.1625f, 0.05f}, {0.8375f, 0.05f}, {0.8375f, 0.95f}, {0.1625f, 0.95f}, {0.1625f, 0.05f}});
    // These are short ticks reaching in from the centres of the left, top and right edges.
    leftMark = SaveStrip({{0.0f, 0.5f}, {0.1f, 0.5f}});
    topMark = SaveStrip({{0.5f, 0.0f}, {0.5f, 0.1f}});
    rightMark = SaveStrip({{1.0f, 0.5f}, {0.9f, 0.5f}});
    vyn_leave_graphics();
}

Multiview::~Multiview()
{
    // Showing counts are returned before the graphics objects go away.
    DropScenes();

    vyn_enter_graphics();
    // Each buffer is destroyed inside the graphics context and nulled.
    for (gs_vertbuffer_t **vb :
         {&actionSafeFrame, &graphicsSafeFrame, &fourThreeSafeFrame, &leftMark, &topMark, &rightMark}) {
        gs_vertexbuffer_destroy(*vb);
        *vb = nullptr;
    }
    vyn_leave_graphics();

    labelSources.clear();
}

void Multiview::DropScenes()
{
    for (VYNWeakSource &weak : sceneRefs) {
        // Scenes deleted since Update are skipped; the rest get back the showing count Update
        // added.
        VYNSource scene = VYNGetStrongRef(weak);
        if (scene)
            vyn_source_dec_showing(scene);
    }
    sceneRefs.clear();
}

VYNSource Multiview::CreateLabel(const char *name, size_t h)
{
    VYNDataAutoRelease settings = vyn_data_create();
    VYNDataAutoRelease font = vyn_data_create();

    // The spaces pad the text so the label's background box reaches a little past the glyphs.
    std::string text = " ";
    text += name;
    text += " ";

    vyn_data_set_string(font, "face", "Helvetica");
    vyn_data_set_int(font, "flags", 1);
    // Font size follows the given height. Preview and program labels use base_height / 2, so 1080
    // gives 540 / 9.81 = 55. Scene labels use base_height / 3, so 1080 gives 36.
    vyn_data_set_int(font, "size", int(double(h) / 9.81));

    vyn_data_set_obj(settings, "font", font);
    vyn_data_set_string(settings, "text", text.c_str());
    vyn_data_set_bool(settings, "outline", false);

    return VYNSource::Adopt(vyn_source_create_private("text_ft2_source", name, settings));
}

void Multiview::Update(MultiviewLayout layout_, bool drawNames, bool drawAreas)
{
    layout = layout_;
    labelsShown = drawNames;
    safeAreasShown = drawAreas;

    // Dropping the old scenes and labels first keeps repeated Update calls from piling up showing
    // counts or labels.
    DropScenes();
    labelSources.clear();

    struct vyn_video_info ovi = {};
    vyn_get_video_info(&ovi);
    canvasW = float(ovi.base_width);
    canvasH = float(ovi.base_height);
    // The ratio stays 0 for a zero height; GetSourceByPosition checks for that before dividing.
    canvasRatio = canvasH > 0.0f ? canvasW / canvasH : 0.0f;

    // Render reads this cached pointer instead of asking the front end from the graphics thread.
    mainWindow = static_cast<VYNBasic *>(vyn_frontend_get_main_window());

    struct vyn_frontend_source_list scenes = {};
    vyn_frontend_get_scenes(&scenes);

    // Label order: index 0 preview, index 1 program, index 2 + i scene cell i.
    labelSources.push_back(CreateLabel(Str("StudioMode.Preview"), ovi.base_height / 2));
    labelSources.push_back(CreateLabel(Str("StudioMode.Program"), ovi.base_height / 2));

    // Example for a 1920x1080 canvas: HorizontalTop24 has 640x360 big cells and 320x180 scene
    // cells for 24 scenes. The default HorizontalTop8 has 960x540 big cells and 480x270 scene
    // cells for 8.
    switch (Effective(layout)) {
    case HorizontalTop24:
        cellCapacity = 24;
        bigW = canvasW / 3;
        bigH = canvasH / 3;
        sceneW = canvasW / 6;
        sceneH = canvasH / 6;
        break;
    case HorizontalTop18:
        cellCapacity = 18;
        bigW = canvasW / 2;
        bigH = canvasH / 2;
        sceneW = canvasW / 6;
        sceneH = canvasH / 6;
        break;
    case Grid4:
    case Grid9:
    case Grid16:
    case Grid25: {
        // Example: Grid9 on 1920x1080 makes 9 cells of 640x360. The big sizes equal the scene
        // sizes, and Render draws no big cells for grids.
        int n = GridSide(layout);
        cellCapacity = size_t(n * n);
        bigW = canvasW / float(n);
        bigH = canvasH / float(n);
        sceneW = bigW;
        sceneH = bigH;
        break;
    }
    default:
        cellCapacity = 8;
        bigW = canvasW / 2;
        bigH = canvasH / 2;
        sceneW = canvasW / 4;
        sceneH = canvasH / 4;
        break;
    }

    // Inner sizes drop the border on both sides. The scales map canvas coordinates into an inner
    // cell, e.g. sceneInnerW / canvasW.
    bigInnerW = bigW - doubleBorder;
    bigInnerH = bigH - doubleBorder;
    sceneInnerW = sceneW - doubleBorder;
    sceneInnerH = sceneH - doubleBorder;
    bigScaleX = canvasW > 0.0f ? bigInnerW / canvasW : 0.0f;
    bigScaleY = canvasH > 0.0f ? bigInnerH / canvasH : 0.0f;
    sceneScaleX = canvasW > 0.0f ? sceneInnerW / canvasW : 0.0f;
    sceneScaleY = canvasH > 0.0f ? sceneInnerH / canvasH : 0.0f;

    cellCount = 0;
    // Filling stops at the layout's capacity. Hidden scenes take no cell, so cell numbers count
    // only shown scenes.
    for (size_t i = 0; i < scenes.count && cellCount < cellCapacity; i++) {
        vyn_source_t *scene = scenes.array[i];
        VYNDataAutoRelease priv = vyn_source_get_private_settings(scene);
        // Scenes that never set the flag default to shown.
        vyn_data_set_default_bool(priv, "show_in_multiview", true);
        if (!vyn_data_get_bool(priv, "show_in_multiview"))
            continue;

        cellCount++;
        sceneRefs.push_back(VYNGetWeakRef(scene));
        // The showing count is held until DropScenes returns it.
        vyn_source_inc_showing(scene);

        // Labels read like "3 - Scene name", numbered from 1 in cell order.
        std::string name = std::to_string(cellCount) + " - " + vyn_source_get_name(scene);
        labelSources.push_back(CreateLabel(name.c_str(), ovi.base_height / 3));
    }

    vyn_frontend_source_list_free(&scenes);
}

void Multiview::CellOrigin(size_t i, float &x, float &y) const
{
    switch (Effective(layout)) {
    case HorizontalBottom8:
        // HorizontalBottom8 fills two rows of four at the top; cell 4 starts the second row.
        x = sceneW * float(i % 4);
        y = i < 4 ? 0.0f : sceneH;
        break;
    case VerticalLeft8:
        // VerticalLeft8 puts two columns of scene cells right of the big cells, two cells per row.
        x = bigW + (i % 2 ? sceneW : 0.0f);
        y = sceneH * float(i / 2);
        break;
    case VerticalRight8:
        x = i % 2 ? sceneW : 0.0f;
        y = sceneH * float(i / 2);
        break;
    case HorizontalTop24:
    case HorizontalTop18:
        // Six scene cells per row below the row of big cells.
        x = sceneW * float(i % 6);
        y = bigH + sceneH * float(i / 6);
        break;
    case Grid4:
    case Grid9:
    case Grid16:
    case Grid25: {
        size_t n = size_t(GridSide(layout));
        x = sceneW * float(i % n);
        y = sceneH * float(i / n);
        break;
    }
    default:
        x = sceneW * float(i % 4);
        // The default layout puts two rows of four under the big cells. Example: i = 5 gives x =
        // sceneW, y = bigH + sceneH.
        y = i < 4 ? bigH : bigH + sceneH;
        break;
    }
}

void Multiview::DrawBox(float x, float y, float cx, float cy, uint32_t colour)
{
    // The box is a sprite of cx by cy drawn at the translated origin; sizes are truncated to whole
    // units.
    gs_matrix_push();
    gs_matrix_translate3f(x, y, 0.0f);
    SolidColour(colour);
    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    while (gs_effect_loop(solid, "Solid"))
        gs_draw_sprite(nullptr, 0, uint32_t(cx), uint32_t(cy));
    gs_matrix_pop();
}

void Multiview::RenderSafeAreas(gs_vertbuffer_t *vb, int cx, int cy)
{
    if (!vb)
        return;

    matrix4 transform;
    matrix4_identity(&transform);
    // Scaling x and y stretches the unit-square strip to the canvas size inside the cell's scaled
    // space.
    transform.x.x = float(cx);
    transform.y.y = float(cy);
    transform.z.z = 1.0f;

    gs_load_vertexbuffer(vb);
    gs_matrix_push();
    gs_matrix_mul(&transform);

    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    gs_effect_set_color(gs_effect_get_param_by_name(solid, "color"), Grey);
    while (gs_effect_loop(solid, "Solid"))
        gs_draw(GS_LINESTRIP, 0, 0);

    gs_matrix_pop();
    // Unbinding keeps later draws from picking up this buffer.
    gs_load_vertexbuffer(nullptr);
}

void Multiview::RenderBigCell(float px, float py, bool preview, vyn_source_t *scene, bool studioMode, float scale,
                              int x, int y)
{
    // A black background sits under the picture, so an empty or missing scene shows black.
    DrawBox(px, py, bigInnerW, bigInnerH, Black);

    gs_matrix_push();
    gs_matrix_translate3f(px, py, 0.0f);
    // The translate and scale place the canvas in the cell. The viewport, in window pixels (scale
    // * position + fit offset), and the matching ortho clip drawing to the inner cell.
    gs_matrix_scale3f(bigScaleX, bigScaleY, 1.0f);
    gs_projection_push();
    gs_viewport_push();
    gs_set_viewport(int(scale * px + float(x)), int(scale * py + float(y)), int(scale * bigInnerW),
                    int(scale * bigInnerH));
    gs_ortho(px, px + bigInnerW, py, py + bigInnerH, -100.0f, 100.0f);

    // In studio mode the preview cell shows the selected scene; otherwise the cell shows the main
    // output texture.
    if (preview && studioMode) {
        if (scene)
            vyn_source_video_render(scene);
    } else {
        vyn_render_main_texture();
    }

    // Safe areas are drawn only on the preview cell and in the same scaled space, so they follow
    // the cell.
    if (preview && safeAreasShown) {
        int w = int(uint32_t(canvasW));
        int h = int(uint32_t(canvasH));
        for (gs_vertbuffer_t *vb :
             {actionSafeFrame, graphicsSafeFrame, fourThreeSafeFrame, leftMark, topMark, rightMark})
            RenderSafeAreas(vb, w, h);
    }

    gs_viewport_pop();
    gs_projection_pop();
    gs_matrix_pop();
}

void Multiview::RenderBigLabel(vyn_source_t *label, float posX, float posY, float)
{
    if (!labelsShown || !label)
        return;

    gs_matrix_push();
    gs_matrix_translate3f(posX, posY, 0.0f);
    gs_matrix_scale3f(bigScaleX, bigScaleY, 1.0f);
    // The background is as tall as the label plus 1.5% of the big cell width.
    DrawBox(0.0f, 0.0f, float(vyn_source_get_width(label)),
            float(vyn_source_get_height(label) + uint32_t(int(bigW * 0.015f))), LabelBackground);
    vyn_source_video_render(label);
    gs_matrix_pop();
}

void Multiview::Render(uint32_t cx, uint32_t cy)
{
    // Nothing is drawn until Update has seen a nonzero canvas.
    if (canvasW <= 0.0f || canvasH <= 0.0f)
        return;

    // Asking the front-end API here would wait for the GUI thread, which
    // may itself be waiting for the graphics context this thread holds.
    VYNBasic *main = mainWindow;
    VYNSource previewScene = main ? main->GetCurrentSceneSource() : VYNSource();
    VYNSource programScene = main ? main->GetProgramSource() : VYNSource();
    bool studioMode = main && main->IsPreviewProgramMode();

    uint32_t targetCX = uint32_t(canvasW);
    uint32_t targetCY = uint32_t(canvasH);
    // The fit's scale and offset place the canvas in the window and feed every per-cell viewport
    // below.
    VYNProjector::Fit fit = VYNProjector::FitInto(cx, cy, targetCX, targetCY);
    float scale = fit.scale;

    gs_projection_push();
    gs_viewport_push();
    gs_set_viewport(fit.x, fit.y, int(scale * float(targetCX)), int(scale * float(targetCY)));
    gs_ortho(0.0f, canvasW, 0.0f, canvasH, -100.0f, 100.0f);

    // The grey fill shows through between cells as the frame colour.
    DrawBox(0.0f, 0.0f, canvasW, canvasH, Grey);

    // The preview frame is green in studio mode and red otherwise. The program check comes first,
    // so a scene that is both is framed red.
    uint32_t activeColour = studioMode ? Green : Red;
    MultiviewLayout effective = Effective(layout);

    for (size_t i = 0; i < cellCapacity; i++) {
        CellOrigin(i, cellX, cellY);
        innerX = cellX + border;
        innerY = cellY + border;

        // Unfilled cells get a grey frame and a black inside with no label.
        if (i >= cellCount) {
            DrawBox(cellX, cellY, sceneW, sceneH, Grey);
            DrawBox(innerX, innerY, sceneInnerW, sceneInnerH, Black);
            continue;
        }

        // A scene deleted since Update gets a grey frame and no picture, but its label is still
        // drawn.
        VYNSource scene = VYNGetStrongRef(sceneRefs[i]);
        uint32_t frame = Grey;
        if (scene && scene == programScene.Get())
            frame = Red;
        else if (scene && scene == previewScene.Get())
            frame = activeColour;

        DrawBox(cellX, cellY, sceneW, sceneH, frame);
        DrawBox(innerX, innerY, sceneInnerW, sceneInnerH, Black);

        if (scene) {
            gs_matrix_push();
            gs_matrix_translate3f(innerX, innerY, 0.0f);
            gs_matrix_scale3f(sceneScaleX, sceneScaleY, 1.0f);
            gs_projection_push();
            gs_viewport_push();
            // The viewport confines the scene to the inner cell in window pixels.
            gs_set_viewport(int(scale * innerX + float(fit.x)), int(scale * innerY + float(fit.y)),
                            int(scale * sceneInnerW), int(scale * sceneInnerH));
            gs_ortho(innerX, innerX + sceneInnerW, innerY, innerY + sceneInnerH, -100.0f, 100.0f);
            vyn_source_video_render(scene);
            gs_viewport_pop();
            gs_projection_pop();
            gs_matrix_pop();
        }

        vyn_source_t *label = Label(2 + i);
        if (labelsShown && label) {
            uint32_t labelW = vyn_source_get_width(label);
            uint32_t labelH = vyn_source_get_height(label);
            // A label wider than its cell starts left of the cell rather
            // than far outside the canvas.
            labelShift = float(int(sceneW / 2) - int(labelW / uint32_t(LabelDivisor(effective))));

            gs_matrix_push();
            gs_matrix_translate3f(cellX + labelShift, cellY + sceneH * 0.85f, 0.0f);
            gs_matrix_scale3f(bigScaleX, bigScaleY, 1.0f);
            DrawBox(0.0f, 0.0f, float(labelW), float(labelH + uint32_t(int(cellY * 0.015f))), LabelBackground);
            vyn_source_video_render(label);
            gs_matrix_pop();
        }
    }

    // Grid layouts have no big cells, so drawing ends after the scene cells.
    if (IsGrid(effective)) {
        gs_viewport_pop();
        gs_projection_pop();
        return;
    }

    bool wide = effective == HorizontalTop24;

    // The preview cell.
    vyn_source_t *previewLabel = Label(0);
    uint32_t previewLabelW = previewLabel ? vyn_source_get_width(previewLabel) : 0;
    // Example for HorizontalTop8: bigW 960 and a 600-wide label give 480 - 150 = 330.
    labelShift = float(int(bigW / 2) - int(float(previewLabelW) * (wide ? 1.0f / 6.0f : 0.25f)));
    float px, py;
    switch (effective) {
    case HorizontalBottom8:
    case VerticalLeft8:
        px = border;
        py = bigH + border;
        labelPosX = labelShift;
        labelPosY = bigH * 1.85f;
        break;
    case VerticalRight8:
        px = bigW + border;
        py = bigH + border;
        labelPosX = bigW + labelShift;
        labelPosY = bigH * 1.85f;
        break;
    case HorizontalTop24:
        px = bigW / 2 + border;
        py = border;
        labelPosX = bigW / 2 + labelShift;
        labelPosY = bigH * 0.85f;
        break;
    default:
        px = border;
        py = border;
        labelPosX = labelShift;
        labelPosY = bigH * 0.85f;
        break;
    }
    // The preview cell gets the selected scene; the program cell is passed no scene and draws the
    // main texture.
    RenderBigCell(px, py, true, previewScene, studioMode, scale, fit.x, fit.y);
    RenderBigLabel(previewLabel, labelPosX, labelPosY, labelShift);

    // The program cell.
    vyn_source_t *programLabel = Label(1);
    uint32_t programLabelW = programLabel ? vyn_source_get_width(programLabel) : 0;
    labelShift = float(int(bigW / 2) - int(programLabelW / (wide ? 6u : 4u)));
    float qx, qy;
    switch (effective) {
    case HorizontalBottom8:
        qx = bigW + border;
        qy = bigH + border;
        labelPosX = bigW + labelShift;
        labelPosY = bigH * 1.85f;
        break;
    case VerticalLeft8:
        qx = border;
        qy = border;
        labelPosX = labelShift;
        labelPosY = bigH * 0.85f;
        break;
    case HorizontalTop24:
        qx = bigW * 1.5f + border;
        qy = border;
        labelPosX = bigW * 1.5f + labelShift;
        labelPosY = bigH * 0.85f;
        break;
    default:
        qx = bigW + border;
        qy = border;
        labelPosX = bigW + labelShift;
        labelPosY = bigH * 0.85f;
        break;
    }
    RenderBigCell(qx, qy, false, nullptr, studioMode, scale, fit.x, fit.y);
    RenderBigLabel(programLabel, labelPosX, labelPosY, labelShift);

    // In HorizontalTop24 the big cells are centred on the top row, leaving one scene-width column
    // at each side. These black boxes fill those columns across the big row's height.
    if (wide) {
        DrawBox(border, border, sceneInnerW, sceneInnerH * 2 + doubleBorder, Black);
        DrawBox((doubleBorder + bigInnerW) * 2.5f + border, border, sceneInnerW, sceneInnerH * 2 + doubleBorder, Black);
    }

    gs_viewport_pop();
    gs_projection_pop();
}

VYNSource Multiview::GetSourceByPosition(int x, int y, int width, int height)
{
    // The projector's own size: the active window may be another one.
    int W = width;
    int H = height;
    if (W <= 0 || H <= 0)
        return VYNSource();
    int midX = W / 2;
    int midY = H / 2;
    int left, right, top, bottom;
    // Locates the canvas inside the window. A window wider than the canvas ratio is pillarboxed.
    // Example: 2000x1000 at ratio 1.777 gives half = 888, left = 112, right = 1888.
    bool fillsHeight = H > 0 && float(W) / float(H) > canvasRatio;
    if (fillsHeight) {
        int half = int(canvasRatio * float(H)) / 2;
        left = midX - half;
        right = midX + half;
        top = 0;
        bottom = H;
    } else {
        int half = canvasRatio > 0.0f ? int(float(W) / canvasRatio) / 2 : 0;
        left = 0;
        right = W;
        top = midY - half;
        bottom = midY + half;
    }

    auto inside = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    int index = -1;

    // Each branch first checks that the point lies in the scene-cell region, then turns it into a
    // column and a row. The result is indexed in the same order as CellOrigin.
    switch (Effective(layout)) {
    case HorizontalBottom8: {
        if (!inside(x, left, right) || !inside(y, top, midY))
            return VYNSource();
        int column = Div(x - left, (right - left) / 4);
        int row = y > top + (midY - top) / 2 ? 1 : 0;
        index = column + 4 * row;
        break;
    }
    case VerticalLeft8: {
        if (!inside(x, midX, right) || !inside(y, top, bottom))
            return VYNSource();
        int column = x > midX + (right - midX) / 2 ? 1 : 0;
        int row = Div(y - top, (bottom - top) / 4);
        index = 2 * row + column;
        break;
    }
    case VerticalRight8: {
        if (!inside(x, left, midX) || !inside(y, top, bottom))
            return VYNSource();
        int column = x > left + (midX - left) / 2 ? 1 : 0;
        int row = Div(y - top, (bottom - top) / 4);
        index = 2 * row + column;
        break;
    }
    case HorizontalTop24: {
        // Scene rows start a third of the way down the canvas, below the big row: H / 3 when the
        // canvas fills the height, otherwise the letterboxed top plus a third of the canvas
        // height.
        int top4 = fillsHeight ? H / 3 : midY - (canvasRatio > 0.0f ? int(float(W) / canvasRatio) : 0) / 6;
        if (!inside(x, left, right) || !inside(y, top4, bottom))
            return VYNSource();
        int column = Div(x - left, (right - left) / 6);
        // Four rows of six scene cells fill the rest of the canvas.
        int row = Div(y - top4, (bottom - top4) / 4);
        index = column + 6 * row;
        break;
    }
    case HorizontalTop18: {
        if (!inside(x, left, right) || !inside(y, midY, bottom))
            return VYNSource();
        int column = Div(x - left, (right - left) / 6);
        int row = Div(y - midY, (bottom - midY) / 3);
        index = column + 6 * row;
        break;
    }
    case Grid4:
    case Grid9:
    case Grid16:
    case Grid25: {
        int n = GridSide(layout);
        if (!inside(x, left, right) || !inside(y, top, bottom))
            return VYNSource();
        int column = Div(x - left, (right - left) / n);
        int row = Div(y - top, (bottom - top) / n);
        index = column + n * row;
        break;
    }
    default: {
        if (!inside(x, left, right) || !inside(y, midY, bottom))
            return VYNSource();
        int column = Div(x - left, (right - left) / 4);
        int row = y > midY + (bottom - midY) / 2 ? 1 : 0;
        index = column + 4 * row;
        break;
    }
    }

    // Points over unfilled cells give no scene, and so does a scene deleted since Update.
    if (index < 0 || size_t(index) >= cellCount)
        return VYNSource();
    return VYNGetStrongRef(sceneRefs[size_t(index)]);
}
