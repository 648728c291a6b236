// Every icon and marker the widgets ask of a theme is given by every theme
// the program ships: the icon properties of the windows, the icons of the
// buttons that carry a "themeID", the marker classes that exist only to be
// drawn by the theme, and the status colours of labels and messages.

#include <gtest/gtest.h>

#include <QtWidgets>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <vyn.h>

#include "main-window/window_basic_main.hpp"
#include "main-window/window_missing_files.hpp"
#include "mixer/volume_control.hpp"
#include "scene-editing/source_tree.hpp"
#include "settings/window_basic_settings.hpp"
#include "shell/platform.hpp"
#include "shell/visibility_checkbox.hpp"
#include "shell/vyn_app.hpp"
#include "log_capture.hpp"
#include "test_home.hpp"

namespace fs = std::filesystem;

namespace
{

// Buttons that show nothing but the icon their "themeID" names.
const std::set<std::string> IconIds = {
    "addIconSmall",     "removeIconSmall",  "clearIconSmall",     "revertIcon",
    "pauseIconSmall",   "upArrowIconSmall", "downArrowIconSmall", "propertiesIconSmall",
    "configIconSmall",  "cogsIcon",         "menuIconSmall",      "replayIconSmall",
    "refreshIconSmall", "playIcon",         "pauseIcon",          "restartIcon",
    "previousIcon",     "nextIcon",         "stopIcon",
};

// Labels whose text tells a state by its colour.
const std::set<std::string> StatusIds = {"error", "warning", "good"};

// Hooks a theme may use for its own look (sizes, fonts, spacing); the
// widgets work and read well without a rule for them.
const std::set<std::string> LayoutIds = {
    "aboutName",       "aboutVersion", "aboutHLayout", "aboutInfo",          "previewProgramLabels",
    "settingsButtons", "tBarSlider",   "vcamButton",   "replayBufferButton", "contextBarButton",
};

std::vector<std::string> ShippedThemes()
{
    std::string folder;
    EXPECT_TRUE(GetDataFilePath("themes", folder));
    std::vector<std::string> themes;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".qss")
            themes.push_back(entry.path().stem().string());
    std::sort(themes.begin(), themes.end());
    return themes;
}

// Every "themeID" and "themeID2" value the program's sources give a widget:
// the forms' properties, and the literals on the code lines that set one
// (locale keys, which hold dots, aside).
std::map<std::string, std::string> ThemeIdsInSources()
{
    std::map<std::string, std::string> found;
    const std::regex formProperty(R"re(<property name="themeID2?" stdset="0">\s*<string[^>]*>([^<]*)</string>)re");
    const std::regex setter(R"re((?:[Tt]hemeID|addIcon\(|ControlsSplitButton\(|NewButton\(|RestylePlayPause\())re");
    const std::regex localeKey(R"re(QTStr\("[^"]*"\))re");
    const std::regex literal(R"re("([^"\\]*)")re");

    for (const auto &entry : fs::recursive_directory_iterator(vyn_test::Location("VYN_FRONTEND_SOURCE_DIR"))) {
        std::string path = entry.path().string();
        std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos ||
            (ext != ".cpp" && ext != ".hpp" && ext != ".ui"))
            continue;
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        std::string content = text.str();
        std::string where = entry.path().filename().string();

        if (ext == ".ui") {
            for (std::sregex_iterator it(content.begin(), content.end(), formProperty), end; it != end; ++it)
                found.emplace((*it)[1].str(), where);
            continue;
        }
        std::istringstream lines(content);
        for (std::string line; std::getline(lines, line);) {
            if (!std::regex_search(line, setter))
                continue;
            line = std::regex_replace(line, localeKey, "");
            for (std::sregex_iterator it(line.begin(), line.end(), literal), end; it != end; ++it) {
                std::string value = (*it)[1].str();
                if (value.empty() || value == "themeID" || value == "themeID2" || value.find('.') != std::string::npos)
                    continue;
                found.emplace(value, where);
            }
        }
    }
    return found;
}

bool HasOpaquePixels(const QImage &image)
{
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

bool Drawn(const QIcon &icon)
{
    return !icon.isNull() && HasOpaquePixels(icon.pixmap(16, 16).toImage());
}

QImage Rendered(QWidget *widget)
{
    widget->ensurePolished();
    widget->resize(widget->sizeHint());
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

class ThemeRules : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!App()->GetTextLookup())
            App()->AppInit();
    }

    void TearDown() override
    {
        App()->SetTheme("System");
        config_remove_value(App()->GlobalConfigFile(), "General", "CurrentTheme3");
    }

    // Without any theme: what a widget has of its own.
    static void NoTheme() { qApp->setStyleSheet(QString()); }
};

} // namespace

