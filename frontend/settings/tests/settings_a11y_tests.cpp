// The Accessibility page: the presets, the colour dialog, what a save writes
// and what the preview draws with afterwards.

#include "settings_window_fixture.hpp"

#include <QApplication>
#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>

#include <graphics/vec4.h>

#include "mixer/volume_control.hpp"
#include "modal_watcher.hpp"
#include "process_until.hpp"

namespace
{

const char *const colorKeys[] = {"SelectRed", "SelectGreen",      "SelectBlue",        "MixerGreen",    "MixerYellow",
                                 "MixerRed",  "MixerGreenActive", "MixerYellowActive", "MixerRedActive"};

// Answers every colour dialog the page opens with the colour, or cancels it
// when the colour is invalid, and records its title.
struct ColorDialogAnswer {
    explicit ColorDialogAnswer(QColor answer)
        : watcher(nullptr, [this, answer](QDialog *dialog) {
              auto *colors = qobject_cast<QColorDialog *>(dialog);
              if (!colors || !answer.isValid())
                  return false;
              title = colors->windowTitle();
              colors->setCurrentColor(answer);
              colors->accept();
              return true;
          })
    {
    }

    QString title;
    vyn_test::ModalWatcher watcher;
};

} // namespace

class SettingsA11y : public SettingsWindowTest
{
protected:
    void TearDown() override
    {
        config_t *global = App()->GlobalConfigFile();
        for (const char *key : colorKeys)
            config_remove_value(global, "Accessibility", key);
        config_remove_value(global, "Accessibility", "ColorPreset");
        config_remove_value(global, "Accessibility", "OverrideColors");
        SettingsWindowTest::TearDown();
    }

    static QString Swatch(QWidget *dialog, int slot)
    {
        return Widget<QLabel>(dialog, ("color" + std::to_string(slot)).c_str())->text();
    }

    static int64_t Stored(const char *key) { return config_get_int(App()->GlobalConfigFile(), "Accessibility", key); }
};

TEST_F(SettingsA11y, PresetsShowTheirColoursAndCustomKeepsWhatWasShown)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    auto *preset = Widget<QComboBox>(&settings, "colorPreset");
    ASSERT_EQ(preset->count(), 3);
    EXPECT_EQ(preset->currentIndex(), 0);
    EXPECT_EQ(Swatch(&settings, 1), "#ff0000");

    struct Step {
        int index;
        const char *swatch1;
        const char *swatch8;
    } steps[] = {
        {1, "#f94933", "#f94933"},
        {0, "#ff0000", "#ffff4c"},
        {1, "#f94933", "#f94933"},
        // No custom colour was ever stored: Custom shows the colours of the
        // preset chosen just before.
        {2, "#f94933", "#f94933"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.index);
        preset->setCurrentIndex(step.index);
        EXPECT_EQ(Swatch(&settings, 1), step.swatch1);
        EXPECT_EQ(Swatch(&settings, 8), step.swatch8);
    }
    EXPECT_TRUE(ApplyEnabled(&settings));
}

