/*
 * Builds the wizard page where the user picks a canvas size and a frame-rate preference, then
 * writes those choices into the wizard when the page is left. The constructor fills the frame-rate
 * box with FpsPreference values as item data. It fills the resolution box with sizes packed by
 * PackSize: the current canvas, each screen, then two fixed sizes. validatePage unpacks the chosen
 * size into baseWidth and baseHeight. It then turns the preference into either an exact rate or a
 * preferHighFps flag. nextId sends recording-only use straight to the test page.
 */
#include "autoconfig/window_autoconfig_video_page.hpp"

#include "autoconfig/window_autoconfig.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_autoconfig_video_page.h"

#include <QGuiApplication>
#include <QScreen>

#include <vyn.h>

#include <cmath>

namespace
{
// A canvas size travels as one int: width in the upper 16 bits, height in
// the lower.
int PackSize(int width, int height)
{
    // Example: 1920x1080 packs to 1920*65536 + 1080 = 125830200. Masking the height keeps it in
    // the low 16 bits so it cannot spill into the width; validatePage reverses this with >> 16 and
    // & 0xFFFF.
    return (width << 16) | (height & 0xFFFF);
}

QString SizeText(int width, int height)
{
    // Gives the plain label of the fixed sizes, such as "1920x1080".
    return QString("%1x%2").arg(width).arg(height);
}
} // namespace

AutoConfigVideoPage::AutoConfigVideoPage(QWidget *parent) : QWizardPage(parent), ui(new Ui_AutoConfigVideoPage)
{
    SetupUiQuietly(ui.get(), this);
    NameControlsByTheirLabels(this);
    setTitle(QTStr("Basic.AutoConfig.VideoPage"));
    setSubTitle(QTStr("Basic.AutoConfig.VideoPage.SubTitle"));

    // The current video settings supply both the "use current" frame-rate label and the current
    // canvas size.
    vyn_video_info ovi = {};
    vyn_get_video_info(&ovi);

    using Fps = AutoConfig::FpsPreference;
    // Each item's data is the FpsPreference value itself, which validatePage casts straight back.
    // The first item, preferring high frame rate, is the default.
    ui->fps->addItem(QTStr("Basic.AutoConfig.VideoPage.FPS.PreferHighFPS"), int(Fps::PreferHighFps));
    ui->fps->addItem(QTStr("Basic.AutoConfig.VideoPage.FPS.PreferHighRes"), int(Fps::PreferHighRes));
    ui->fps->addItem(
        QTStr("Basic.AutoConfig.VideoPage.FPS.UseCurrent").arg(AutoConfigFpsText(int(ovi.fps_num), int(ovi.fps_den))),
        int(Fps::UseCurrent));
    ui->fps->addItem("30", int(Fps::Fps30));
    ui->fps->addItem("60", int(Fps::Fps60));
    ui->fps->setCurrentIndex(0);

    int baseWidth = int(ovi.base_width);
    int baseHeight = int(ovi.base_height);
    // The current canvas is offered only when its height is at least 240, so a zero or tiny canvas
    // gets no "use current" entry. When it is offered, it is the first item and so the default.
    if (baseHeight >= 240)
        ui->canvasRes->addItem(
            QTStr("Basic.AutoConfig.VideoPage.BaseResolution.UseCurrent").arg(baseWidth).arg(baseHeight),
            PackSize(baseWidth, baseHeight));

    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); i++) {
        QScreen *screen = screens[i];
        // Screen sizes are in logical units; multiplying by the device pixel ratio and rounding
        // gives pixels. For example, 1280x720 at ratio 1.5 becomes 1920x1080. Displays are
        // numbered from 1 in the label.
        qreal ratio = screen->devicePixelRatio();
        int width = int(std::lround(screen->size().width() * ratio));
        int height = int(std::lround(screen->size().height() * ratio));
        ui->canvasRes->addItem(
            QTStr("Basic.AutoConfig.VideoPage.BaseResolution.Display").arg(i + 1).arg(width).arg(height),
            PackSize(width, height));
    }

    // These two sizes are always added, so the box is never empty even with no screens and a small
    // canvas.
    ui->canvasRes->addItem(SizeText(1920, 1080), PackSize(1920, 1080));
    ui->canvasRes->addItem(SizeText(1280, 720), PackSize(1280, 720));
    // The default is the current canvas if it was offered, otherwise the first screen, otherwise
    // 1920x1080.
    ui->canvasRes->setCurrentIndex(0);
}

AutoConfigVideoPage::~AutoConfigVideoPage() = default;

int AutoConfigVideoPage::nextId() const
{
    // Outside an AutoConfig wizard there is no next page.
    auto *wiz = qobject_cast<AutoConfig *>(wizard());
    if (!wiz)
        return -1;
    // Recording-only use skips the stream page and asks for the test page; NextPageOrFinish
    // decides the final id.
    return wiz->NextPageOrFinish(wiz->usageType == AutoConfig::UsageType::Recording ? AutoConfig::TestPage
                                                                                    : AutoConfig::StreamPage);
}

bool AutoConfigVideoPage::validatePage()
{
    auto *wiz = qobject_cast<AutoConfig *>(wizard());
    // Outside an AutoConfig wizard the page is accepted without storing anything.
    if (!wiz)
        return true;

    // Example: data 125830200 unpacks to 125830200 >> 16 = 1920 and 125830200 & 0xFFFF = 1080.
    int size = ui->canvasRes->currentData().toInt();
    wiz->baseWidth = size >> 16;
    wiz->baseHeight = size & 0xFFFF;
    wiz->fpsPreference = AutoConfig::FpsPreference(ui->fps->currentData().toInt());

    vyn_video_info ovi = {};
    vyn_get_video_info(&ovi);

    using Fps = AutoConfig::FpsPreference;
    // The two "prefer" choices leave the rate open as 0/0 and record only which way to lean. The
    // other choices fix an exact rate and clear preferHighFps.
    switch (wiz->fpsPreference) {
    case Fps::PreferHighFps:
    case Fps::PreferHighRes:
        wiz->specificFpsNum = 0;
        wiz->specificFpsDen = 0;
        wiz->preferHighFps = wiz->fpsPreference == Fps::PreferHighFps;
        break;
    case Fps::UseCurrent:
        // The current rate is copied as a fraction, so a rate like 30000/1001 keeps its exact
        // value.
        wiz->specificFpsNum = int(ovi.fps_num);
        wiz->specificFpsDen = int(ovi.fps_den);
        wiz->preferHighFps = false;
        break;
    case Fps::Fps30:
    case Fps::Fps60:
        wiz->specificFpsNum = wiz->fpsPreference == Fps::Fps30 ? 30 : 60;
        wiz->specificFpsDen = 1;
        wiz->preferHighFps = false;
        break;
    }
    // The page never refuses to be left.
    return true;
}