TEST_F(ThemeRules, EveryThemeIdInTheSourcesIsKnownHere)
{
    // A widget that asks the theme for something new must be added to one of
    // the lists above, so that the other tests ask every theme for it.
    std::map<std::string, std::string> used = ThemeIdsInSources();
    ASSERT_GT(used.size(), 10u);
    for (const auto &[id, where] : used) {
        bool known = IconIds.count(id) || StatusIds.count(id) || LayoutIds.count(id);
        EXPECT_TRUE(known) << "\"" << id << "\" (" << where << ") is asked of the themes but not checked";
    }
    for (const std::string &id : IconIds)
        EXPECT_TRUE(used.count(id)) << id << " is no longer used";
}

TEST_F(ThemeRules, EveryThemeAppliesWhole)
{
    // The checks a theme passes through refuse nothing of a shipped theme:
    // every url() and every qproperty- it has reaches the style engine.
    auto count = [](const QString &text, const char *what) { return text.count(what, Qt::CaseInsensitive); };
    for (const std::string &theme : ShippedThemes()) {
        std::string path;
        ASSERT_TRUE(GetDataFilePath(("themes/" + theme + ".qss").c_str(), path));
        std::unique_ptr<VYNThemeMeta> meta = VYNApp::ParseThemeMeta(path.c_str());
        if (meta && !meta->parent.empty())
            ASSERT_TRUE(GetDataFilePath(("themes/" + meta->parent + ".qss").c_str(), path)) << theme;
        std::ifstream file(path);
        QString text = QString::fromStdString(std::string(std::istreambuf_iterator<char>(file), {}));

        vyn_test::LogCapture log;
        ASSERT_TRUE(App()->SetTheme(theme)) << theme;
        for (const auto &[level, line] : log.Lines())
            EXPECT_GT(level, LOG_WARNING) << theme << ": " << line;
        QString sheet = App()->styleSheet();
        ASSERT_GT(count(text, "qproperty-"), 0) << theme;
        EXPECT_EQ(count(sheet, "qproperty-"), count(text, "qproperty-")) << theme;
        EXPECT_EQ(count(sheet, "url(\"\")"), 0) << theme;
    }
}

TEST_F(ThemeRules, EveryThemeGivesEveryIconButtonItsIcon)
{
    for (const std::string &theme : ShippedThemes()) {
        ASSERT_TRUE(App()->SetTheme(theme)) << theme;
        for (const std::string &id : IconIds) {
            QPushButton button;
            button.setProperty("themeID", QString::fromStdString(id));
            button.ensurePolished();
            EXPECT_TRUE(Drawn(button.icon())) << theme << ": " << id;
        }
    }
}

TEST_F(ThemeRules, EveryThemeGivesTheWindowsTheirIcons)
{
    ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));

    // The icon properties each window declares itself.
    auto iconProperties = [](const QMetaObject &meta) {
        std::vector<const char *> names;
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); i++)
            if (meta.property(i).metaType() == QMetaType::fromType<QIcon>())
                names.push_back(meta.property(i).name());
        return names;
    };
    std::vector<const char *> mainIcons = iconProperties(VYNBasic::staticMetaObject);
    std::vector<const char *> missingFilesIcons = iconProperties(VYNMissingFiles::staticMetaObject);
    std::vector<const char *> settingsIcons = iconProperties(VYNBasicSettings::staticMetaObject);
    ASSERT_EQ(mainIcons.size(), 16u);
    ASSERT_EQ(missingFilesIcons.size(), 1u);
    ASSERT_EQ(settingsIcons.size(), 8u);

    auto iconsOf = [](QWidget *window, const std::vector<const char *> &names) {
        window->ensurePolished();
        std::map<std::string, QImage> icons;
        for (const char *name : names) {
            QIcon icon = window->property(name).value<QIcon>();
            icons[name] = icon.isNull() ? QImage() : icon.pixmap(16, 16).toImage();
        }
        return icons;
    };
    auto windows = [&] {
        std::map<std::string, QImage> all;
        {
            VYNBasic main;
            all.merge(iconsOf(&main, mainIcons));
            // The settings dialog works on the main window's profile.
            VYNBasicSettings settings(&main);
            all.merge(iconsOf(&settings, settingsIcons));
        }
        VYNMissingFiles missing(vyn_missing_files_create());
        all.merge(iconsOf(&missing, missingFilesIcons));
        return all;
    };

    NoTheme();
    std::map<std::string, QImage> own = windows();

    for (const std::string &theme : ShippedThemes()) {
        ASSERT_TRUE(App()->SetTheme(theme)) << theme;
        for (const auto &[name, image] : windows()) {
            EXPECT_TRUE(!image.isNull() && HasOpaquePixels(image)) << theme << ": " << name << " is blank";
            EXPECT_TRUE(image != own[name]) << theme << ": " << name << " is not the theme's";
        }
    }
    vyn_shutdown();
}

