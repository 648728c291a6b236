/*
 * Ties one engine display to this widget's native window. The display is made lazily once the
 * window is exposed: on paint, resize, showing or a screen change. It is resized in device pixels
 * when the widget, its visibility or its screen's ratio changes, and kept in place by watching
 * non-native ancestors. The widget does no toolkit painting, and after DestroyDisplay no display
 * is made again.
 */
#include "qt_display.hpp"

#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <cmath>

#include "shell/qt_wrappers.hpp"

VYNQTDisplay::VYNQTDisplay(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    // Lets VYNQTDisplay pointers be carried by queued signal connections, as DisplayCreated does.
    qRegisterMetaType<VYNQTDisplay *>();

    // These attributes make the widget paint straight to the screen through its own native window
    // with no background fill; paintEngine returning null goes with this.
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_StaticContents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);

    QWindow *window = windowHandle();
    // Becoming visible creates or resizes the display, and a screen change creates it if needed
    // and resizes it for that screen's ratio.
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) { OnVisibleChanged(visible); });
    connect(window, &QWindow::screenChanged, this, [this](QScreen *screen) { OnScreenChanged(screen); });

    WatchAncestors();
}

VYNQTDisplay::~VYNQTDisplay()
{
    // The native window outlives this part of the widget: the widget's own
    // destructor hides and destroys it afterwards, and what it sends then
    // would reach a display that is gone (and could make a new one).
    if (QWindow *window = windowHandle())
        window->disconnect(this);
    display = nullptr;
}

void VYNQTDisplay::GetDeviceSize(qreal ratio, uint32_t &cx, uint32_t &cy) const
{
    QSize size = this->size();
    // Rounded to the nearest pixel: 401 wide at ratio 1.5 gives 601.5, stored as 602.
    cx = static_cast<uint32_t>(std::lround(size.width() * ratio));
    cy = static_cast<uint32_t>(std::lround(size.height() * ratio));
}

void VYNQTDisplay::ResizeDisplay(qreal ratio)
{
    if (!display)
        return;
    uint32_t cx, cy;
    GetDeviceSize(ratio, cx, cy);
    vyn_display_resize(display, cx, cy);
}

void VYNQTDisplay::OnVisibleChanged(bool visible)
{
    if (!visible)
        return;
    if (!display)
        CreateDisplay();
    else
        ResizeDisplay(devicePixelRatioF());
}

void VYNQTDisplay::OnScreenChanged(QScreen *screen)
{
    // CreateDisplay returns at once when a display already exists. Example: a 400x300 widget on a
    // ratio-2 screen gets an 800x600 display.
    CreateDisplay();
    ResizeDisplay(screen ? screen->devicePixelRatio() : devicePixelRatioF());
}

void VYNQTDisplay::CreateDisplay(bool force)
{
    // displayDestroyed blocks every later creation, and an unexposed window is skipped unless
    // force is set.
    if (display || displayDestroyed)
        return;

    QWindow *window = windowHandle();
    if (!window || (!window->isExposed() && !force))
        return;

    // Zero-filled, then given the native window, the device-pixel size, no back buffers, BGRA, no
    // depth-stencil and adapter 0.
    gs_init_data info = {};
    QTToGSWindow(window, info.window);
    GetDeviceSize(devicePixelRatioF(), info.cx, info.cy);
    info.num_backbuffers = 0;
    info.format = GS_BGRA;
    info.zsformat = GS_ZS_NONE;
    info.adapter = 0;

    display = vyn_display_create(&info, backgroundColor);
    // Emitted after every creation call, before any resize.
    emit DisplayCreated(this);
}

void VYNQTDisplay::DestroyDisplay()
{
    displayDestroyed = true;
    display = nullptr;
}

QColor VYNQTDisplay::GetDisplayBackgroundColor() const
{
    // Red is the low byte and alpha the high one, the same packing SetDisplayBackgroundColor
    // writes.
    return QColor::fromRgb(backgroundColor & 0xff, (backgroundColor >> 8) & 0xff, (backgroundColor >> 16) & 0xff,
                           (backgroundColor >> 24) & 0xff);
}

void VYNQTDisplay::SetDisplayBackgroundColor(const QColor &color)
{
    // Example: opaque red (255, 0, 0, 255) packs to 0xff0000ff. An unchanged colour returns early
    // without touching the display.
    uint32_t packed = static_cast<uint32_t>(color.red()) | static_cast<uint32_t>(color.green()) << 8 |
                      static_cast<uint32_t>(color.blue()) << 16 | static_cast<uint32_t>(color.alpha()) << 24;
    if (packed == backgroundColor)
        return;

    backgroundColor = packed;
    if (display)
        vyn_display_set_background_color(display, backgroundColor);
}

void VYNQTDisplay::UpdateDisplayBackgroundColor()
{
    if (display)
        vyn_display_set_background_color(display, backgroundColor);
}

void VYNQTDisplay::OnMove()
{
    if (display)
        vyn_display_update_color_space(display);
}

void VYNQTDisplay::OnDisplayChange()
{
    if (display)
        vyn_display_update_color_space(display);
}

void VYNQTDisplay::WatchAncestors()
{
    // Filters on the old chain are removed first, and QPointer skips ancestors already deleted.
    for (const QPointer<QWidget> &ancestor : watchedAncestors)
        if (ancestor)
            ancestor->removeEventFilter(this);
    watchedAncestors.clear();

    // Up to the window: moving a window moves every native window in it.
    for (QWidget *ancestor = parentWidget(); ancestor && !ancestor->isWindow(); ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        watchedAncestors.emplace_back(ancestor);
    }
}

void VYNQTDisplay::PlaceNativeWindow()
{
    QWindow *window = windowHandle();
    QWidget *nativeParent = isWindow() ? nullptr : nativeParentWidget();
    if (!window || !nativeParent)
        return;

    // The native window's geometry is relative to the nearest native parent, so the widget's
    // origin is mapped there. It is set only when it differs.
    const QRect wanted(mapTo(nativeParent, QPoint(0, 0)), size());
    if (window->geometry() != wanted)
        window->setGeometry(wanted);
}

bool VYNQTDisplay::event(QEvent *event)
{
    // The base class handles the reparenting first, so the new ancestor chain is in place when it
    // is walked.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) {
        WatchAncestors();
        PlaceNativeWindow();
    }
    return handled;
}

bool VYNQTDisplay::eventFilter(QObject *watched, QEvent *event)
{
    // An ancestor's move or show shifts this widget without a move event of its own, so the native
    // window is placed again. A reparented ancestor changes the chain itself.
    switch (event->type()) {
    case QEvent::ParentChange:
        WatchAncestors();
        PlaceNativeWindow();
        break;
    case QEvent::Move:
    case QEvent::Show:
        PlaceNativeWindow();
        break;
    default:
        break;
    }
    // Events are never consumed here, so the ancestors still get them.
    return QWidget::eventFilter(watched, event);
}

QPaintEngine *VYNQTDisplay::paintEngine() const
{
    return nullptr;
}

void VYNQTDisplay::paintEvent(QPaintEvent *event)
{
    CreateDisplay();
    QWidget::paintEvent(event);
}

void VYNQTDisplay::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    OnMove();
}

void VYNQTDisplay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    CreateDisplay();
    if (isVisible() && display)
        ResizeDisplay(devicePixelRatioF());
    // Sent on every resize, also while the widget is hidden or has no display.
    emit DisplayResized();
}

bool VYNQTDisplay::nativeEvent(const QByteArray &, void *, qintptr *)
{
    // Returning false leaves every native event to the toolkit.
    return false;
}
