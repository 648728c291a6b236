/*
 * Runs a window that draws one source scaled to fit its preview widget and forwards pointer,
 * wheel, focus and key events from that widget into the source. FitSource computes the centred,
 * aspect-preserving rectangle. DrawPreview uses it to place the rendered source, and
 * GetSourceRelativeXY uses the same rectangle in reverse to turn widget coordinates into source
 * pixels. The event filter built in the constructor routes each Qt event type to one Handle
 * method. The draw callback is registered once the display exists and is removed on an accepted
 * close or in the destructor.
 */
#include "properties/window_basic_interaction.hpp"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

#include <graphics/graphics.h>
#include <util/config-file.h>

#include "scene-editing/source_collection_watch.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_interaction.h"

// Whichever axis is tighter sets the scale and the other axis is letterboxed. For example, a
// 1920x1080 source in an 800x600 area has window aspect 1.333, not above 1.778, so scale =
// 800/1920 ≈ 0.417, fit is 800x450, and x = 0, y = 300 - 225 = 75.
InteractionFit FitSource(uint32_t sw, uint32_t sh, int cx, int cy)
{
    // A zero width or height is raised to 1 so the aspect division and the later scale divisions
    // never divide by zero for the source.
    sw = std::max(sw, 1u);
    sh = std::max(sh, 1u);

    double baseAspect = double(sw) / double(sh);
    double windowAspect = double(cx) / double(cy);
    InteractionFit fit;
    if (windowAspect > baseAspect) {
        fit.scale = float(cy) / float(sh);
        fit.cx = int(double(cy) * baseAspect);
        fit.cy = cy;
    } else {
        fit.scale = float(cx) / float(sw);
        fit.cx = cx;
        fit.cy = int(double(cx) / baseAspect);
    }
    // Integer halves centre the fitted rectangle; the axis that fills the area always gets an
    // offset of 0.
    fit.x = cx / 2 - fit.cx / 2;
    fit.y = cy / 2 - fit.cy / 2;
    return fit;
}

VYNBasicInteraction::VYNBasicInteraction(QWidget *parent, VYNSource source_)
    : QDialog(parent), ui(new Ui_VYNBasicInteraction), source(source_),
      renamedSignal(vyn_source_get_signal_handler(source), "rename", VYNBasicInteraction::SourceRenamed, this),
      eventFilter(BuildEventFilter())
{
    // The stored window size is read here but applied only after setupUi, and only when both sides
    // exceed 400, so missing or tiny saved values keep the designer size.
    int cx = (int)config_get_int(GetGlobalConfig(), "InteractionWindow", "cx");
    int cy = (int)config_get_int(GetGlobalConfig(), "InteractionWindow", "cy");

    // The watch is parented to this window, and the window closes as soon as the source leaves the
    // collection.
    connect(new SourceCollectionWatch(source, this), &SourceCollectionWatch::LeftCollection, this,
            &VYNBasicInteraction::close);

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    ui->setupUi(this);

    // Mouse tracking makes moves without a held button reach the filter, and strong focus lets the
    // preview take keyboard focus so key and focus events can be forwarded.
    ui->preview->setMouseTracking(true);
    ui->preview->setFocusPolicy(Qt::StrongFocus);
    ui->preview->installEventFilter(eventFilter.get());

    if (cx > 400 && cy > 400)
        resize(cx, cy);

    const char *name = vyn_source_get_name(source);
    setWindowTitle(QTStr("Basic.InteractionWindow").arg(QString::fromUtf8(name ? name : "")));

    // The display may not exist yet when the constructor runs, so the draw callback is attached
    // only when the preview reports DisplayCreated.
    auto addDrawCallback = [this]() {
        if (vyn_display_t *display = ui->preview->GetDisplay())
            vyn_display_add_draw_callback(display, VYNBasicInteraction::DrawPreview, this);
    };
    connect(ui->preview, &VYNQTDisplay::DisplayCreated, this, addDrawCallback);
}

VYNBasicInteraction::~VYNBasicInteraction()
{
    // Drawing stops before the source goes, also when no close event came.
    if (vyn_display_t *display = ui->preview->GetDisplay())
        vyn_display_remove_draw_callback(display, VYNBasicInteraction::DrawPreview, this);

    // The filter is detached from the preview before it is destroyed, and the source is released
    // last, after the rename signal is disconnected, so no callback can reach a half-destroyed
    // window.
    ui->preview->removeEventFilter(eventFilter.get());
    eventFilter.reset();
    renamedSignal.Disconnect();
    source = nullptr;
}

void VYNBasicInteraction::Init()
{
    show();
}

