/*
 * Shows a source, a scene, the preview, the studio program or a multiview in a window of its own,
 * either full screen on one screen or as an ordinary window. Once the display exists, the
 * constructor registers VYNRender or VYNRenderMultiview as its draw callback. That callback runs
 * on the graphics thread and draws the target scaled and centred with FitInto. The projected
 * source is shared with that thread under sourceMutex, and its showing count is raised while a
 * projector holds it. Multiview projectors sit in a file-wide list so that
 * UpdateMultiviewProjectors can reapply the saved settings to each of them. Escape, closing, the
 * menu, losing the target screen or losing the source all lead to the main window's
 * DeleteProjector.
 */
#include "canvas/window_projector.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <atomic>
#include <cmath>

#include <util/config-file.h>
#include <vyn-frontend-api.h>

#include "canvas/multiview.hpp"
#include "main-window/window_basic_main.hpp"
#include "scene-editing/source_collection_watch.hpp"
#include "shell/platform.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// The open multiview projectors, in creation order (GUI thread).
QList<VYNProjector *> openMultiviews;
// Raised, under the graphics context, while the multiviews are rebuilt.
std::atomic<bool> multiviewRebuilding = false;
// Written by ReadMultiviewSettings and shared by every multiview projector, so the latest read
// applies to all of them; the mouse handlers consult these flags.
bool clickSwitchesScenes = false;
bool doubleClickTransitions = false;

// All projector settings are read from the "BasicWindow" section of this config.
config_t *Global()
{
    return App()->GlobalConfigFile();
}

} // namespace

// The parent is ignored: the display is built with no parent and Qt::Window, so it is always a
// top-level window.
VYNProjector::VYNProjector(QWidget *parent, vyn_source_t *source, int monitor, ProjectorType type)
    : VYNQTDisplay(nullptr, Qt::Window), projectorType(type)
{
    (void)parent;

    mainWindow = static_cast<VYNBasic *>(vyn_frontend_get_main_window());
    projectedSource = source;
    // A projector of a source closes once the collection no longer has it.
    if (source)
        connect(new SourceCollectionWatch(source, this), &SourceCollectionWatch::LeftCollection, this,
                &VYNProjector::EscapeTriggered);

    // setWindowFlags replaces the whole flag set with this single hint.
    onTop = config_get_bool(Global(), "BasicWindow", "ProjectorAlwaysOnTop");
    if (onTop)
        setWindowFlags(Qt::WindowStaysOnTopHint);

    if (QWindow *handle = windowHandle())
        handle->setProperty("isVYNProjectorWindow", true);

    setWindowIcon(QIcon::fromTheme("vyn", QIcon(":/res/images/vyn_256x256.png")));

    // A monitor of -1 means windowed at 480x270; any other value goes full screen through
    // SetMonitor, which sets monitorIndex before the title below is chosen.
    if (monitor == -1)
        resize(480, 270);
    else
        SetMonitor(monitor);

    UpdateProjectorTitle(SourceName());

    auto *escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    addAction(escape);
    connect(escape, &QAction::triggered, this, &VYNProjector::EscapeTriggered);

    setAttribute(Qt::WA_DeleteOnClose, true);
    // Keeps the application running when a projector is the last window closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    installEventFilter(CreateShortcutFilter(this));

    // DirectConnection runs the lambda in the emitting thread the moment the display exists; the
    // callback chosen here must match the one the destructor removes.
    connect(
        this, &VYNQTDisplay::DisplayCreated, this,
        [this](VYNQTDisplay *) {
            vyn_display_t *display = GetDisplay();
            if (!display)
                return;
            vyn_display_add_draw_callback(
                display, projectorType == ProjectorType::Multiview ? VYNRenderMultiview : VYNRender, this);
            vyn_display_set_background_color(display, 0x000000);
        },
        Qt::DirectConnection);

    connect(qApp, &QGuiApplication::screenRemoved, this, &VYNProjector::ScreenRemoved);

    if (projectorType == ProjectorType::Multiview) {
        multiviewRenderer = std::make_unique<Multiview>();
        int layout;
        bool drawNames, drawAreas;
        ReadMultiviewSettings(layout, drawNames, drawAreas);
        // Only the low byte of the saved layout integer is used as the layout.
        multiviewRenderer->Update(MultiviewLayout(layout & 0xFF), drawNames, drawAreas);
        openMultiviews.push_back(this);
    }

    // Each projector holds one sleep inhibition until its destructor releases it.
    App()->IncrementSleepInhibition();

    if (source)
        vyn_source_inc_showing(source);

    // Set last: the draw callbacks may already be registered and return early until the object is
    // fully set up.
    constructed = true;

    show();
    activateWindow();
}

