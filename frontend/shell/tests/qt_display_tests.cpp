// The render-surface widget: its display comes into being when the native
// window can show something, follows the widget's size in device pixels and
// draws for real through the OpenGL module on an X server.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <render/vyn-render.h>

#include "shell/qt_display.hpp"
#include "video_reset.hpp"
#include "x_screen_lock.hpp"
#include "frame_wait.hpp"

namespace
{

std::pair<uint32_t, uint32_t> DisplaySize(vyn_display_t *display)
{
    uint32_t cx = 0, cy = 0;
    vyn_display_size(display, &cx, &cy);
    return {cx, cy};
}

std::pair<uint32_t, uint32_t> DeviceSize(int width, int height, double ratio)
{
    return {static_cast<uint32_t>(std::lround(width * ratio)), static_cast<uint32_t>(std::lround(height * ratio))};
}

// Sizes the display's draw callback was called with (graphics thread).
struct DrawSizes {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;

    static void Draw(void *param, uint32_t cx, uint32_t cy)
    {
        auto *self = static_cast<DrawSizes *>(param);
        std::lock_guard lock(self->mutex);
        self->sizes.emplace_back(cx, cy);
    }

    std::pair<uint32_t, uint32_t> Last()
    {
        std::lock_guard lock(mutex);
        return sizes.empty() ? std::make_pair(0u, 0u) : sizes.back();
    }
};

} // namespace

TEST(QtDisplay, StartsWithoutDisplayAndGreyBackground)
{
    VYNQTDisplay display;
    EXPECT_EQ(display.GetDisplay(), nullptr);
    EXPECT_EQ(display.paintEngine(), nullptr);
    EXPECT_EQ(display.GetDisplayBackgroundColor(), QColor(76, 76, 76, 255));
    EXPECT_TRUE(display.testAttribute(Qt::WA_PaintOnScreen));
    EXPECT_TRUE(display.testAttribute(Qt::WA_NativeWindow));
    EXPECT_TRUE(display.testAttribute(Qt::WA_DontCreateNativeAncestors));
    EXPECT_NE(display.windowHandle(), nullptr);
}

TEST(QtDisplay, BackgroundColorPropertyRoundTrips)
{
    VYNQTDisplay display;
    QColor color(10, 20, 30, 40);
    ASSERT_TRUE(display.setProperty("displayBackgroundColor", color));
    EXPECT_EQ(display.property("displayBackgroundColor").value<QColor>(), color);

    display.setStyleSheet("VYNQTDisplay { qproperty-displayBackgroundColor: rgb(1, 2, 3); }");
    display.ensurePolished();
    EXPECT_EQ(display.GetDisplayBackgroundColor(), QColor(1, 2, 3, 255));
}

TEST(QtDisplay, HiddenWidgetOnlyReportsResizes)
{
    QWidget parent;
    auto *display = new VYNQTDisplay(&parent);
    QSignalSpy created(display, &VYNQTDisplay::DisplayCreated);
    QSignalSpy resized(display, &VYNQTDisplay::DisplayResized);

    for (QSize size : {QSize(320, 180), QSize(640, 360)}) {
        QResizeEvent event(size, display->size());
        display->resize(size);
        QCoreApplication::sendEvent(display, &event);
    }
    EXPECT_EQ(resized.count(), 2);
    EXPECT_EQ(created.count(), 0);
    EXPECT_EQ(display->GetDisplay(), nullptr);
}

TEST(QtDisplay, CreationIsReportedEvenWhenTheEngineRefuses)
{
    // Without video the engine has no display to give; the owner still hears
    // of the attempt, and the next one comes with the next resize.
    QWidget parent;
    parent.resize(200, 100);
    auto *display = new VYNQTDisplay(&parent);
    display->resize(200, 100);
    QSignalSpy created(display, &VYNQTDisplay::DisplayCreated);

    display->CreateDisplay(true);
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(created.at(0).at(0).value<VYNQTDisplay *>(), display);
    EXPECT_EQ(display->GetDisplay(), nullptr);

    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    display->resize(210, 100);
    EXPECT_GE(created.count(), 2);
    EXPECT_EQ(display->GetDisplay(), nullptr);
}

namespace
{

// A child widget that runs something from its destructor: children go in the
// widget's own destructor, after the parts of derived classes and before the
// native window is destroyed.
class AtTeardown : public QWidget
{
public:
    AtTeardown(QWidget *parent, std::function<void()> run_) : QWidget(parent), run(std::move(run_)) {}
    ~AtTeardown() override { run(); }

private:
    std::function<void()> run;
};

} // namespace