TEST_F(SettingsA11y, SavedPresetReachesThePreviewOpaque)
{
    StartWindow();
    {
        VYNBasicSettings settings(window.get());
        auto *group = Widget<QGroupBox>(&settings, "colorsGroupBox");
        ASSERT_FALSE(group->isChecked());
        group->setChecked(true);
        emit group->clicked(true);
        Widget<QComboBox>(&settings, "colorPreset")->setCurrentIndex(1);
        Button(&settings, QDialogButtonBox::Ok)->click();
    }

    EXPECT_TRUE(config_get_bool(App()->GlobalConfigFile(), "Accessibility", "OverrideColors"));
    EXPECT_EQ(Stored("ColorPreset"), 1);
    // The preset colours are stored opaque.
    EXPECT_EQ(uint32_t(Stored("SelectRed")), 0xFF3349F9u);
    EXPECT_EQ(uint32_t(Stored("MixerRedActive")), 0xFFBEAC63u);

    vec4 selection = VYNBasic::GetSelectionColor();
    EXPECT_FLOAT_EQ(selection.x, 0xf9 / 255.0f);
    EXPECT_FLOAT_EQ(selection.y, 0x49 / 255.0f);
    EXPECT_FLOAT_EQ(selection.z, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(selection.w, 1.0f);
    vec4 hover = VYNBasic::GetHoverColor();
    EXPECT_FLOAT_EQ(hover.x, 0x44 / 255.0f);
    EXPECT_FLOAT_EQ(hover.w, 1.0f);
}

TEST_F(SettingsA11y, ColoursSavedWithOkRepaintTheMixerMeters)
{
    StartWindow();
    // An audio source that never plays: the meters show only their
    // background zones.
    vyn_source_info silent = {};
    silent.id = "a11y_test_silent";
    silent.type = VYN_SOURCE_TYPE_INPUT;
    silent.output_flags = VYN_SOURCE_AUDIO;
    silent.get_name = [](void *) { return "Silent"; };
    silent.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    silent.destroy = [](void *) {};
    vyn_register_source(&silent);
    VYNSourceAutoRelease mic = vyn_source_create("a11y_test_silent", "Mic", nullptr, nullptr);
    vyn_set_output_source(3, mic);
    VolumeMeter *meter = nullptr;
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return (meter = window->findChild<VolumeMeter *>()); }))
        << "the mixer shows a strip for the active source";
    meter->grab(); // the first paint lays the meter out

    // The bars show three zones, each in its background colour and, up to
    // the level, its foreground colour. The strip lays the meter out anew as
    // it likes and levels may come meanwhile, so colours are looked for, not
    // pixels compared.
    auto firstX = [](const QImage &image, const QColor &color) {
        for (int x = 0; x < image.width(); x++)
            for (int y = 0; y < image.height(); y++)
                if (image.pixelColor(x, y) == color)
                    return x;
        return -1;
    };
    struct Zone {
        const char *name;
        const char *backgroundChooser;
        QColor background;
        const char *foregroundChooser;
        QColor foreground;
    } zones[] = {
        {"nominal", "choose4", QColor(0x10, 0x20, 0x30), "choose7", QColor(0x11, 0x21, 0x31)},
        {"warning", "choose5", QColor(0x40, 0x50, 0x60), "choose8", QColor(0x41, 0x51, 0x61)},
        {"error", "choose6", QColor(0x70, 0x80, 0x90), "choose9", QColor(0x71, 0x81, 0x91)},
    };
    const QImage before = meter->grab().toImage();
    QColor themed[3];
    for (int zone = 0; zone < 3; zone++) {
        ASSERT_EQ(firstX(before, zones[zone].background), -1);
        // Nothing has played yet: the bar shows the backgrounds, a zone in
        // each seventh of the width.
        themed[zone] = before.pixelColor(before.width() * (2 * zone + 1) / 7, before.height() / 4);
    }

    {
        VYNBasicSettings settings(window.get());
        auto *group = Widget<QGroupBox>(&settings, "colorsGroupBox");
        group->setChecked(true);
        emit group->clicked(true);
        for (const Zone &zone : zones) {
            for (auto [chooser, color] : {std::pair(zone.backgroundChooser, zone.background),
                                          std::pair(zone.foregroundChooser, zone.foreground)}) {
                ColorDialogAnswer pick{color};
                Widget<QPushButton>(&settings, chooser)->click();
            }
        }
        const QImage unsaved = meter->grab().toImage();
        for (const Zone &zone : zones)
            EXPECT_TRUE(firstX(unsaved, zone.background) == -1 && firstX(unsaved, zone.foreground) == -1)
                << zone.name << ": nothing changes before the dialog is saved";
        Button(&settings, QDialogButtonBox::Ok)->click();
    }

    const QImage after = meter->grab().toImage();
    for (int zone = 0; zone < 3; zone++) {
        SCOPED_TRACE(zones[zone].name);
        EXPECT_TRUE(firstX(after, zones[zone].background) != -1 || firstX(after, zones[zone].foreground) != -1)
            << "the meter paints the zone in a picked colour";
        EXPECT_EQ(firstX(after, themed[zone]), -1) << "no zone keeps the theme's colour";
    }

    // Turned off again, the meters go back to the theme.
    {
        VYNBasicSettings settings(window.get());
        auto *group = Widget<QGroupBox>(&settings, "colorsGroupBox");
        group->setChecked(false);
        emit group->clicked(false);
        Button(&settings, QDialogButtonBox::Ok)->click();
    }
    const QImage restored = meter->grab().toImage();
    for (int zone = 0; zone < 3; zone++) {
        SCOPED_TRACE(zones[zone].name);
        EXPECT_EQ(firstX(restored, zones[zone].background), -1);
        EXPECT_EQ(firstX(restored, zones[zone].foreground), -1);
    }
    vyn_set_output_source(3, nullptr);
}

