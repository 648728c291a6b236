#pragma once

// Projector windows: a source, a scene, the preview, the studio-mode program
// or the multiview, full screen on one screen or in an ordinary window.

#include <QList>
#include <QMetaType>
#include <QRect>

#include <memory>
#include <mutex>
#include <string>

#include <vyn.hpp>

#include "shell/qt_display.hpp"

class QMouseEvent;
class QCloseEvent;
class QScreen;
class Multiview;
class VYNBasic;

// The kinds of projector, numbered as saved with the scene collection.
enum class ProjectorType : int { Source, Scene, Preview, StudioProgram, Multiview };

// A projector as saved with the scene collection.
struct SavedProjectorInfo {
    ProjectorType type = ProjectorType::Source;
    int monitor = -1;
    std::string geometry;
    std::string name;
    bool alwaysOnTop = false;
    bool alwaysOnTopOverridden = false;
};

Q_DECLARE_METATYPE(SavedProjectorInfo *)

class VYNProjector : public VYNQTDisplay
{
    Q_OBJECT

public:
    VYNProjector(QWidget *parent, vyn_source_t *source, int monitor, ProjectorType type);
    ~VYNProjector() override;

    int GetMonitor() const { return monitorIndex; }
    VYNSource GetSource();
    ProjectorType GetProjectorType() const { return projectorType; }
    bool IsAlwaysOnTop() const { return onTop; }
    bool IsAlwaysOnTopOverridden() const { return onTopOverridden; }
    void SetIsAlwaysOnTop(bool onTop, bool overridden);
    void SetHideCursor();
    void RenameProjector(QString oldName, QString newName);
    void UpdateProjectorTitle(QString name);
    void SetMonitor(int monitor);
    void UpdateMultiview();
    Multiview *GetMultiview() const { return multiviewRenderer.get(); }

    static void UpdateMultiviewProjectors();

    // Draw callbacks of the engine display (graphics thread).
    static void VYNRender(void *data, uint32_t cx, uint32_t cy);
    static void VYNRenderMultiview(void *data, uint32_t cx, uint32_t cy);

    // Size of a target fitted into cx by cy keeping its aspect ratio, and the
    // offsets that centre it.
    struct Fit {
        float scale;
        int x, y;
        int newCX, newCY;
    };
    static Fit FitInto(uint32_t cx, uint32_t cy, uint32_t targetCX, uint32_t targetCY);

private slots:
    void EscapeTriggered();
    void OpenFullScreenProjector();
    void ResizeToContent();
    void OpenWindowedProjector();
    void AlwaysOnTopToggled(bool alwaysOnTop);
    void ScreenRemoved(QScreen *screen_);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend class ProjectorTest;

    // Name of the held source; empty when there is none.
    QString SourceName();
    // The target size: the held source's, else the canvas's.
    void TargetSize(uint32_t &targetCX, uint32_t &targetCY);
    void ReadMultiviewSettings(int &layout, bool &drawNames, bool &drawAreas);

    // Guards projectedSource: a preview projector's draw callback replaces it
    // on the graphics thread while the GUI thread may read it.
    std::mutex sourceMutex;
    VYNSource projectedSource;
    bool onTop = false;
    bool onTopOverridden = false;
    int monitorIndex = -1;
    ProjectorType projectorType;
    std::unique_ptr<Multiview> multiviewRenderer;
    bool constructed = false;
    QRect windowedGeometry;
    QScreen *targetScreen = nullptr;
    // The main window that owns this projector, taken on the GUI thread at
    // construction, so the draw callback need not ask the GUI thread.
    VYNBasic *mainWindow = nullptr;
};