// The native window sends its signals until the widget's own destructor has
// destroyed it, when the display's part of the widget is gone (a projector
// closed at exit): they reach nothing of that part, which would make a new
// display for a widget being destroyed.
TEST(QtDisplay, ItsWindowsSignalsDuringTheTeardownReachNothing)
{
    QWidget top;
    top.resize(200, 100);
    auto *display = new VYNQTDisplay(&top);
    display->resize(200, 100);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    QWindow *window = display->windowHandle();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->isExposed());

    bool tornDown = false;
    int createdInTeardown = 0;
    QObject context;
    QObject::connect(display, &VYNQTDisplay::DisplayCreated, &context, [&] { createdInTeardown += tornDown; });
    new AtTeardown(display, [&] {
        tornDown = true;
        emit window->visibleChanged(true);
        emit window->screenChanged(window->screen());
    });
    delete display;
    ASSERT_TRUE(tornDown);
    EXPECT_EQ(createdInTeardown, 0);
}

// Runs in a child process on the X server (see CreatesAndResizesInDevicePixels
// below), with the pixel ratio given by QT_SCALE_FACTOR.
TEST(QtDisplayOnX11, DISABLED_DrawsAndFollowsTheWidget)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    vyn_video_set_manual_frames(true);
    ASSERT_EQ(vyn_test::ResetVideo(64, 64), VYN_VIDEO_SUCCESS);

    {
        auto top = std::make_unique<QWidget>();
        // On screen at every ratio, away from the corner other tests' windows
        // use.
        top->setGeometry(800, 500, 300, 200);
        auto *display = new VYNQTDisplay(top.get());
        display->setGeometry(10, 10, 101, 61);
        // Set before the display exists: kept, and the display starts with it.
        display->SetDisplayBackgroundColor(QColor(255, 0, 0));

        QSignalSpy created(display, &VYNQTDisplay::DisplayCreated);
        QSignalSpy resized(display, &VYNQTDisplay::DisplayResized);
        EXPECT_EQ(display->GetDisplay(), nullptr);

        top->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return display->GetDisplay() != nullptr; }, 10000));
        EXPECT_EQ(created.count(), 1);

        const double ratio = display->devicePixelRatioF();
        const double expectedRatio = qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
        EXPECT_DOUBLE_EQ(ratio, expectedRatio);
        EXPECT_EQ(DisplaySize(display->GetDisplay()), DeviceSize(101, 61, ratio));

        DrawSizes draws;
        vyn_display_add_draw_callback(display->GetDisplay(), DrawSizes::Draw, &draws);
        ASSERT_TRUE(vyn_video_pump_frames(2, vyn_test::kFrameWaitMs));
        EXPECT_EQ(draws.Last(), DeviceSize(101, 61, ratio));

        // The engine's clear colour is what the X server shows.
        auto centre = [display] {
            QImage image = display->screen()->grabWindow(display->winId()).toImage();
            return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return centre() == QColor(255, 0, 0); }, 10000))
            << centre().name().toStdString();

        display->SetDisplayBackgroundColor(QColor(0, 0, 255));
        ASSERT_TRUE(vyn_video_pump_frames(2, vyn_test::kFrameWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return centre() == QColor(0, 0, 255); }, 10000))
            << centre().name().toStdString();

        resized.clear();
        display->resize(150, 91);
        EXPECT_EQ(resized.count(), 1);
        EXPECT_EQ(DisplaySize(display->GetDisplay()), DeviceSize(150, 91, ratio));
        ASSERT_TRUE(vyn_video_pump_frames(2, vyn_test::kFrameWaitMs));
        EXPECT_EQ(draws.Last(), DeviceSize(150, 91, ratio));

        // Hidden: the resize reaches the widget as it is shown again, before
        // it counts as visible, so only the window's return resizes the
        // display.
        display->hide();
        resized.clear();
        display->resize(120, 70);
        EXPECT_EQ(DisplaySize(display->GetDisplay()), DeviceSize(150, 91, ratio));
        display->show();
        EXPECT_EQ(resized.count(), 1);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return DisplaySize(display->GetDisplay()) == DeviceSize(120, 70, ratio); }, 10000));

        // Shown again at the same size: the display is brought back to the
        // widget's size without a resize signal.
        display->hide();
        vyn_display_resize(display->GetDisplay(), 8, 8);
        resized.clear();
        display->show();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return DisplaySize(display->GetDisplay()) == DeviceSize(120, 70, ratio); }, 10000));
        EXPECT_EQ(resized.count(), 0);
        EXPECT_EQ(created.count(), 1);

        vyn_display_remove_draw_callback(display->GetDisplay(), DrawSizes::Draw, &draws);

        // Destroyed for good: no new display when the widget comes back.
        display->DestroyDisplay();
        EXPECT_EQ(display->GetDisplay(), nullptr);
        display->hide();
        display->show();
        display->resize(100, 60);
        top->hide();
        top->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top.get()));
        QCoreApplication::processEvents();
        EXPECT_EQ(display->GetDisplay(), nullptr);
        EXPECT_EQ(created.count(), 1);
    }

    vyn_video_free();
    vyn_video_set_manual_frames(false);
}

