#pragma once
// A window that shows one source on its own and passes the pointer, wheel,
// keyboard and focus events made on it into the source.

#include <QDialog>
#include <memory>

#include <vyn.hpp>

class VYNEventFilter;
class QMouseEvent;
class QSinglePointEvent;
class QWheelEvent;
class QKeyEvent;
class QFocusEvent;
class Ui_VYNBasicInteraction;

// How a source of sw x sh pixels (0 counts as 1) fits into an area of cx x cy
// pixels keeping its aspect ratio, centred.
struct InteractionFit {
    float scale;
    int x, y;
    int cx, cy;
};
InteractionFit FitSource(uint32_t sw, uint32_t sh, int cx, int cy);

class VYNBasicInteraction : public QDialog
{
    Q_OBJECT

public:
    VYNBasicInteraction(QWidget *parent, VYNSource source_);
    ~VYNBasicInteraction() override;

    void Init();

    bool GetSourceRelativeXY(int mouseX, int mouseY, int &x, int &y);

    bool HandleMouseClickEvent(QMouseEvent *event);
    // A null event is the pointer leaving the widget.
    bool HandleMouseMoveEvent(QSinglePointEvent *event);
    bool HandleMouseWheelEvent(QWheelEvent *event);
    bool HandleFocusEvent(QFocusEvent *event);
    bool HandleKeyEvent(QKeyEvent *event);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    static void SourceRenamed(void *data, calldata_t *params);
    static void DrawPreview(void *data, uint32_t cx, uint32_t cy);

    VYNEventFilter *BuildEventFilter();

    std::unique_ptr<Ui_VYNBasicInteraction> ui;
    VYNSource source;
    VYNSignal renamedSignal;
    std::unique_ptr<VYNEventFilter> eventFilter;
};