VYNProjector::~VYNProjector()
{
    // Removing the callback first stops the graphics thread from calling into this object while
    // its members are torn down.
    if (vyn_display_t *display = GetDisplay())
        vyn_display_remove_draw_callback(
            display, projectorType == ProjectorType::Multiview ? VYNRenderMultiview : VYNRender, this);

    {
        // Taken under the lock because a preview projector's draw callback may have swapped
        // projectedSource.
        std::lock_guard lock(sourceMutex);
        if (projectedSource)
            vyn_source_dec_showing(projectedSource);
    }

    if (projectorType == ProjectorType::Multiview) {
        multiviewRenderer.reset();
        // Leaving the list keeps UpdateMultiviewProjectors from reaching a destroyed projector.
        openMultiviews.removeAll(this);
    }

    App()->DecrementSleepInhibition();

    targetScreen = nullptr;

    std::lock_guard lock(sourceMutex);
    projectedSource = nullptr;
}

VYNSource VYNProjector::GetSource()
{
    std::lock_guard lock(sourceMutex);
    return projectedSource;
}

QString VYNProjector::SourceName()
{
    VYNSource source = GetSource();
    return source ? QString::fromUtf8(vyn_source_get_name(source)) : QString();
}

void VYNProjector::ReadMultiviewSettings(int &layout, bool &drawNames, bool &drawAreas)
{
    config_t *global = Global();
    layout = int(config_get_int(global, "BasicWindow", "MultiviewLayout"));
    drawNames = config_get_bool(global, "BasicWindow", "MultiviewDrawNames");
    drawAreas = config_get_bool(global, "BasicWindow", "MultiviewDrawAreas");
    // These two go to the file-wide flags instead of the out-parameters.
    clickSwitchesScenes = config_get_bool(global, "BasicWindow", "MultiviewMouseSwitch");
    doubleClickTransitions = config_get_bool(global, "BasicWindow", "TransitionOnDoubleClick");
}

void VYNProjector::SetIsAlwaysOnTop(bool isOnTop, bool overridden)
{
    onTop = isOnTop;
    // overridden records a choice made from the context menu, reported back through
    // IsAlwaysOnTopOverridden.
    onTopOverridden = overridden;
    SetAlwaysOnTop(this, onTop);
}

