// The General page: the language and theme lists, which keys a save writes,
// and the restart a language change needs.

#include "settings_window_fixture.hpp"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>

#include <macos/bundle.h>

#include "test_home.hpp"

namespace
{

// Points the program's data folder at the test bundle while it lives.
class TestThemeBundle
{
public:
    TestThemeBundle() { vyn_bundle_set_main_contents_path(vyn_test::DataPath("bundle/Contents").c_str()); }
    ~TestThemeBundle() { vyn_bundle_set_main_contents_path(getenv("VYN_BUNDLE_DIR")); }
};

QStringList ItemData(QComboBox *box)
{
    QStringList data;
    for (int i = 0; i < box->count(); i++)
        data << box->itemData(i).toString();
    return data;
}

} // namespace

class SettingsGeneral : public SettingsWindowTest
{
protected:
    void TearDown() override
    {
        QDir(UserThemes()).removeRecursively();
        SettingsWindowTest::TearDown();
    }

    static QString UserThemes()
    {
        char path[512];
        EXPECT_GT(GetConfigPath(path, sizeof(path), "Kelbo/themes"), 0);
        return QString::fromUtf8(path);
    }

    static void AddUserTheme(const QString &name)
    {
        QDir().mkpath(UserThemes());
        QFile file(UserThemes() + "/" + name + ".qss");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("QWidget {}\n");
    }
};

TEST_F(SettingsGeneral, UserThemesHideProgramThemesOfTheSameName)
{
    StartWindow();
    struct Case {
        QStringList userThemes;
        QStringList texts;
        QStringList names;
    } cases[] = {
        // The program's default theme says so; a program theme named Default
        // is never listed.
        {{}, {"Ostrel " + QTStr("Default"), "Other"}, {"Ostrel", "Other"}},
        // A user theme takes the place of the program's, without the suffix;
        // a user theme may be called Default.
        {{"Ostrel", "Default"}, {"Default", "Ostrel", "Other"}, {"Default", "Ostrel", "Other"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userThemes.join(", ").toStdString());
        QDir(UserThemes()).removeRecursively();
        for (const QString &name : c.userThemes)
            AddUserTheme(name);

        TestThemeBundle bundle;
        VYNBasicSettings settings(window.get());
        auto *theme = Widget<QComboBox>(&settings, "theme");
        // The folders list their files in no fixed order.
        QStringList texts = ItemTexts(theme), names = ItemData(theme);
        texts.sort();
        names.sort();
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(theme->currentData(), QVariant("Ostrel"));
    }
}

TEST_F(SettingsGeneral, LanguagesAreSortedByNameAndAChangeNeedsARestart)
{
    StartWindow();
    TestThemeBundle bundle;
    VYNBasicSettings settings(window.get());
    auto *language = Widget<QComboBox>(&settings, "language");
    EXPECT_EQ(ItemTexts(language), (QStringList{"Aardvark", "Deutsch", "English"}));
    EXPECT_EQ(ItemData(language), (QStringList{"zz-ZZ", "de-DE", "en-US"}));
    EXPECT_EQ(language->currentData(), QVariant("en-US"));

    language->setCurrentIndex(language->findData("de-DE"));
    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_STREQ(config_get_string(App()->GlobalConfigFile(), "General", "Language"), "de-DE");
    EXPECT_TRUE(restart);
}

TEST_F(SettingsGeneral, LoadsEveryKeyAndSavesWhatTheUserChanged)
{
    StartWindow("[General]\nName=Untitled\nOpenStatsOnStartup=true\n");
    config_t *global = App()->GlobalConfigFile();
    config_set_bool(global, "BasicWindow", "SnappingEnabled", false);
    config_set_double(global, "BasicWindow", "SnapDistance", 7.5);
    config_set_int(global, "BasicWindow", "MultiviewLayout", 4);
    for (const char *key : {"WarnBeforeStartingStream", "WarnBeforeStoppingStream", "WarnBeforeStoppingRecord"})
        config_remove_value(global, "BasicWindow", key);

    VYNBasicSettings settings(window.get());
    EXPECT_TRUE(Widget<QCheckBox>(&settings, "openStatsOnStartup")->isChecked());
    EXPECT_FALSE(Widget<QCheckBox>(&settings, "snappingEnabled")->isChecked());
    EXPECT_EQ(Widget<QDoubleSpinBox>(&settings, "snapDistance")->value(), 7.5);
    auto *layout = Widget<QComboBox>(&settings, "multiviewLayout");
    ASSERT_EQ(layout->count(), 10);
    EXPECT_EQ(layout->currentIndex(), 5) << "the extended layout is listed after the 18-scene one";
    EXPECT_FALSE(ApplyEnabled(&settings));

    // The 18-scene layout is stored as 5; the boxes the user clicked are
    // written, the untouched ones are not, the confirmations always are.
    layout->setCurrentIndex(4);
    Widget<QCheckBox>(&settings, "openStatsOnStartup")->click();
    Widget<QCheckBox>(&settings, "previewSafeAreas")->click();
    Button(&settings, QDialogButtonBox::Apply)->click();

    EXPECT_EQ(config_get_int(global, "BasicWindow", "MultiviewLayout"), 5);
    EXPECT_EQ(StoredProfile("General", "OpenStatsOnStartup"), "false");
    EXPECT_TRUE(config_has_user_value(global, "BasicWindow", "ShowSafeAreas"));
    EXPECT_FALSE(config_has_user_value(global, "General", "EnableAutoUpdates"));
    for (const char *key : {"WarnBeforeStartingStream", "WarnBeforeStoppingStream", "WarnBeforeStoppingRecord"})
        EXPECT_TRUE(config_has_user_value(global, "BasicWindow", key)) << key;

    // What Apply wrote reaches the global file on disk.
    ConfigFile stored;
    char path[512];
    ASSERT_GT(GetConfigPath(path, sizeof(path), "Kelbo/global.ini"), 0);
    ASSERT_EQ(stored.Open(path, CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
    EXPECT_EQ(config_get_int(stored, "BasicWindow", "MultiviewLayout"), 5);
}
