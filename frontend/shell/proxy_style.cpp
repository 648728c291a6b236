/*
 * Changes two behaviours of the platform style. Combo boxes stop reacting to the mouse wheel. The
 * context bar's disabled icons are recoloured: each pixel's gray level indexes per-channel tables
 * built from the disabled window colour, and its alpha is kept.
 */
#include "shell/proxy_style.hpp"

#include <QImage>
#include <QStyleOption>

#include <algorithm>

int VYNIgnoreWheelProxyStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                        QStyleHintReturn *returnData) const
{
    // A hint of 0 keeps combo boxes from changing their item on wheel turns; every other hint
    // keeps the base style's answer.
    if (hint == SH_ComboBox_AllowWheelScrolling)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

namespace
{

// 0..127 runs from black up to the channel value, 128..255 from the channel
// value up to white.
void FillChannelTable(uint8_t table[256], int value)
{
    for (int i = 0; i < 128; i++) {
        // For value 128: entry 64 is 64, and entry 128+64 is min(256, 255) = 255.
        table[i] = uint8_t((value * 2 * i) / 256);
        table[128 + i] = uint8_t(std::min(value + 2 * i, 255));
    }
}

} // namespace

QImage TintDisabledIcon(const QImage &source, int r, int g, int b)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32);

    uint8_t tableR[256], tableG[256], tableB[256];
    FillChannelTable(tableR, r);
    FillChannelTable(tableG, g);
    FillChannelTable(tableB, b);

    // Weighted brightness of the background, 0..255. Unless one channel exceeds both others by
    // more than 191, a background of 128 or less gets 100 added.
    int intensity = (77 * r + 150 * g + 28 * b) / 255;
    bool dominant = (r - 191 > g && r - 191 > b) || (g - 191 > r && g - 191 > b) || (b - 191 > r && b - 191 > g);
    if (!dominant && intensity <= 128)
        intensity += 100;
    // index = gray/3 + offset, with gray/3 in 0..85 and offset in 45..130, so it stays within
    // 45..215. Example: background (128,128,128) gives intensity 128, raised to 228, so offset is
    // 54. A black pixel then reads entry 54 (54), and a white one entry 139 (150).
    int offset = 130 - intensity / 3;

    for (int y = 0; y < image.height(); y++) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); x++) {
            QRgb pixel = line[x];
            int gray = (11 * qRed(pixel) + 16 * qGreen(pixel) + 5 * qBlue(pixel)) / 32;
            int index = gray / 3 + offset;
            line[x] = qRgba(tableR[index], tableG[index], tableB[index], qAlpha(pixel));
        }
    }
    return image;
}

QPixmap VYNContextBarProxyStyle::generatedIconPixmap(QIcon::Mode iconMode, const QPixmap &pixmap,
                                                     const QStyleOption *option) const
{
    if (iconMode != QIcon::Disabled)
        return VYNIgnoreWheelProxyStyle::generatedIconPixmap(iconMode, pixmap, option);

    // Without a style option, the application's default palette supplies the colour.
    QColor background = option ? option->palette.color(QPalette::Disabled, QPalette::Window)
                               : QPalette().color(QPalette::Disabled, QPalette::Window);
    return QPixmap::fromImage(
        TintDisabledIcon(pixmap.toImage(), background.red(), background.green(), background.blue()));
}