void VYNProjector::SetHideCursor()
{
    // Windowed projectors always keep their cursor, and multiviews never hide it.
    if (monitorIndex == -1)
        return;

    bool hideCursor = config_get_bool(Global(), "BasicWindow", "HideProjectorCursor");
    if (hideCursor && projectorType != ProjectorType::Multiview)
        setCursor(Qt::BlankCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void VYNProjector::RenameProjector(QString oldName, QString newName)
{
    if (oldName != newName)
        UpdateProjectorTitle(newName);
}

void VYNProjector::UpdateProjectorTitle(QString name)
{
    // For example, a full-screen scene projector named Main gets QTStr("SceneProjector") + " -
    // Main", while preview, program and multiview titles carry no name. If the type matches no
    // case, the title is the bare name.
    bool window = monitorIndex == -1;
    const char *key = nullptr;
    bool withName = false;

    switch (projectorType) {
    case ProjectorType::Source:
        key = window ? "SourceWindow" : "SourceProjector";
        withName = true;
        break;
    case ProjectorType::Scene:
        key = window ? "SceneWindow" : "SceneProjector";
        withName = true;
        break;
    case ProjectorType::Preview:
        key = window ? "PreviewWindow" : "PreviewProjector";
        break;
    case ProjectorType::StudioProgram:
        key = window ? "StudioProgramWindow" : "StudioProgramProjector";
        break;
    case ProjectorType::Multiview:
        key = window ? "MultiviewWindowed" : "MultiviewProjector";
        break;
    }

    QString title;
    if (!key)
        title = name;
    else if (withName)
        title = QTStr(key) + " - " + name;
    else
        title = QTStr(key);
    setWindowTitle(title);
}

void VYNProjector::SetMonitor(int monitor)
{
    monitorIndex = monitor;
    QList<QScreen *> screens = QGuiApplication::screens();
    // An out-of-range index leaves targetScreen null; the window still goes full screen where it
    // is, and ScreenRemoved then ignores it.
    targetScreen = monitor >= 0 && monitor < screens.size() ? screens[monitor] : nullptr;
    if (targetScreen)
        setGeometry(targetScreen->geometry());
    showFullScreen();
    SetHideCursor();
}

void VYNProjector::UpdateMultiview()
{
    if (!multiviewRenderer)
        return;
    int layout;
    bool drawNames, drawAreas;
    ReadMultiviewSettings(layout, drawNames, drawAreas);
    multiviewRenderer->Update(MultiviewLayout(layout & 0xFF), drawNames, drawAreas);
}

void VYNProjector::UpdateMultiviewProjectors()
{
    // The flag is changed only inside the graphics context, so no multiview frame is mid-render
    // while the renderers are updated; the draw callbacks skip frames while it is true.
    vyn_enter_graphics();
    multiviewRebuilding = true;
    vyn_leave_graphics();

    for (VYNProjector *projector : openMultiviews)
        projector->UpdateMultiview();

    vyn_enter_graphics();
    multiviewRebuilding = false;
    vyn_leave_graphics();
}

// If any size is zero, every field stays zeroed. Example: a 1920x1200 window with a 1920x1080
// target has aspect 1.6, below 1.78, so it is width-bound: scale 1, newCX 1920, newCY 1080, x 0, y
// 60.
VYNProjector::Fit VYNProjector::FitInto(uint32_t cx, uint32_t cy, uint32_t targetCX, uint32_t targetCY)
{
    Fit fit = {};
    if (!cx || !cy || !targetCX || !targetCY)
        return fit;

    double windowAspect = double(cx) / double(cy);
    double targetAspect = double(targetCX) / double(targetCY);
    if (windowAspect > targetAspect) {
        fit.scale = float(cy) / float(targetCY);
        fit.newCX = int(targetAspect * double(cy));
        fit.newCY = int(cy);
    } else {
        fit.scale = float(cx) / float(targetCX);
        fit.newCX = int(cx);
        fit.newCY = int(double(cx) / targetAspect);
    }
    fit.x = int(cx) / 2 - fit.newCX / 2;
    fit.y = int(cy) / 2 - fit.newCY / 2;
    return fit;
}

void VYNProjector::TargetSize(uint32_t &targetCX, uint32_t &targetCY)
{
    VYNSource source = GetSource();
    if (source) {
        // The source size is clamped to at least 1 so that FitInto still produces a fit; the
        // canvas size is used as reported.
        targetCX = std::max(vyn_source_get_width(source), 1u);
        targetCY = std::max(vyn_source_get_height(source), 1u);
    } else {
        struct vyn_video_info ovi = {};
        vyn_get_video_info(&ovi);
        targetCX = ovi.base_width;
        targetCY = ovi.base_height;
    }
}

void VYNProjector::VYNRender(void *data, uint32_t cx, uint32_t cy)
{
    auto *window = static_cast<VYNProjector *>(data);
    if (!window->constructed)
        return;

    VYNBasic *main = window->mainWindow;
    VYNSource source = window->GetSource();

    uint32_t targetCX, targetCY;
    window->TargetSize(targetCX, targetCY);
    Fit fit = FitInto(cx, cy, targetCX, targetCY);

    gs_projection_push();
    gs_viewport_push();
    // The viewport is the fitted rectangle, and the ortho projection spans target units, so the
    // source draws in its own pixel coordinates.
    gs_set_viewport(fit.x, fit.y, int(fit.scale * float(targetCX)), int(fit.scale * float(targetCY)));
    gs_ortho(0.0f, float(targetCX), 0.0f, float(targetCY), -100.0f, 100.0f);

    // In studio mode a preview projector follows the main window's current scene, moving the
    // showing count from the old source to the new one. Otherwise it drops its source and draws
    // the main texture instead.
    if (window->projectorType == ProjectorType::Preview) {
        if (main && main->IsPreviewProgramMode()) {
            VYNSource current = main->GetCurrentSceneSource();
            std::lock_guard lock(window->sourceMutex);
            if (current != window->projectedSource.Get()) {
                if (window->projectedSource)
                    vyn_source_dec_showing(window->projectedSource);
                if (current)
                    vyn_source_inc_showing(current);
                window->projectedSource = current;
                source = current;
            }
        } else {
            std::lock_guard lock(window->sourceMutex);
            if (window->projectedSource) {
                vyn_source_dec_showing(window->projectedSource);
                window->projectedSource = nullptr;
            }
        }
    }

    if (source)
        vyn_source_video_render(source);
    else
        vyn_render_main_texture();

    gs_viewport_pop();
    gs_projection_pop();
}

void VYNProjector::VYNRenderMultiview(void *data, uint32_t cx, uint32_t cy)
{
    auto *window = static_cast<VYNProjector *>(data);
    if (multiviewRebuilding || !window->constructed || !window->multiviewRenderer)
        return;
    window->multiviewRenderer->Render(cx, cy);
}

void VYNProjector::mousePressEvent(QMouseEvent *event)
{
    VYNQTDisplay::mousePressEvent(event);

    VYNBasic *main = mainWindow;

    // The scene is requested by method name, and only when the click lands on a scene other than
    // the current one.
    if (event->button() == Qt::LeftButton && projectorType == ProjectorType::Multiview && clickSwitchesScenes &&
        multiviewRenderer && main) {
        QPointF pos = event->position();
        // The click is rounded to whole pixels and passed with the widget size so the multiview
        // can map it to a cell.
        VYNSource scene = multiviewRenderer->GetSourceByPosition(int(std::lround(pos.x())), int(std::lround(pos.y())),
                                                                 width(), height());
        if (scene && scene != main->GetCurrentSceneSource().Get())
            QMetaObject::invokeMethod(main, "SetCurrentScene", Q_ARG(VYNSource, scene), Q_ARG(bool, false));
    }

    if (event->button() == Qt::RightButton) {
        QMenu popup(this);

        // Parented to the popup, so it is destroyed when exec returns and the popup goes out of
        // scope.
        auto *projectorMenu = new QMenu(QTStr("Fullscreen"), &popup);
        if (main)
            main->AddProjectorMenuMonitors(projectorMenu, this, SLOT(OpenFullScreenProjector()));
        popup.addMenu(projectorMenu);

        // A full-screen projector offers Windowed, and a windowed projector that is not maximised
        // offers a resize that trims it to the content.
        if (monitorIndex > -1)
            popup.addAction(QTStr("Windowed"), this, &VYNProjector::OpenWindowedProjector);
        else if (!isMaximized())
            popup.addAction(QTStr("ResizeProjectorWindowToContent"), this, &VYNProjector::ResizeToContent);

        QAction *alwaysOnTopButton = new QAction(QTStr("Basic.MainMenu.View.AlwaysOnTop"), &popup);
        alwaysOnTopButton->setCheckable(true);
        alwaysOnTopButton->setChecked(onTop);
        connect(alwaysOnTopButton, &QAction::toggled, this, &VYNProjector::AlwaysOnTopToggled);
        popup.addAction(alwaysOnTopButton);

        popup.addAction(QTStr("Close"), this, &VYNProjector::EscapeTriggered);
        popup.exec(QCursor::pos());
    }
}

void VYNProjector::mouseDoubleClickEvent(QMouseEvent *event)
{
    VYNQTDisplay::mouseDoubleClickEvent(event);

    // Double-click transitions need click switching, the double-click setting and studio mode all
    // at once.
    if (projectorType != ProjectorType::Multiview || !clickSwitchesScenes || !doubleClickTransitions ||
        !multiviewRenderer)
        return;

    VYNBasic *main = mainWindow;
    if (!main || !main->IsPreviewProgramMode() || event->button() != Qt::LeftButton)
        return;

    QPointF pos = event->position();
    VYNSource scene =
        multiviewRenderer->GetSourceByPosition(int(std::lround(pos.x())), int(std::lround(pos.y())), width(), height());
    // This compares with the program source rather than the current preview scene, so
    // double-clicking the scene already on program does nothing.
    if (scene && scene != main->GetProgramSource().Get())
        QMetaObject::invokeMethod(main, "TransitionToScene", Q_ARG(VYNSource, scene), Q_ARG(bool, false),
                                  Q_ARG(bool, false), Q_ARG(int, 0), Q_ARG(bool, false), Q_ARG(bool, false));
}

void VYNProjector::EscapeTriggered()
{
    // Without a main window, Escape and close requests do nothing.
    if (mainWindow)
        mainWindow->DeleteProjector(this);
}

void VYNProjector::OpenFullScreenProjector()
{
    // Geometry is saved only while windowed, so OpenWindowedProjector can restore it later.
    if (!isFullScreen())
        windowedGeometry = geometry();

    // The triggering action must carry a "monitor" property; if it is missing, toInt yields 0.
    int monitor = sender()->property("monitor").toInt();
    SetMonitor(monitor);
    UpdateProjectorTitle(SourceName());
}

void VYNProjector::OpenWindowedProjector()
{
    showFullScreen();
    showNormal();
    setCursor(Qt::ArrowCursor);

    // A null rectangle means the projector was never windowed, so it gets the default size.
    if (windowedGeometry.isNull())
        resize(480, 270);
    else
        setGeometry(windowedGeometry);

    monitorIndex = -1;
    UpdateProjectorTitle(SourceName());
    targetScreen = nullptr;
}

void VYNProjector::ResizeToContent()
{
    uint32_t targetCX, targetCY;
    TargetSize(targetCX, targetCY);

    int W = width();
    int H = height();
    // Example: an 800x600 window with a 1920x1080 target is width-bound, giving newCY 450 and y
    // 75, so the window is resized to 800x450.
    Fit fit = FitInto(uint32_t(W), uint32_t(H), targetCX, targetCY);
    resize(W - 2 * fit.x, H - 2 * fit.y);
}

void VYNProjector::AlwaysOnTopToggled(bool alwaysOnTop)
{
    SetIsAlwaysOnTop(alwaysOnTop, true);
}

void VYNProjector::closeEvent(QCloseEvent *event)
{
    EscapeTriggered();
    event->accept();
}

void VYNProjector::ScreenRemoved(QScreen *screen_)
{
    // Windowed projectors, and those whose screen was never found, ignore screen removals.
    if (monitorIndex < 0 || !targetScreen)
        return;
    if (screen_ == targetScreen)
        EscapeTriggered();
}
