#pragma once

#include <QPointF>

#include <cstddef>

#include "shell/qt_display.hpp"

// The canvas view in the middle of the main window: shows the scene being
// edited, fitted to the widget or at a fixed zoom with a movable view.
class VYNBasicPreview : public VYNQTDisplay
{
    Q_OBJECT

public:
    explicit VYNBasicPreview(QWidget *parent, Qt::WindowFlags flags = Qt::WindowFlags());
    ~VYNBasicPreview() override;

    // Instances live in the engine's allocator.
    static void *operator new(size_t size);
    static void operator delete(void *ptr);

    bool Locked() const { return editLocked; }
    void SetLocked(bool locked) { editLocked = locked; }
    bool IsFixedScaling() const { return fixedZoom; }
    void SetFixedScaling(bool fixed) { fixedZoom = fixed; }
    int32_t GetScalingLevel() const { return zoomLevel; }
    float GetScalingAmount() const { return zoomFactor; }
    QPointF GetScrollOffset() const { return scrollOffset; }

private:
    bool editLocked = false;
    bool panMode = false;
    bool fixedZoom = false;
    int32_t zoomLevel = 0;
    float zoomFactor = 1.0f;
    QPointF scrollOffset;
    QPointF panAnchor;
};