TEST_F(ThemeRules, EveryThemeDrawsTheMarkerClassesInBothStates)
{
    // Check boxes that exist only so that the theme draws them: each state
    // has its own picture, unlike a plain check box.
    struct Marker {
        const char *name;
        std::function<QCheckBox *()> make;
    } markers[] = {
        {"MuteCheckBox", [] { return new MuteCheckBox(); }},
        {"LockedCheckBox", [] { return new LockedCheckBox(); }},
        {"VisibilityCheckBox", [] { return new VisibilityCheckBox(); }},
        {"SourceTreeSubItemCheckBox", [] { return new SourceTreeSubItemCheckBox(); }},
    };
    auto states = [](QCheckBox *box) {
        std::unique_ptr<QCheckBox> owned(box);
        box->setChecked(false);
        QImage off = Rendered(box);
        box->setChecked(true);
        QImage on = Rendered(box);
        return std::make_pair(off, on);
    };

    for (const std::string &theme : ShippedThemes()) {
        ASSERT_TRUE(App()->SetTheme(theme)) << theme;
        for (const Marker &marker : markers) {
            auto [off, on] = states(marker.make());
            auto plain = states(new QCheckBox());
            EXPECT_TRUE(off != on) << theme << ": " << marker.name;
            EXPECT_TRUE(off != plain.first) << theme << ": " << marker.name << " unchecked has no rule";
            EXPECT_TRUE(on != plain.second) << theme << ": " << marker.name << " checked has no rule";
        }
    }
}

TEST_F(ThemeRules, EveryThemeColoursTheStatusLabels)
{
    for (const std::string &theme : ShippedThemes()) {
        ASSERT_TRUE(App()->SetTheme(theme)) << theme;
        QLabel plain("Status");
        plain.ensurePolished();
        QColor plainColour = plain.palette().color(QPalette::WindowText);
        std::set<QRgb> colours;
        for (const std::string &id : StatusIds) {
            QLabel label("Status");
            label.setProperty("themeID", QString::fromStdString(id));
            label.ensurePolished();
            QColor colour = label.palette().color(QPalette::WindowText);
            EXPECT_NE(colour, plainColour) << theme << ": " << id;
            colours.insert(colour.rgb());
        }
        EXPECT_EQ(colours.size(), StatusIds.size()) << theme << ": each state has its own colour";

        // The message labels the settings pages and properties add under a
        // control are known by their object name, in the state's colour.
        for (const auto &[name, id] : {std::pair{"warningLabel", "warning"}, std::pair{"errorLabel", "error"}}) {
            QLabel state("Status");
            state.setProperty("themeID", id);
            state.ensurePolished();
            QLabel message("Message");
            message.setObjectName(name);
            message.ensurePolished();
            EXPECT_EQ(message.palette().color(QPalette::WindowText), state.palette().color(QPalette::WindowText))
                << theme << ": " << name;
        }
    }
}

TEST_F(ThemeRules, EveryThemeGivesTheMeterScaleAReadableColour)
{
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    auto contrast = [&](const QColor &a, const QColor &b) {
        double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    for (const std::string &theme : ShippedThemes()) {
        ASSERT_TRUE(App()->SetTheme(theme)) << theme;
        VolumeMeter meter;
        meter.ensurePolished();
        QColor background = meter.palette().color(QPalette::Window);
        EXPECT_GE(contrast(meter.getMajorTickColor(), background), 3.0) << theme;
        EXPECT_GE(contrast(meter.getMinorTickColor(), background), 1.5) << theme;
    }
}