TEST_F(SettingsA11y, PickedColourMakesThePresetCustom)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    auto *preset = Widget<QComboBox>(&settings, "colorPreset");
    int presetChanges = 0;
    QObject::connect(preset, &QComboBox::currentIndexChanged, [&] { presetChanges++; });
    // The colour buttons work while the overrides are on; turning them on is
    // a change of the page's, applied here.
    Widget<QGroupBox>(&settings, "colorsGroupBox")->setChecked(true);
    EXPECT_TRUE(ApplyEnabled(&settings));
    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_FALSE(ApplyEnabled(&settings));

    {
        // A cancelled dialog changes nothing.
        ColorDialogAnswer cancel{QColor()};
        Widget<QPushButton>(&settings, "choose5")->click();
    }
    EXPECT_EQ(preset->currentIndex(), 0);
    EXPECT_EQ(Swatch(&settings, 5), "#7f7f26");
    EXPECT_FALSE(ApplyEnabled(&settings));

    {
        ColorDialogAnswer pick{QColor(0x12, 0x34, 0x56)};
        Widget<QPushButton>(&settings, "choose5")->click();
        EXPECT_EQ(pick.title, QTStr("Basic.Settings.Accessibility.ColorOverrides.MixerYellow"));
    }
    EXPECT_EQ(preset->currentIndex(), 2);
    EXPECT_EQ(presetChanges, 0) << "the preset box changes silently";
    EXPECT_EQ(Swatch(&settings, 5), "#123456");
    EXPECT_TRUE(ApplyEnabled(&settings));

    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_EQ(Stored("ColorPreset"), 99);
    EXPECT_EQ(uint32_t(Stored("MixerYellow")), 0xFF563412u);
    EXPECT_EQ(uint32_t(Stored("SelectRed")), 0xFF0000FFu) << "the other slots keep the preset's colours";
}

TEST_F(SettingsA11y, StoredColoursAndUnknownPresetsLoadAsTheyAre)
{
    StartWindow();
    config_t *global = App()->GlobalConfigFile();
    struct Case {
        int64_t preset;
        int64_t selectRed; // 0: not stored
        const char *swatch1;
    } cases[] = {
        // Custom shows the stored colour, also with alpha 0.
        {99, 0x00563412, "#123456"},
        // An unknown preset shows Custom with the colours a fresh page has
        // and is written back unchanged.
        {7, 0, "#ff0000"},
        {-3, 0, "#ff0000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preset);
        config_set_int(global, "Accessibility", "ColorPreset", c.preset);
        if (c.selectRed)
            config_set_int(global, "Accessibility", "SelectRed", c.selectRed);
        else
            config_remove_value(global, "Accessibility", "SelectRed");

        VYNBasicSettings settings(window.get());
        EXPECT_EQ(Widget<QComboBox>(&settings, "colorPreset")->currentIndex(), 2);
        EXPECT_EQ(Swatch(&settings, 1), c.swatch1);
        EXPECT_TRUE(
            Widget<QLabel>(&settings, "color1")->styleSheet().contains(QString("background-color: ") + c.swatch1));

        auto *group = Widget<QGroupBox>(&settings, "colorsGroupBox");
        group->setChecked(!group->isChecked());
        emit group->clicked(group->isChecked());
        Button(&settings, QDialogButtonBox::Apply)->click();
        EXPECT_EQ(Stored("ColorPreset"), c.preset);
    }
}
