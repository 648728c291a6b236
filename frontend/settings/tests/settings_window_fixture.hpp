#pragma once

// The settings dialog over the program's main window after its start-up:
// the test writes the profile it starts with, start-up opens it, and the
// dialog reads and writes it as it does for the user.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <util/config-file.h>
#include <util/platform.h>

#include "main-window/tests/collection_fixture.hpp"
#include "settings/window_basic_settings.hpp"
#include "settings_test_suite.hpp"
#include "shell/command_line.hpp"
#include "shell/vyn_app.hpp"

class SettingsWindowTest : public CollectionTest
{
protected:
    // A 1920x1080 canvas sent out at 1280x720, at 10 frames a second: the
    // engine draws every frame on the software renderer while the test runs,
    // and no test here needs more frames than that.
    static constexpr const char *DefaultProfile = "[General]\nName=Untitled\n"
                                                  "[Video]\nBaseCX=1920\nBaseCY=1080\nOutputCX=1280\nOutputCY=720\n"
                                                  "FPSCommon=10\n";

    void SetUp() override
    {
        InitSettingsTestImages();
        CollectionTest::SetUp();
    }

    void TearDown() override
    {
        restart = false;
        config_t *global = App()->GlobalConfigFile();
        for (const char *key : {"Language", "CurrentTheme3", "EnableAutoUpdates", "AutomaticCollectionSearch"})
            config_remove_value(global, "General", key);
        config_remove_value(global, "BasicWindow", "MultiviewLayout");
        config_remove_value(global, "BasicWindow", "SnapDistance");
        config_remove_value(global, "BasicWindow", "SnappingEnabled");
        config_remove_value(global, "BasicWindow", "ShowSafeAreas");
        App()->SetTheme("Ostrel");
        CollectionTest::TearDown();
    }

    // Writes the profile's basic.ini, then runs the main window's start-up.
    void StartWindow(const std::string &profile = DefaultProfile)
    {
        char path[512];
        ASSERT_GT(window->GetProfilePath(path, sizeof(path), ""), 0);
        os_mkdirs(path);
        ASSERT_GT(window->GetProfilePath(path, sizeof(path), "basic.ini"), 0);
        std::ofstream(path, std::ios::trunc) << profile;
        window->VYNInit();
    }

    std::string ProfileFile(const char *name) const
    {
        char path[512];
        EXPECT_GT(window->GetProfilePath(path, sizeof(path), name), 0);
        return path;
    }

    // The profile as written on disk.
    std::string StoredProfile(const char *section, const char *key) const
    {
        ConfigFile stored;
        if (stored.Open(ProfileFile("basic.ini").c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
            return "(no file)";
        const char *value = config_get_string(stored, section, key);
        return value ? value : "(none)";
    }

    template <typename T> static T *Widget(QWidget *dialog, const char *name)
    {
        T *widget = dialog->findChild<T *>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    static QPushButton *Button(QWidget *dialog, QDialogButtonBox::StandardButton which)
    {
        return Widget<QDialogButtonBox>(dialog, "buttonBox")->button(which);
    }

    static bool ApplyEnabled(QWidget *dialog) { return Button(dialog, QDialogButtonBox::Apply)->isEnabled(); }

    static QStringList ItemTexts(QComboBox *box)
    {
        QStringList texts;
        for (int i = 0; i < box->count(); i++)
            texts << box->itemText(i);
        return texts;
    }

    // Types into an editable combo box as the user would.
    static void TypeText(QComboBox *box, const QString &text) { box->lineEdit()->setText(text); }
};
