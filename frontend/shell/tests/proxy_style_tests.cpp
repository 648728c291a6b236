/*
 * Tests the two proxy styles. One stops combo boxes from changing their value under the wheel and
 * leaves every other hint to the base style. The other recolours disabled icons against the
 * palette's disabled window colour and passes the other icon modes through unchanged. The helpers
 * make a one-notch wheel event and a uniform image, and each test builds its own style and
 * widgets.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWheelEvent>

#include "shell/proxy_style.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Turns the wheel one notch down over the middle of the widget.
void TurnWheel(QWidget *widget)
{
    // The position is the widget's centre in its own coordinates, and mapToGlobal gives the
    // matching screen point. A vertical angle delta of -120 is one notch towards the user, which
    // moves a combo that accepts the wheel to its next item.
    QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers the event at once, so the caller can check the index straight after.
    QApplication::sendEvent(widget, &event);
}

// Every pixel has the same colour, so any pixel sampled from the result stands for the whole
// image.
QImage Uniform(QRgb pixel)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(pixel);
    return image;
}

} // namespace

TEST(ProxyStyle, CombosKeepTheirValueUnderTheWheel)
{
    VYNIgnoreWheelProxyStyle style;
    EXPECT_EQ(style.styleHint(QStyle::SH_ComboBox_AllowWheelScrolling, nullptr, nullptr, nullptr), 0);
    QProxyStyle plain;
    EXPECT_EQ(style.styleHint(QStyle::SH_Slider_AbsoluteSetButtons, nullptr, nullptr, nullptr),
              plain.styleHint(QStyle::SH_Slider_AbsoluteSetButtons, nullptr, nullptr, nullptr));

    QComboBox combo;
    combo.addItems({"a", "b", "c"});
    combo.setCurrentIndex(1);
    combo.resize(120, 30);

    // The control: under a style that allows it, the wheel does move it.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    // Under Fusion the wheel does move the index from 1 to 2. The ASSERT stops the test where it
    // doesn't, so the later unchanged index cannot pass without the wheel having had any effect.
    combo.setStyle(fusion.get());
    TurnWheel(&combo);
    ASSERT_EQ(combo.currentIndex(), 2);

    combo.setStyle(&style);
    TurnWheel(&combo);
    EXPECT_EQ(combo.currentIndex(), 2);
    // A null style returns the combo to the application style, so the next check runs under
    // whatever AppInit installs.
    combo.setStyle(nullptr);

    // The application-wide style installed at start-up does the same.
    App()->AppInit();
    // With the index back at 1, a wheel that got through would read 2.
    combo.setCurrentIndex(1);
    TurnWheel(&combo);
    EXPECT_EQ(combo.currentIndex(), 1);
}

TEST(ProxyStyle, DisabledIconsAreTintedTowardsTheBackground)
{
    struct Case {
        const char *what;
        QColor background;
        QRgb in;
        QRgb out;
    } cases[] = {
        // Mid grey: intensity 128 is raised to 228, offset 54; white maps to
        // index 139, the background lightened by 22.
        {"white on grey", QColor(128, 128, 128), qRgba(255, 255, 255, 255), qRgba(150, 150, 150, 255)},
        {"black on grey", QColor(128, 128, 128), qRgba(0, 0, 0, 200), qRgba(54, 54, 54, 200)},
        // Fully transparent pixels stay transparent.
        {"transparent", QColor(128, 128, 128), qRgba(255, 255, 255, 0), qRgba(150, 150, 150, 0)},
        // Pure red dominates: intensity 77 stays, offset 105.
        {"black on red", QColor(255, 0, 0), qRgba(0, 0, 0, 255), qRgba(209, 0, 0, 255)},
        {"white on red", QColor(255, 0, 0), qRgba(255, 255, 255, 255), qRgba(255, 124, 124, 255)},
        // Dark grey: intensity 30 is raised to 130, offset 87.
        {"black on dark grey", QColor(30, 30, 30), qRgba(0, 0, 0, 255), qRgba(20, 20, 20, 255)},
        // White background: intensity 255, offset 45.
        {"grey on white", QColor(255, 255, 255), qRgba(96, 96, 96, 255), qRgba(153, 153, 153, 255)},
        {"black on white", QColor(255, 255, 255), qRgba(0, 0, 0, 255), qRgba(89, 89, 89, 255)},
    };

    VYNContextBarProxyStyle style;
    for (const Case &c : cases) {
        QStyleOption option;
        // Disabled Window holds the case's background and Active Window is green. The expected
        // colours only come out if the style reads the disabled group.
        option.palette.setColor(QPalette::Disabled, QPalette::Window, c.background);
        option.palette.setColor(QPalette::Active, QPalette::Window, Qt::green);
        QPixmap tinted = style.generatedIconPixmap(QIcon::Disabled, QPixmap::fromImage(Uniform(c.in)), &option);
        QImage result = tinted.toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(result.size(), QSize(4, 4)) << c.what;
        QRgb pixel = result.pixel(1, 1);
        EXPECT_EQ(qAlpha(pixel), qAlpha(c.out)) << c.what;
        // Colour channels are compared only where the expected alpha is not zero.
        if (qAlpha(c.out) != 0)
            EXPECT_EQ(pixel & 0xFFFFFF, c.out & 0xFFFFFF) << c.what;
        // Calling TintDisabledIcon directly with the background's components must give the same
        // pixel as the style path. That includes the transparent case, where QImage's pixel value
        // still carries colour.
        EXPECT_EQ(
            TintDisabledIcon(Uniform(c.in), c.background.red(), c.background.green(), c.background.blue()).pixel(2, 2),
            QImage(Uniform(c.out)).pixel(2, 2))
            << c.what;
    }
}

TEST(ProxyStyle, OtherIconModesAreTheBaseStyles)
{
    VYNContextBarProxyStyle style;
    QProxyStyle plain;
    // This gradient varies colour and alpha per pixel, so any change the style made in the other
    // modes would show in the image comparison.
    QImage image(8, 8, QImage::Format_ARGB32);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            image.setPixel(x, y, qRgba(x * 30, y * 30, 90, 255 - x * 10));
    QPixmap pixmap = QPixmap::fromImage(image);
    QStyleOption option;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected})
        EXPECT_EQ(style.generatedIconPixmap(mode, pixmap, &option).toImage(),
                  plain.generatedIconPixmap(mode, pixmap, &option).toImage())
            << mode;
}
