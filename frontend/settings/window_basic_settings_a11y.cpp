// The Accessibility page: nine colours that override the preview's selection,
// crop and hover outlines and the mixer meters' zones, chosen from two
// presets or one by one with a colour dialog. Everything lives in the global
// [Accessibility] section; the preview and the mixer read it while
// OverrideColors is on.

#include "settings/window_basic_settings.hpp"

#include <QColorDialog>
#include <QLabel>
#include <QPalette>
#include <QSignalBlocker>

#include <util/config-file.h>

#include "main-window/window_basic_main.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_settings.h"

namespace
{

constexpr int CustomPreset = 99;

// Opaque: the preview draws its outlines with the colour's alpha, so a
// preset colour must not leave it at 0.
constexpr uint32_t Opaque = 0xFF000000;

// The slots in page order: configuration key (also the dialog title's key
// suffix), and the colours of the two presets, red in the low byte.
struct ColorSlot {
    const char *key;
    uint32_t defaultColor;
    uint32_t colorBlindColor;
};

const ColorSlot colorSlots[9] = {
    {"SelectRed", Opaque | 0x0000FF, Opaque | 0x3349F9},
    {"SelectGreen", Opaque | 0x00FF00, Opaque | 0xFF56C9},
    {"SelectBlue", Opaque | 0xFF7F00, Opaque | 0xB09B44},
    {"MixerGreen", Opaque | 0x267F26, Opaque | 0x4A1A60},
    {"MixerYellow", Opaque | 0x267F7F, Opaque | 0x1F2C97},
    {"MixerRed", Opaque | 0x26267F, Opaque | 0x675B28},
    {"MixerGreenActive", Opaque | 0x4CFF4C, Opaque | 0x742E94},
    {"MixerYellowActive", Opaque | 0x4CFFFF, Opaque | 0x3349F9},
    {"MixerRedActive", Opaque | 0x4C4CFF, Opaque | 0xBEAC63},
};

QColor ColorFromWord(uint32_t color)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, (color >> 24) & 0xFF);
}

uint32_t WordFromColor(const QColor &c)
{
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16 | uint32_t(c.alpha()) << 24;
}

QString TitleKey(int slot)
{
    return QString("Basic.Settings.Accessibility.ColorOverrides.") + colorSlots[slot].key;
}

} // namespace

std::array<uint32_t *, 9> VYNBasicSettings::A11yColors()
{
    return {&selectRed, &selectGreen,      &selectBlue,        &mixerGreen,    &mixerYellow,
            &mixerRed,  &mixerGreenActive, &mixerYellowActive, &mixerRedActive};
}

void VYNBasicSettings::LoadA11ySettings(bool presetChange)
{
    config_t *config = App()->GlobalConfigFile();
    auto colors = A11yColors();

    if (!presetChange) {
        currentPreset = int(config_get_int(config, "Accessibility", "ColorPreset"));

        // Custom is the last item; 99, unknown and negative presets show it.
        // What is stored is no change of the page's.
        QSignalBlocker block(ui->colorPreset);
        QSignalBlocker blockOverride(ui->colorsGroupBox);
        unsigned last = unsigned(ui->colorPreset->count() - 1);
        ui->colorPreset->setCurrentIndex(int(std::min(last, unsigned(currentPreset))));
        ui->colorsGroupBox->setChecked(config_get_bool(config, "Accessibility", "OverrideColors"));
    }

    switch (currentPreset) {
    case CustomPreset:
        // Keys never stored fall back to the colours shown just before.
        SetDefaultColors();
        for (int i = 0; i < 9; i++)
            *colors[i] = uint32_t(config_get_int(config, "Accessibility", colorSlots[i].key));
        break;
    case 1:
        for (int i = 0; i < 9; i++)
            *colors[i] = colorSlots[i].colorBlindColor;
        SetDefaultColors();
        break;
    case 0:
        for (int i = 0; i < 9; i++)
            *colors[i] = colorSlots[i].defaultColor;
        SetDefaultColors();
        break;
    default:
        // A preset this program does not know keeps what is shown.
        break;
    }

    UpdateA11yColors();
}

void VYNBasicSettings::SetDefaultColors()
{
    config_t *config = App()->GlobalConfigFile();
    auto colors = A11yColors();
    for (int i = 0; i < 9; i++)
        config_set_default_int(config, "Accessibility", colorSlots[i].key, *colors[i]);
}

void VYNBasicSettings::UpdateA11yColors()
{
    QLabel *swatches[] = {ui->color1, ui->color2, ui->color3, ui->color4, ui->color5,
                          ui->color6, ui->color7, ui->color8, ui->color9};
    auto colors = A11yColors();
    for (int i = 0; i < 9; i++) {
        QColor color = ColorFromWord(*colors[i]);
        color.setAlpha(255);
        QPalette palette(color);
        QLabel *swatch = swatches[i];
        swatch->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        swatch->setText(color.name(QColor::HexRgb));
        swatch->setPalette(palette);
        swatch->setStyleSheet(QString("background-color: %1; color: %2;")
                                  .arg(palette.color(QPalette::Window).name(QColor::HexRgb))
                                  .arg(palette.color(QPalette::WindowText).name(QColor::HexRgb)));
        swatch->setAutoFillBackground(true);
        swatch->setAlignment(Qt::AlignCenter);
    }
}

void VYNBasicSettings::SaveA11ySettings()
{
    config_t *config = App()->GlobalConfigFile();
    config_set_bool(config, "Accessibility", "OverrideColors", ui->colorsGroupBox->isChecked());
    config_set_int(config, "Accessibility", "ColorPreset", currentPreset);
    auto colors = A11yColors();
    for (int i = 0; i < 9; i++)
        config_set_int(config, "Accessibility", colorSlots[i].key, *colors[i]);

    main->RefreshVolumeColors();
}

void VYNBasicSettings::on_colorPreset_currentIndexChanged(int index)
{
    currentPreset = index == ui->colorPreset->count() - 1 ? CustomPreset : index;
    LoadA11ySettings(true);
}

QColor VYNBasicSettings::GetColor(uint32_t color, const QString &title)
{
    return QColorDialog::getColor(ColorFromWord(color), this, title, QColorDialog::DontUseNativeDialog);
}

void VYNBasicSettings::ChooseColor(int slot)
{
    uint32_t *color = A11yColors()[slot];
    QColor chosen = GetColor(*color, QTStr(TitleKey(slot).toUtf8().constData()));
    if (!chosen.isValid())
        return;

    *color = WordFromColor(chosen);
    currentPreset = CustomPreset;
    {
        QSignalBlocker block(ui->colorPreset);
        ui->colorPreset->setCurrentIndex(ui->colorPreset->count() - 1);
    }
    A11yChanged();
    UpdateA11yColors();
}

void VYNBasicSettings::on_choose1_clicked()
{
    ChooseColor(0);
}
void VYNBasicSettings::on_choose2_clicked()
{
    ChooseColor(1);
}
void VYNBasicSettings::on_choose3_clicked()
{
    ChooseColor(2);
}
void VYNBasicSettings::on_choose4_clicked()
{
    ChooseColor(3);
}
void VYNBasicSettings::on_choose5_clicked()
{
    ChooseColor(4);
}
void VYNBasicSettings::on_choose6_clicked()
{
    ChooseColor(5);
}
void VYNBasicSettings::on_choose7_clicked()
{
    ChooseColor(6);
}
void VYNBasicSettings::on_choose8_clicked()
{
    ChooseColor(7);
}
void VYNBasicSettings::on_choose9_clicked()
{
    ChooseColor(8);
}
