#pragma once

#include <QPointF>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <graphics/matrix4.h>
#include <graphics/vec2.h>

#include <vyn.h>

#include "shell/qt_display.hpp"

class QMouseEvent;
class VYNBasic;

// Moves the selected items of the scene and of its groups by the offset (in
// the scene's pixels): locked items and everything inside locked groups stay;
// a selected group moves with its items; an unselected group passes the
// offset, turned into its own coordinates, on to its items.
void MoveSelectedItems(vyn_scene_t *scene, const vec2 &offset);

// Whether the item's source has video (an audio-only item has no box).
bool HasVideo(vyn_sceneitem_t *item);

// Handles of a scene item's box, as bits: sides combine into corners.
enum class PreviewHandleFlags : uint32_t {
    None = 0,
    Left = 1,
    Right = 2,
    Top = 4,
    Bottom = 8,
    TopLeft = Top | Left,
    TopRight = Top | Right,
    BottomLeft = Bottom | Left,
    BottomRight = Bottom | Right,
    Rotate = 16,
};

// The canvas view in the middle of the main window: shows the scene being
// edited, fitted to the widget or at a fixed zoom with a movable view, and
// lets the user select, move, stretch, crop and rotate its items.
class VYNBasicPreview : public VYNQTDisplay
{
    Q_OBJECT

public:
    explicit VYNBasicPreview(QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~VYNBasicPreview() override;

    // Instances live in the engine's allocator.
    static void *operator new(size_t size);
    static void operator delete(void *ptr);

    static VYNBasicPreview *Get();
    // The main window the preview belongs to; null outside one.
    VYNBasic *Main() const;

    // Lock, zoom and pan.
    bool Locked() const { return editLocked; }
    void SetLocked(bool locked) { editLocked = locked; }
    void ToggleLocked() { editLocked = !editLocked.load(); }
    bool IsFixedScaling() const { return fixedZoom; }
    void SetFixedScaling(bool fixed) { fixedZoom = fixed; }
    int32_t GetScalingLevel() const { return zoomLevel; }
    void SetScalingLevel(int32_t level);
    float GetScalingAmount() const { return zoomFactor; }
    void SetScalingAmount(float factor);
    QPointF GetScrollOffset() const { return QPointF(scrollOffset.x, scrollOffset.y); }
    void SetScrollingOffset(float x, float y) { vec2_set(&scrollOffset, x, y); }
    void ResetScrollingOffset() { vec2_zero(&scrollOffset); }
    // The zoom kept with a scene collection. A level or an offset that is no
    // usable number (a damaged file) leaves the preview fitted to its widget,
    // at level 0 and without offset.
    void RestoreScaling(bool fixed, long long level, double offsetX, double offsetY);

    // Zoom steps go no further: beyond them the canvas's size in pixels no
    // longer fits the numbers the placement is computed in.
    static constexpr int32_t MaxZoomLevel = 60;
    static constexpr double MaxScrollOffset = 1e7;
    bool IsPanning() const { return panMode; }

    // Hover list shared with the source list and the drawing; every access
    // holds the lock.
    std::mutex &ItemListLock() { return itemListLock; }
    // The only hovered item (null clears the list); takes the lock.
    void SetHoveredItem(vyn_sceneitem_t *item);
    void ClearHoveredItems();
    bool IsHovered(vyn_sceneitem_t *item);

    // Hit tests on the edited scene, in canvas pixels.
    vec2 GetMouseEventPos(QMouseEvent *event);
    VYNSceneItem GetItemAtPos(const vec2 &pos, bool selectBelow);
    bool SelectedAtPos(const vec2 &pos);
    static vec2 GetItemSize(vyn_sceneitem_t *item);
    void DoSelect(const vec2 &pos);
    void DoCtrlSelect(const vec2 &pos);
    void ProcessClick(const vec2 &pos);
    void BoxItems(const vec2 &startPos, const vec2 &pos);
    void GetStretchHandleData(const vec2 &pos, bool ignoreGroup);
    void UpdateCursor(uint32_t flags);
    uint32_t DragHandle() const { return dragHandle; }
    vyn_sceneitem_t *DragItem() const { return dragItem; }

    // Editing by the pointer.
    void MoveItems(const vec2 &pos);
    void SnapItemMovement(vec2 &offset);
    vec3 GetSnapOffset(const vec3 &tl, const vec3 &br);
    void StretchItem(const vec2 &pos);
    void ClampAspect(vec3 &tl, vec3 &br, vec2 &size, const vec2 &baseSize);
    void SnapStretchingToScreen(vec3 &tl, vec3 &br);
    vec3 CalculateStretchPos(const vec3 &tl, const vec3 &br);
    void CropItem(const vec2 &pos);
    void RotateItem(const vec2 &pos);

    // Drawing on the graphics thread.
    void DrawOverflow();
    void DrawSceneEditing();
    void DrawSpacingHelpers();
    void DrawSelectedItems(vyn_scene_t *scene);
    // `groupRotation`: the sum of the rotations of the groups the item is in.
    void DrawSelectedItem(vyn_sceneitem_t *item, float groupRotation);
    void DrawSelectedOverflows(vyn_scene_t *scene);
    void DrawSelectedOverflow(vyn_sceneitem_t *item);
    bool DrawSelectionBox(float x1, float y1, float x2, float y2, gs_vertbuffer_t *rect);
    void RenderSpacingHelper(int sideIndex, vec3 &start, vec3 &end, vec3 &viewport, float pixelRatio);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    friend class PreviewTest;

    void CaptureUndoState();
    void RecordUndoState();
    // Resumes the group's automatic resize when a drag suspended it.
    void EndGroupResize();

    // Display and zoom.
    // Also read by the overlays' drawing on the graphics thread.
    std::atomic<bool> editLocked = false;
    bool panMode = false;
    bool fixedZoom = false;
    int32_t zoomLevel = 0;
    float zoomFactor = 1.0f;
    vec2 scrollOffset = {};
    vec2 panAnchor = {};

    // Selection and dragging. The lists hold references so that an item
    // removed while the button is down stays valid until it is used.
    std::vector<VYNSceneItem> hoverItems;
    std::vector<VYNSceneItem> pressSelection;
    std::mutex itemListLock;
    bool buttonDown = false;
    bool dragged = false;
    bool pressedOnSelection = false;
    bool cropMode = false;
    bool rubberBand = false;
    vec2 pressPos = {};
    vec2 lastPos = {};
    VYNSceneItem dragItem;
    VYNSceneItem dragItemGroup;
    bool groupResizeDeferred = false;
    uint32_t dragHandle = 0;
    float rotateStartAngle = 0.0f;
    vec2 rotateCenter = {};
    vec2 rotateOffset = {};
    vec2 dragItemSize = {};
    vyn_sceneitem_crop dragStartCrop = {};
    matrix4 itemToCanvas = {};
    matrix4 canvasToItem = {};
    matrix4 groupInverse = {};

    // Transform edits of one drag.
    vec2 movedSoFar = {};
    VYNData undoTransforms;
    bool transformTouched = false;

    // Overlay resources, created on the graphics thread.
    gs_texture_t *overflowTexture = nullptr;
    gs_vertbuffer_t *unitRectBuffer = nullptr;
    gs_vertbuffer_t *knobBuffer = nullptr;
    VYNSource spacingLabels[4];
    int32_t spacingLabelValues[4] = {};
};