VYNEventFilter *VYNBasicInteraction::BuildEventFilter()
{
    // Returning true consumes the event so the preview widget does not also act on it; unlisted
    // types return false and go on to Qt as usual.
    return new VYNEventFilter([this](QObject *, QEvent *event) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return HandleMouseClickEvent(static_cast<QMouseEvent *>(event));
        case QEvent::MouseMove:
        // Entering the widget is treated like a move, so the source learns the pointer position at
        // once.
        case QEvent::Enter:
            return HandleMouseMoveEvent(static_cast<QSinglePointEvent *>(event));
        case QEvent::Leave:
            // Leave passes null, which HandleMouseMoveEvent sends as a mouse-leave with zeroed
            // coordinates.
            return HandleMouseMoveEvent(nullptr);
        case QEvent::Wheel:
            return HandleMouseWheelEvent(static_cast<QWheelEvent *>(event));
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            return HandleFocusEvent(static_cast<QFocusEvent *>(event));
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return HandleKeyEvent(static_cast<QKeyEvent *>(event));
        default:
            return false;
        }
    });
}

// The rename signal may fire off the GUI thread, so the title is set through invokeMethod; with
// the default connection type Qt queues the call when the threads differ.
void VYNBasicInteraction::SourceRenamed(void *data, calldata_t *params)
{
    const char *name = calldata_string(params, "new_name");
    QString title = QTStr("Basic.InteractionWindow").arg(QString::fromUtf8(name ? name : ""));
    QMetaObject::invokeMethod(static_cast<VYNBasicInteraction *>(data), "setWindowTitle", Q_ARG(QString, title));
}

void VYNBasicInteraction::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
    VYNBasicInteraction *window = static_cast<VYNBasicInteraction *>(data);
    // After the destructor clears source, a late draw call renders nothing.
    if (!window->source)
        return;

    uint32_t sourceCX = std::max(vyn_source_get_width(window->source), 1u);
    uint32_t sourceCY = std::max(vyn_source_get_height(window->source), 1u);
    InteractionFit fit = FitSource(sourceCX, sourceCY, int(cx), int(cy));
    // The viewport size comes from scale times the source size, while gs_ortho maps source pixels
    // 0..sourceCX and 0..sourceCY onto that viewport.
    int viewCX = int(fit.scale * float(sourceCX));
    int viewCY = int(fit.scale * float(sourceCY));

    gs_viewport_push();
    gs_projection_push();
    // Linear sRGB is turned on only for this render, and the previous state is restored before the
    // viewport and projection are popped.
    const bool previous = gs_set_linear_srgb(true);

    gs_ortho(0.0f, float(sourceCX), 0.0f, float(sourceCY), -100.0f, 100.0f);
    gs_set_viewport(fit.x, fit.y, viewCX, viewCY);
    vyn_source_video_render(window->source);

    gs_set_linear_srgb(previous);
    gs_projection_pop();
    gs_viewport_pop();
}

void VYNBasicInteraction::closeEvent(QCloseEvent *event)
{
    // The base handler decides acceptance; the size is saved and drawing stopped only when the
    // close really goes ahead.
    QDialog::closeEvent(event);
    if (!event->isAccepted())
        return;

    config_set_int(GetGlobalConfig(), "InteractionWindow", "cx", width());
    config_set_int(GetGlobalConfig(), "InteractionWindow", "cy", height());

    if (vyn_display_t *display = ui->preview->GetDisplay())
        vyn_display_remove_draw_callback(display, VYNBasicInteraction::DrawPreview, this);
}

bool VYNBasicInteraction::nativeEvent(const QByteArray &, void *, qintptr *)
{
    // Returning false leaves every native message to Qt's normal handling.
    return false;
}

// Keyboard modifiers are combined with the buttons currently held. On a release, the released
// button is no longer in buttons(), so it is absent from the flags.
static uint32_t TranslateQtMouseEventModifiers(QSinglePointEvent *event)
{
    uint32_t modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());

    if (event->buttons() & Qt::LeftButton)
        modifiers |= INTERACT_MOUSE_LEFT;
    if (event->buttons() & Qt::MiddleButton)
        modifiers |= INTERACT_MOUSE_MIDDLE;
    if (event->buttons() & Qt::RightButton)
        modifiers |= INTERACT_MOUSE_RIGHT;

    return modifiers;
}

// Widget coordinates are scaled by the device pixel ratio to match the display's pixel size and
// then mapped through the same fit DrawPreview uses. For example, an 800x600 widget at ratio 1
// with a 1920x1080 source gives fit.y = 75 and scale ≈ 0.417, so the point (400,300) becomes
// (960,540).
bool VYNBasicInteraction::GetSourceRelativeXY(int mouseX, int mouseY, int &relX, int &relY)
{
    float pixelRatio = float(devicePixelRatioF());
    int mouseXscaled = (int)std::round(float(mouseX) * pixelRatio);
    int mouseYscaled = (int)std::round(float(mouseY) * pixelRatio);

    QSize size = ui->preview->size() * ui->preview->devicePixelRatioF();

    uint32_t sourceCX = std::max(vyn_source_get_width(source), 1u);
    uint32_t sourceCY = std::max(vyn_source_get_height(source), 1u);

    InteractionFit fit = FitSource(sourceCX, sourceCY, size.width(), size.height());

    // When fit.x is positive, the fit fills the height and fit.y is 0, so only the horizontal
    // offset needs removing; otherwise only the vertical one does.
    if (fit.x > 0) {
        relX = int(float(mouseXscaled - fit.x) / fit.scale);
        relY = int(float(mouseYscaled) / fit.scale);
    } else {
        relX = int(float(mouseXscaled) / fit.scale);
        relY = int(float(mouseYscaled - fit.y) / fit.scale);
    }

    // Points left of or above the fitted picture, or past its size, report false. The upper bound
    // is inclusive, so relX == sourceCX still counts as inside. The computed coordinates are
    // written even when false is returned.
    if (relX < 0 || relX > int(sourceCX))
        return false;
    if (relY < 0 || relY > int(sourceCY))
        return false;

    return true;
}