// Runs in a child process like the test above. The display
// sits under a label in a column, as the studio mode's program view does:
// when the column moves and takes it along, or the label's height changes,
// its native window goes where the widget is, and nothing of it stays over
// the label.
TEST(QtDisplayOnX11, DISABLED_FollowsTheParentsThatMoveIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    vyn_video_set_manual_frames(true);
    ASSERT_EQ(vyn_test::ResetVideo(64, 64), VYN_VIDEO_SUCCESS);

    {
        // Made once the window is on screen, as the studio mode's widgets
        // are, and as in the program no native window is forced on the
        // display's neighbours: the column and its parents have no native
        // window of their own.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        auto top = std::make_unique<QWidget>();
        top->setGeometry(800, 500, 300, 200);
        top->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top.get()));
        auto *outer = new QWidget(top.get());
        outer->setGeometry(0, 0, 200, 150);
        auto *column = new QWidget(outer);
        column->setGeometry(10, 10, 120, 100);
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *label = new QLabel("Program:", column);
        label->setFixedHeight(20);
        layout->addWidget(label);
        outer->show();
        // Made on the window, then placed into the column by its layout.
        auto *display = new VYNQTDisplay(top.get());
        display->SetDisplayBackgroundColor(QColor(255, 0, 0));
        layout->addWidget(display);
        display->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return display->GetDisplay() != nullptr; }, 10000));
        ASSERT_EQ(outer->internalWinId(), 0u);
        ASSERT_EQ(column->internalWinId(), 0u);
        ASSERT_EQ(display->parentWidget()->nativeParentWidget(), top.get());

        auto redAt = [&](const QImage &shot, QPoint inTop) {
            const double scale = shot.width() / double(top->width());
            return shot.pixelColor(int(std::floor(inTop.x() * scale)), int(std::floor(inTop.y() * scale))) ==
                   QColor(255, 0, 0);
        };
        // The native window is where the widget is, and the screen shows the
        // display's colour inside the widget's edges and not beyond them.
        std::string seen;
        auto inPlace = [&] {
            vyn_video_pump_frames(1, vyn_test::kFrameWaitMs);
            QCoreApplication::processEvents();
            const QRect where(display->mapTo(top.get(), QPoint(0, 0)), display->size());
            const QRect wanted(display->mapTo(display->nativeParentWidget(), QPoint(0, 0)), display->size());
            const QImage shot = top->screen()->grabWindow(top->winId()).toImage();
            const QRect native = display->windowHandle()->geometry();
            seen = "widget at " + std::to_string(wanted.y()) + ", native window at " + std::to_string(native.y());
            return native == wanted && redAt(shot, where.topLeft() + QPoint(2, 2)) &&
                   redAt(shot, where.bottomRight() - QPoint(2, 2)) && !redAt(shot, where.topLeft() - QPoint(-2, 2)) &&
                   !redAt(shot, where.bottomLeft() + QPoint(2, 2));
        };
        EXPECT_TRUE(QTest::qWaitFor(inPlace, 10000)) << "shown: " << seen;

        column->move(60, 30);
        EXPECT_TRUE(QTest::qWaitFor(inPlace, 10000)) << "column moved: " << seen;

        outer->move(15, 25);
        EXPECT_TRUE(QTest::qWaitFor(inPlace, 10000)) << "its parent moved: " << seen;

        label->setFixedHeight(26);
        EXPECT_TRUE(QTest::qWaitFor(inPlace, 10000)) << "label grown: " << seen;

        // Moved while hidden, shown again in its new place.
        outer->hide();
        outer->move(40, 5);
        outer->show();
        EXPECT_TRUE(QTest::qWaitFor(inPlace, 10000)) << "moved while hidden: " << seen;

        // Into another column: it follows that one's moves, not the old one's.
        auto *other = new QWidget(top.get());
        other->setGeometry(150, 20, 120, 100);
        auto *otherLayout = new QVBoxLayout(other);
        otherLayout->setContentsMargins(0, 30, 0, 0);
        otherLayout->addWidget(display);
        other->show();
        display->show();
        EXPECT_TRUE(QTest::qWaitFor(inPlace, 10000)) << "moved to another column: " << seen;
        other->move(160, 40);
        EXPECT_TRUE(QTest::qWaitFor(inPlace, 10000)) << "other column moved: " << seen;
        column->move(0, 0);
        EXPECT_TRUE(QTest::qWaitFor(inPlace, 10000)) << "old column moved: " << seen;

        // A parent with a native window of its own takes the display's along.
        other->winId();
        other->move(140, 30);
        EXPECT_TRUE(QTest::qWaitFor(inPlace, 10000)) << "native column moved: " << seen;
    }

    vyn_video_free();
    vyn_video_set_manual_frames(false);
}

TEST(QtDisplayOnX11, CreatesAndResizesInDevicePixels)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";

    vyn_test::XScreenLock screen;
    for (const char *scale : {"1", "1.5", "2"}) {
        SCOPED_TRACE(scale);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_SCALE_FACTOR", scale);
        env.insert("LIBGL_ALWAYS_SOFTWARE", "1");

        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=QtDisplayOnX11.DISABLED_*"});
        ASSERT_TRUE(child.waitForFinished(90000));
        QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 2 tests")) << output.toStdString();
    }
}
