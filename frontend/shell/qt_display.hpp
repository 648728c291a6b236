#pragma once

// The widget the engine draws on: it owns one engine display bound to its
// own native window and keeps the display's size in device pixels.

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <vector>

#include <vyn.hpp>
#include <render/vyn-render.h>

class QScreen;

class VYNQTDisplay : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor displayBackgroundColor READ GetDisplayBackgroundColor WRITE SetDisplayBackgroundColor)

public:
    explicit VYNQTDisplay(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~VYNQTDisplay();

    vyn_display_t *GetDisplay() const { return display; }

    void CreateDisplay(bool force = false);
    // Releases the engine display for good: the widget keeps a null display
    // and makes no new one, also when it is shown again.
    void DestroyDisplay();

    QColor GetDisplayBackgroundColor() const;
    void SetDisplayBackgroundColor(const QColor &color);
    void UpdateDisplayBackgroundColor();

    void OnMove();
    void OnDisplayChange();

    QPaintEngine *paintEngine() const override;

signals:
    void DisplayCreated(VYNQTDisplay *window);
    void DisplayResized();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    // The widget's size in device pixels at the given pixel ratio.
    void GetDeviceSize(qreal ratio, uint32_t &cx, uint32_t &cy) const;
    void ResizeDisplay(qreal ratio);
    void OnVisibleChanged(bool visible);
    void OnScreenChanged(QScreen *screen);

    // The toolkit moves the native window only when this widget moves in its
    // parent, not when a parent without a native window of its own moves
    // and takes the widget along: the native window would stay where the
    // widget was, over its neighbours. So the widget follows its parents'
    // moves itself.
    void WatchAncestors();
    void PlaceNativeWindow();

    VYNPtr<vyn_display_t *, vyn_display_destroy> display;
    uint32_t backgroundColor = 0xff4c4c4c;
    bool displayDestroyed = false;
    std::vector<QPointer<QWidget>> watchedAncestors;
};
