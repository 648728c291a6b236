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

TEST(VolumeAccessibility, FactoryGivesSlidersADecibelValue)
{
    ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
    {
        vyn_fader_t *fader = vyn_fader_create(VYN_FADER_LOG);
        vyn_fader_set_db(fader, -6.0f);

        QAccessible::installFactory(accessibleFactory);
        VolumeSlider slider(fader, Qt::Horizontal);
        slider.setRange(0, 4096);
        slider.show();

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&slider);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Slider);
        EXPECT_EQ(iface->text(QAccessible::Value), "-6.0 dB");

        QAccessibleValueInterface *value = iface->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->currentValue().toString(), "-6.0 dB");
        EXPECT_EQ(value->maximumValue().toInt(), 4096);
        EXPECT_EQ(value->minimumValue().toInt(), 0);
        value->setCurrentValue(2048);
        EXPECT_EQ(slider.value(), 2048);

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