bool VYNBasicInteraction::HandleMouseClickEvent(QMouseEvent *event)
{
    bool mouseUp = event->type() == QEvent::MouseButtonRelease;
    // A double click is sent as a second click with clickCount 2; the press and release around it
    // keep clickCount 1.
    int clickCount = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    int button = 0;

    struct vyn_mouse_event mouseEvent = {};
    mouseEvent.modifiers = TranslateQtMouseEventModifiers(event);

    switch (event->button()) {
    case Qt::LeftButton:
        button = 0;
        break;
    case Qt::MiddleButton:
        button = 1;
        break;
    case Qt::RightButton:
        button = 2;
        break;
    default:
        // Buttons other than left, middle and right are logged and returned unhandled, so Qt goes
        // on processing them.
        blog(LOG_WARNING, "unknown button type %d", int(event->button()));
        return false;
    }

    QPoint pos = event->position().toPoint();
    bool insideSource = GetSourceRelativeXY(pos.x(), pos.y(), mouseEvent.x, mouseEvent.y);

    // A release is forwarded even outside the picture, so a press that began inside still reaches
    // the source as a release. Presses outside the picture are dropped but still consumed.
    if (mouseUp || insideSource)
        vyn_source_send_mouse_click(source, &mouseEvent, button, mouseUp, clickCount);

    return true;
}

bool VYNBasicInteraction::HandleMouseMoveEvent(QSinglePointEvent *event)
{
    struct vyn_mouse_event mouseEvent = {};
    // Without an event, or when the point falls outside the picture, the move is sent with the
    // leave flag set.
    bool mouseLeave = true;

    if (event) {
        mouseEvent.modifiers = TranslateQtMouseEventModifiers(event);
        QPoint pos = event->position().toPoint();
        mouseLeave = !GetSourceRelativeXY(pos.x(), pos.y(), mouseEvent.x, mouseEvent.y);
    }

    vyn_source_send_mouse_move(source, &mouseEvent, mouseLeave);
    return true;
}

bool VYNBasicInteraction::HandleMouseWheelEvent(QWheelEvent *event)
{
    struct vyn_mouse_event mouseEvent = {};
    mouseEvent.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());

    int xDelta = 0;
    int yDelta = 0;

    const QPoint angleDelta = event->angleDelta();
    const QPoint pixelDelta = event->pixelDelta();
    // Pixel deltas are preferred when the device supplies them. Only one axis is sent per event:
    // horizontal if angleDelta has an x part, else vertical. For example, angleDelta (0,120) with
    // no pixel delta sends yDelta = 120.
    if (!pixelDelta.isNull()) {
        if (angleDelta.x())
            xDelta = pixelDelta.x();
        else
            yDelta = pixelDelta.y();
    } else {
        if (angleDelta.x())
            xDelta = angleDelta.x();
        else
            yDelta = angleDelta.y();
    }

    const QPointF position = event->position();
    // Wheel events outside the picture are not sent but are still consumed.
    if (GetSourceRelativeXY(int(position.x()), int(position.y()), mouseEvent.x, mouseEvent.y))
        vyn_source_send_mouse_wheel(source, &mouseEvent, xDelta, yDelta);

    return true;
}

bool VYNBasicInteraction::HandleFocusEvent(QFocusEvent *event)
{
    vyn_source_send_focus(source, event->type() == QEvent::FocusIn);
    return true;
}

bool VYNBasicInteraction::HandleKeyEvent(QKeyEvent *event)
{
    struct vyn_key_event keyEvent;

    // text is held in a local QByteArray, so keyEvent.text stays valid for the duration of the
    // send call below.
    QByteArray text = event->text().toUtf8();
    keyEvent.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
    // Keypad keys are flagged separately so the source can tell them from the main keys.
    if (event->modifiers() & Qt::KeypadModifier)
        keyEvent.modifiers |= INTERACT_IS_KEY_PAD;
    keyEvent.text = text.data();
    keyEvent.native_modifiers = event->nativeModifiers();
    keyEvent.native_scancode = event->nativeScanCode();
    keyEvent.native_vkey = event->nativeVirtualKey();

    vyn_source_send_key_click(source, &keyEvent, event->type() == QEvent::KeyRelease);
    return true;
}
