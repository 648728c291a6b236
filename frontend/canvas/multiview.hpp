#pragma once

// The multiview: preview, program and one small cell per scene in one
// picture, drawn inside a projector, with the scene under a point.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vyn.hpp>
#include <graphics/graphics.h>

class VYNBasic;

enum MultiviewLayout : uint8_t {
    HorizontalTop8 = 0,
    HorizontalBottom8 = 1,
    VerticalLeft8 = 2,
    VerticalRight8 = 3,
    HorizontalTop24 = 4,
    HorizontalTop18 = 5,
    Grid4 = 6,
    Grid9 = 7,
    Grid16 = 8,
    Grid25 = 9,
};

class Multiview
{
public:
    Multiview();
    ~Multiview();
    Multiview(const Multiview &) = delete;
    Multiview &operator=(const Multiview &) = delete;

    void Update(MultiviewLayout layout, bool drawNames, bool drawAreas);
    void Render(uint32_t cx, uint32_t cy);
    // The scene under a point of a projector of width by height pixels.
    VYNSource GetSourceByPosition(int x, int y, int width, int height);

    static VYNSource CreateLabel(const char *name, size_t h);
    // Draws one safe-area guide (unit coordinates) scaled to cx by cy; the
    // preview draws its guides with it too.
    static void RenderSafeAreas(gs_vertbuffer_t *vb, int cx, int cy);

    size_t CellCapacity() const { return cellCapacity; }
    size_t CellCount() const { return cellCount; }
    // The label source of the preview (0), the program (1) or scene cell i (2 + i).
    vyn_source_t *Label(size_t index) const
    {
        return index < labelSources.size() ? labelSources[index].Get() : nullptr;
    }
    float SceneWidth() const { return sceneW; }
    float SceneHeight() const { return sceneH; }
    float BigWidth() const { return bigW; }
    float BigHeight() const { return bigH; }

private:
    // Origin of scene cell i in canvas coordinates.
    void CellOrigin(size_t i, float &x, float &y) const;
    void DropScenes();
    void DrawBox(float x, float y, float cx, float cy, uint32_t colour);
    void RenderBigCell(float px, float py, bool preview, vyn_source_t *scene, bool studioMode, float scale, int x,
                       int y);
    void RenderBigLabel(vyn_source_t *label, float posX, float posY, float shift);

    bool labelsShown = false;
    bool safeAreasShown = false;
    MultiviewLayout layout = HorizontalTop8;
    size_t cellCapacity = 0;
    size_t cellCount = 0;

    gs_vertbuffer_t *actionSafeFrame = nullptr;
    gs_vertbuffer_t *graphicsSafeFrame = nullptr;
    gs_vertbuffer_t *fourThreeSafeFrame = nullptr;
    gs_vertbuffer_t *leftMark = nullptr;
    gs_vertbuffer_t *topMark = nullptr;
    gs_vertbuffer_t *rightMark = nullptr;

    std::vector<VYNWeakSource> sceneRefs;
    std::vector<VYNSource> labelSources;

    const float border = 4.0f;
    const float doubleBorder = 8.0f;
    float labelShift = 0.0f;
    float bigW = 0.0f, bigH = 0.0f;
    float cellX = 0.0f, cellY = 0.0f;
    float labelPosX = 0.0f, labelPosY = 0.0f;
    float sceneW = 0.0f, sceneH = 0.0f;
    float bigInnerW = 0.0f, bigInnerH = 0.0f;
    float innerX = 0.0f, innerY = 0.0f;
    float sceneInnerW = 0.0f, sceneInnerH = 0.0f;
    float bigScaleX = 0.0f, bigScaleY = 0.0f;
    float sceneScaleX = 0.0f, sceneScaleY = 0.0f;
    float canvasW = 0.0f, canvasH = 0.0f, canvasRatio = 0.0f;
    // Taken on the GUI thread by Update, for the drawing on the graphics
    // thread.
    VYNBasic *mainWindow = nullptr;
};
