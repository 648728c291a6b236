/*
 * Checks how a fader's level in dB becomes the strip's label text, and how the accessible
 * interface that the installed factory gives a VolumeSlider reports and sets that level. The text
 * cases fix the -96 dB cutoff: -96.0 still prints a number, while -96.01 and minus infinity print
 * "-inf dB". The accessibility test moves a logarithmic fader through known levels and compares
 * the interface's text and numeric value with the label. It then sets levels in dB and maps the
 * slider position back through a second fader, and finally checks that a plain QSlider keeps Qt's
 * own interface.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QSlider>

#include <cmath>
#include <vyn.h>

#include "mixer/volume_control.hpp"
#include "shell/vyn_app.hpp"

TEST(VolumeLevel, TextFollowsTheFadersDecibels)
{
    struct Case {
        float db;
        const char *text;
    } cases[] = {
        {-6.0f, "-6.0 dB"}, {0.0f, "0.0 dB"}, {-96.0f, "-96.0 dB"}, {-96.01f, "-inf dB"}, {-INFINITY, "-inf dB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VolumeLevelText(c.db), c.text) << c.db;
    EXPECT_FALSE(VolumeLevelText(NAN).contains("inf")); // NaN takes the numeric branch
}

// A screen reader reads the fader as the number its strip's label shows,
// in dB, and sets it in dB.
TEST(VolumeAccessibility, FactoryGivesSlidersTheLevelTheirLabelShows)
{
    ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
    {
        // The fader, slider and plain slider all live in this inner block, so they are destroyed
        // before vyn_shutdown runs.
        vyn_fader_t *fader = vyn_fader_create(VYN_FADER_LOG);

        QAccessible::installFactory(accessibleFactory);
        VolumeSlider slider(fader, Qt::Horizontal);
        slider.setRange(0, 4096);
        slider.show();

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&slider);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Slider);
        QAccessibleValueInterface *value = iface->valueInterface();
        ASSERT_NE(value, nullptr);

        struct Case {
            float db;
            double shown;
        } cases[] = {{-6.0f, -6.0}, {-19.04f, -19.0}, {0.0f, 0.0}, {-96.0f, -96.0}, {-96.01f, -INFINITY}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.db);
            vyn_fader_set_db(fader, c.db);
            EXPECT_EQ(iface->text(QAccessible::Value), VolumeLevelText(vyn_fader_get_db(fader)));
            bool isNumber = false;
            EXPECT_EQ(value->currentValue().toDouble(&isNumber), c.shown);
            EXPECT_TRUE(isNumber) << value->currentValue().toString().toStdString();
        }
        EXPECT_EQ(value->maximumValue().toDouble(), 0.0);
        EXPECT_EQ(value->minimumValue().toDouble(), -INFINITY);
        EXPECT_EQ(value->minimumStepSize().toDouble(), 0.1);

        // Set in dB, it moves the slider to the level's position.
        vyn_fader_t *check = vyn_fader_create(VYN_FADER_LOG);
        for (double db : {-19.0, -6.0, -60.0}) {
            SCOPED_TRACE(db);
            value->setCurrentValue(db);
            // The slider position is turned back into dB by a second, unattached fader; the 0.1 dB
            // tolerance allows for the position being a whole step out of 4096.
            vyn_fader_set_deflection(check, float(slider.value()) / 4096.0f);
            EXPECT_NEAR(vyn_fader_get_db(check), db, 0.1);
        }
        value->setCurrentValue(-INFINITY);
        EXPECT_EQ(slider.value(), 0);
        value->setCurrentValue(0.0);
        EXPECT_EQ(slider.value(), 4096);
        vyn_fader_destroy(check);

        // Other sliders keep Qt's own interface.
        QSlider plain;
        QAccessibleInterface *other = QAccessible::queryAccessibleInterface(&plain);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(dynamic_cast<VolumeAccessibleInterface *>(other), nullptr);

        QAccessible::removeFactory(accessibleFactory);
        vyn_fader_destroy(fader);
    }
    vyn_shutdown();
}
