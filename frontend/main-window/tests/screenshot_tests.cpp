// A picture of the main window on a real X server (Xvfb), saved beside the
// test programs as build/test-artifacts/main-window.png for a person to look
// at. The window runs in a child process on the X platform, since the test
// program itself runs offscreen.

#include "main_window_form_fixture.hpp"
#include "x_screen_lock.hpp"

#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QTest>

namespace
{
QString ArtifactPath()
{
    return QDir(QCoreApplication::applicationDirPath() + "/../test-artifacts").absoluteFilePath("main-window.png");
}

// Distinct colours along a horizontal line of the picture.
int ColoursAlong(const QImage &image, int y)
{
    QSet<QRgb> colours;
    for (int x = 0; x < image.width(); x++)
        colours.insert(image.pixel(x, y));
    return colours.size();
}
} // namespace

using MainWindowScreenshotChild = MainWindowFormTest;

TEST_F(MainWindowScreenshotChild, TakePicture)
{
    QByteArray out = qgetenv("VYN_SCREENSHOT_OUT");
    if (out.isEmpty())
        GTEST_SKIP() << "run by MainWindowScreenshot.ShowsDocksMenuBarAndStatusBar";

    window->resize(1079, 729);
    // Start-up shows the window and lays the docks out as a reset does.
    window->VYNInit();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->UpdateContextBar(true);
    QTest::qWait(300);

    // Everything the form lays out is on screen inside the window.
    QRect inside(QPoint(0, 0), window->size());
    for (QWidget *widget : std::initializer_list<QWidget *>{
             Form()->menubar, Form()->statusbar, Form()->scenesDock, Form()->sourcesDock, Form()->mixerDock,
             Form()->transitionsDock, Form()->controlsDock, Form()->centralwidget}) {
        EXPECT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        QRect rect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        EXPECT_TRUE(inside.contains(rect)) << widget->objectName().toStdString();
    }

    QPixmap picture = window->screen()->grabWindow(window->winId());
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(QString::fromUtf8(out), "PNG"));
}

TEST(MainWindowScreenshot, ShowsDocksMenuBarAndStatusBar)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server (the test script runs the tests under Xvfb)";

    QString path = ArtifactPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);

    vyn_test::XScreenLock screen;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("VYN_SCREENSHOT_OUT", path);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MainWindowScreenshotChild.TakePicture"});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

    QImage image(path);
    ASSERT_FALSE(image.isNull()) << path.toStdString();
    EXPECT_GE(image.width(), 1079);
    EXPECT_GE(image.height(), 729);
    // The menu bar, the docks and the status bar draw texts and frames: no
    // line across the picture is a single colour.
    for (int y : {8, image.height() - 100, image.height() - 13})
        EXPECT_GT(ColoursAlong(image, y), 2) << "line " << y;
}
