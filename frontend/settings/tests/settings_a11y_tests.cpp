// The Accessibility page: the presets, the colour dialog, what a save writes
// and what the preview draws with afterwards.

#include "settings_window_fixture.hpp"

#include <QApplication>
#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>

#include <graphics/vec4.h>

#include "modal_watcher.hpp"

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

TEST_F(SettingsA11y, PickedColourMakesThePresetCustom)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    auto *preset = Widget<QComboBox>(&settings, "colorPreset");
    int presetChanges = 0;
    QObject::connect(preset, &QComboBox::currentIndexChanged, [&] { presetChanges++; });
    // The colour buttons work while the overrides are on.
    Widget<QGroupBox>(&settings, "colorsGroupBox")->setChecked(true);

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
