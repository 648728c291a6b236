#include <gtest/gtest.h>

#include <QtWidgets>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <util/platform.h>

#include "child_process.hpp"
#include "file_open_watch.hpp"
#include "log_capture.hpp"
#include "modal_watcher.hpp"
#include "x_screen_lock.hpp"
#include "shell/bounded_file.hpp"
#include "shell/double_slider.hpp"
#include "shell/menu_button.hpp"
#include "shell/plain_text_edit.hpp"
#include "shell/platform.hpp"
#include "shell/url_push_button.hpp"
#include "shell/visibility_checkbox.hpp"
#include "mixer/volume_control.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/vyn_app.hpp"

namespace fs = std::filesystem;

namespace
{

uint32_t Rgb(const QColor &color)
{
    return color.rgb() & 0xFFFFFF;
}

// Themes written into the per-user themes folder, removed after each test.
class Themes : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool initialised = false;
        if (!initialised) {
            App()->AppInit();
            initialised = true;
        }
    }

    void SetUp() override
    {
        char path[512];
        ASSERT_GT(os_get_config_path(path, sizeof(path), "Kelbo"), 0);
        kelbo = path;
        userThemes = kelbo / "themes";
        fs::remove_all(userThemes);
        fs::create_directories(userThemes);

        // A theme without blocks leaves the default palette in place.
        WriteTheme("Plain", "QLabel { margin: 0; }\n");
        ASSERT_TRUE(App()->SetTheme("Plain"));
        defaults = App()->palette();
    }

    void TearDown() override
    {
        fs::remove_all(userThemes);
        config_remove_value(App()->GlobalConfigFile(), "General", "CurrentTheme3");
    }

    std::string WriteTheme(const std::string &name, const std::string &text)
    {
        return WriteFile(userThemes / (name + ".qss"), text);
    }

    static std::string WriteFile(const fs::path &path, const std::string &text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path.string();
    }

    // A small image the style engine can load, as its path.
    static std::string WriteImage(const fs::path &path)
    {
        fs::create_directories(path.parent_path());
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
        return path.string();
    }

    static QString FileText(const std::string &path)
    {
        std::ifstream file(path);
        return QString::fromStdString(std::string(std::istreambuf_iterator<char>(file), {}));
    }

    // The style sheet a bundle theme's file gives when applied by its path.
    static QString BundleSheet(const char *name)
    {
        EXPECT_TRUE(App()->SetTheme(name, BundleTheme(name)));
        QString sheet = App()->styleSheet();
        EXPECT_FALSE(sheet.isEmpty()) << name;
        return sheet;
    }

    static std::string BundleTheme(const char *name)
    {
        std::string path;
        EXPECT_TRUE(GetDataFilePath((std::string("themes/") + name + ".qss").c_str(), path));
        return path;
    }

    fs::path kelbo;
    fs::path userThemes;
    QPalette defaults;
};

} // namespace

TEST_F(Themes, PaletteBlocksFollowTheColourRules)
{
    struct Check {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        uint32_t rgb;
    };
    struct Case {
        const char *text;
        std::vector<Check> checks;
    } cases[] = {
        // Three hex digits are a number, not a short form; red 256 moves past
        // the colour bits.
        {"VYNTheme { text: #fff; window: rgb(256, 0, 0); }",
         {{QPalette::Active, QPalette::Text, 0x000FFF},
          {QPalette::Disabled, QPalette::Text, 0x000FFF},
          {QPalette::Inactive, QPalette::Text, 0x000FFF},
          {QPalette::Active, QPalette::Window, 0x000000}}},
        {"VYNTheme { text: #ffffffff; base: #00ff00; button: #1a2B3c; }",
         {{QPalette::Active, QPalette::Text, 0xFFFFFF},
          {QPalette::Active, QPalette::Base, 0x00FF00},
          {QPalette::Active, QPalette::Button, 0x1A2B3C}}},
        {"VYNTheme { text: rgb(1, 2, 3); base: rgb(10, 20, 30; }",
         {{QPalette::Active, QPalette::Text, 0x010203}, {QPalette::Active, QPalette::Base, 0x0A141E}}},
        {"VYNTheme { text: white; base: black; button: red; }",
         {{QPalette::Active, QPalette::Text, 0xFFFFFF},
          {QPalette::Active, QPalette::Base, 0x000000},
          {QPalette::Active, QPalette::Button, 0x000000}}},
        // Role names ignore case; aliases set the same role.
        {"VYNTheme { WINDOWtext: #123456; foreground: #111111; background: #222222; }",
         {{QPalette::Active, QPalette::WindowText, 0x123456},
          {QPalette::Active, QPalette::Text, 0x111111},
          {QPalette::Active, QPalette::Window, 0x222222}}},
        // A group block overrides only its group.
        {"VYNTheme { text: #111111; }\nVYNTheme::disabled { text: #222222; }",
         {{QPalette::Active, QPalette::Text, 0x111111},
          {QPalette::Inactive, QPalette::Text, 0x111111},
          {QPalette::Disabled, QPalette::Text, 0x222222}}},
        {"VYNTheme::inactive { highlight: #333333; }", {{QPalette::Inactive, QPalette::Highlight, 0x333333}}},
        // An unknown group skips its block; later blocks still count.
        {"VYNTheme::bogus { text: #333333; }\nVYNTheme { base: #444444; }",
         {{QPalette::Active, QPalette::Base, 0x444444}}},
        // Unknown roles and broken entries are passed over.
        {"VYNTheme { nope: #777777; base: rgb 1, 2, 3; text: #888888; }",
         {{QPalette::Active, QPalette::Text, 0x888888}}},
    };
    for (const Case &c : cases) {
        WriteTheme("Colours", std::string("QWidget { margin: 0; }\n") + c.text + "\n");
        ASSERT_TRUE(App()->SetTheme("Colours")) << c.text;
        for (const Check &check : c.checks)
            EXPECT_EQ(Rgb(App()->palette().color(check.group, check.role)), check.rgb)
                << c.text << " group " << check.group << " role " << check.role;
        EXPECT_EQ(App()->palette().color(QPalette::Active, QPalette::Window).alpha(), 255);
    }
}

TEST_F(Themes, BlocksTheReaderMustNotTake)
{
    const char *texts[] = {
        // Keywords match exactly as written.
        "vyntheme { text: #123456; }",
        // Inside an ordinary rule the keyword is just style-sheet text.
        "QWidget { VYNTheme { text: #123456; } }",
        // The file ends inside the block: none of its entries count.
        "VYNTheme { base: #654321; text: #123456;",
        "VYNTheme { base: #654321; text: white }",
        "VYNTheme { base: #654321; text: rgb(1, 2,",
        // An unterminated string makes the lexer refuse the file.
        "VYNTheme { text: #123456; }\nQLabel { qproperty-text: \"open; }",
    };
    for (const char *text : texts) {
        WriteTheme("Broken", text);
        ASSERT_TRUE(App()->SetTheme("Broken")) << text;
        EXPECT_EQ(App()->palette(), defaults) << text;
    }
}

TEST_F(Themes, MetadataAndTheDarkRule)
{
    struct Case {
        const char *text;
        bool hasMeta;
        bool dark;
        const char *parent;
        const char *author;
    } cases[] = {
        {"VYNThemeMeta { dark: \"true\"; author: \"Someone\"; }", true, true, "", "Someone"},
        {"VYNThemeMeta { dark: \"True\"; }\nVYNTheme { text: white; }", true, false, "", ""},
        {"VYNThemeMeta { dark: true; other: \"x\"; author: \"A\"; }", true, false, "", "A"},
        {"QLabel { color: red; }\nVYNThemeMeta { parent: \"Plain\"; dark: \"true\"; }", true, true, "Plain", ""},
        {"VYNThemeMeta { dark: \"true\";", false, false, "", ""},
        // No metadata: the text colour decides.
        {"VYNTheme { text: #800000; }", false, true, "", ""},
        {"VYNTheme { text: #7f0000; }", false, false, "", ""},
    };
    for (const Case &c : cases) {
        std::string path = WriteTheme("Meta", c.text);
        std::unique_ptr<VYNThemeMeta> meta = VYNApp::ParseThemeMeta(path.c_str());
        ASSERT_EQ(meta != nullptr, c.hasMeta) << c.text;
        if (meta) {
            EXPECT_EQ(meta->dark, c.dark) << c.text;
            EXPECT_EQ(meta->parent, c.parent) << c.text;
            EXPECT_EQ(meta->author, c.author) << c.text;
        }
        ASSERT_TRUE(App()->SetTheme("Meta"));
        EXPECT_EQ(App()->IsThemeDark(), c.dark) << c.text;
    }
}

TEST_F(Themes, ParentPaletteThenOwnBlocksWithTheParentsRules)
{
    std::string basePath = WriteTheme("Base", "VYNTheme { text: #101010; base: #202020; }\n"
                                              "QLabel { color: #abcdef; }\n");
    WriteTheme("Child", "VYNThemeMeta { parent: \"Base\"; }\n"
                        "VYNTheme { base: #303030; }\n"
                        "QLabel { color: #fedcba; }\n");

    ASSERT_TRUE(App()->SetTheme("Child"));
    EXPECT_EQ(Rgb(App()->palette().color(QPalette::Text)), 0x101010u);
    EXPECT_EQ(Rgb(App()->palette().color(QPalette::Base)), 0x303030u);
    EXPECT_EQ(App()->styleSheet(), FileText(basePath));
    EXPECT_STREQ(App()->GetThemeName(), "Child");

    // Nothing of the previous theme leaks into the next one.
    ASSERT_TRUE(App()->SetTheme("Plain"));
    EXPECT_EQ(App()->palette(), defaults);
}

TEST_F(Themes, MissingParentFallsBackToTheThemesOwnRules)
{
    std::string path = WriteTheme("Orphan", "VYNThemeMeta { parent: \"Gone\"; }\nVYNTheme { base: #303030; }\n");
    vyn_test::ModalWatcher watcher;
    ASSERT_TRUE(App()->SetTheme("Orphan"));
    EXPECT_EQ(watcher.Texts(), QStringList{"Failed to find themes/Gone.qss."});
    EXPECT_EQ(App()->styleSheet(), FileText(path));
    EXPECT_EQ(Rgb(App()->palette().color(QPalette::Base)), 0x303030u);
    EXPECT_EQ(App()->palette().color(QPalette::Text), defaults.color(QPalette::Text));
}

TEST_F(Themes, UserFolderWinsOverTheBundle)
{
    const QString bundle = BundleSheet("Ostrel");
    std::string user = WriteTheme("Ostrel", "VYNTheme { text: #010203; }\n");
    ASSERT_TRUE(App()->SetTheme("Ostrel"));
    EXPECT_EQ(App()->styleSheet(), FileText(user));
    EXPECT_EQ(Rgb(App()->palette().color(QPalette::Text)), 0x010203u);

    fs::remove(user);
    ASSERT_TRUE(App()->SetTheme("Ostrel"));
    EXPECT_EQ(App()->styleSheet(), bundle);
}

TEST_F(Themes, StartUpPicksTheConfiguredThemeOrFallsBack)
{
    const QString ostrel = BundleSheet("Ostrel"), system = BundleSheet("System");
    config_t *global = App()->GlobalConfigFile();
    QSignalSpy styleChanged(App(), &VYNApp::StyleChanged);

    // Nothing configured: the default theme, which is dark.
    config_remove_value(global, "General", "CurrentTheme3");
    ASSERT_TRUE(App()->InitTheme());
    EXPECT_STREQ(App()->GetThemeName(), "Ostrel");
    EXPECT_EQ(App()->styleSheet(), ostrel);
    EXPECT_TRUE(App()->IsThemeDark());
    EXPECT_EQ(styleChanged.count(), 1);

    // "Default" means System; the stored text stays.
    config_set_string(global, "General", "CurrentTheme3", "Default");
    ASSERT_TRUE(App()->InitTheme());
    EXPECT_STREQ(App()->GetThemeName(), "System");
    EXPECT_STREQ(config_get_string(global, "General", "CurrentTheme3"), "Default");
    EXPECT_EQ(App()->palette(), defaults);

    // A missing theme is reported, then System applies.
    config_set_string(global, "General", "CurrentTheme3", "Nope");
    vyn_test::ModalWatcher watcher;
    ASSERT_TRUE(App()->InitTheme());
    EXPECT_EQ(watcher.Texts(), QStringList{"Failed to find themes/Nope.qss."});
    EXPECT_STREQ(App()->GetThemeName(), "System");
    EXPECT_EQ(App()->styleSheet(), system);
    EXPECT_EQ(styleChanged.count(), 3);
}

TEST_F(Themes, FailedApplicationChangesOnlyTheName)
{
    ASSERT_TRUE(App()->SetTheme("Plain"));
    QString sheet = App()->styleSheet();
    QSignalSpy styleChanged(App(), &VYNApp::StyleChanged);

    vyn_test::ModalWatcher watcher;
    EXPECT_FALSE(App()->SetTheme("Nope"));
    EXPECT_EQ(watcher.Texts(), QStringList{"Failed to find themes/Nope.qss."});
    EXPECT_STREQ(App()->GetThemeName(), "Nope");
    EXPECT_EQ(App()->styleSheet(), sheet);
    EXPECT_EQ(styleChanged.count(), 0);

    // An explicit path is used as given.
    std::string other = WriteFile(kelbo / "elsewhere" / "Mine.qss", "VYNTheme { text: #0a0b0c; }\n");
    EXPECT_TRUE(App()->SetTheme("Mine", other));
    EXPECT_EQ(Rgb(App()->palette().color(QPalette::Text)), 0x0A0B0Cu);
}

TEST_F(Themes, IncludesStayInsideTheThemeFolders)
{
    // Inside the themes folder: read like the file's own text.
    WriteFile(userThemes / "parts" / "colours.inc", "VYNTheme { base: #0f0e0d; }\n");
    WriteTheme("Inside", "#include \"parts/colours.inc\"\nVYNTheme { text: #010101; }\n");
    ASSERT_TRUE(App()->SetTheme("Inside"));
    EXPECT_EQ(Rgb(App()->palette().color(QPalette::Base)), 0x0F0E0Du);
    EXPECT_EQ(Rgb(App()->palette().color(QPalette::Text)), 0x010101u);

    // Outside: the whole file contributes nothing, and says why.
    WriteFile(kelbo / "outside.inc", "VYNTheme { base: #bad000; }\n");
    fs::create_symlink(kelbo / "outside.inc", userThemes / "link.inc");
    WriteFile(userThemes / "parts" / "nested.inc", "#include \"../../outside.inc\"\n");
    const std::string includes[] = {"../outside.inc", (kelbo / "outside.inc").string(), "link.inc", "parts/nested.inc"};
    for (const std::string &include : includes) {
        vyn_test::LogCapture log;
        WriteTheme("Outside", "#include \"" + include +
                                  "\"\nVYNThemeMeta { dark: \"true\"; }\n"
                                  "VYNTheme { text: #020202; }\n");
        ASSERT_TRUE(App()->SetTheme("Outside")) << include;
        EXPECT_EQ(App()->palette(), defaults) << include;
        bool logged = false;
        for (const auto &[level, line] : log.Lines())
            logged |= level == LOG_WARNING && line.find("from outside the theme folders") != std::string::npos;
        EXPECT_TRUE(logged) << include;
    }
}

namespace
{

// A FIFO, and a thread that lets go of anyone who opens it for reading: such
// an open waits for a writer, and the program's thread would wait for ever.
// Whether anyone had to be let go says whether the FIFO was opened.
class FifoGuard
{
public:
    explicit FifoGuard(const fs::path &file) : path(file.string())
    {
        fs::create_directories(file.parent_path());
        created = mkfifo(path.c_str(), 0600) == 0;
        thread = std::thread([this] {
            std::unique_lock lock(mutex);
            while (!done) {
                // A writer's open without waiting succeeds only while a
                // reader has the FIFO open or waits in its open.
                int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    opened = true;
                    close(fd);
                }
                changed.wait_for(lock, std::chrono::milliseconds(5), [this] { return done; });
            }
        });
    }
    ~FifoGuard() { Stop(); }

    bool Created() const { return created; }

    // Whether the FIFO was opened for reading while the guard stood.
    bool Opened()
    {
        Stop();
        return opened;
    }

private:
    void Stop()
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }

    std::string path;
    bool created = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool opened = false;
    std::thread thread;
};

} // namespace

// A theme file, an include or an image of a theme that is a FIFO (or a
// device or a socket) is never opened: it is refused and named in the log,
// as one outside the theme folders is, and the theme is applied without it.
TEST_F(Themes, ThemeFilesThatAreNoRegularFilesAreNeverOpened)
{
    // An image of a style rule and an icon of a property.
    {
        FifoGuard fifo(userThemes / "images" / "fifo.svg");
        ASSERT_TRUE(fifo.Created());
        vyn_test::LogCapture log;
        WriteTheme("FifoImage", "QLabel#fifoProbe { image: url(images/fifo.svg); }\n"
                                "QPushButton#fifoProbe { qproperty-icon: url(images/fifo.svg); color: #123456; }\n");
        ASSERT_TRUE(App()->SetTheme("FifoImage"));
        QWidget window;
        auto *label = new QLabel(&window);
        label->setObjectName("fifoProbe");
        auto *button = new QPushButton("x", &window);
        button->setObjectName("fifoProbe");
        window.show();
        window.grab();
        EXPECT_FALSE(App()->styleSheet().contains("fifo.svg")) << App()->styleSheet().toStdString();
        EXPECT_TRUE(App()->styleSheet().contains("color: #123456")) << App()->styleSheet().toStdString();
        EXPECT_TRUE(log.Contains(
            "Theme 'FifoImage' names 'images/fifo.svg', which is not a regular file; it is not used", LOG_WARNING));
        EXPECT_FALSE(fifo.Opened());
    }

    // An include: the file's blocks are ignored, as for one from outside.
    {
        FifoGuard fifo(userThemes / "parts" / "fifo.inc");
        ASSERT_TRUE(fifo.Created());
        vyn_test::LogCapture log;
        WriteTheme("FifoInclude", "#include \"parts/fifo.inc\"\nVYNTheme { text: #030303; }\n");
        ASSERT_TRUE(App()->SetTheme("FifoInclude"));
        EXPECT_EQ(App()->palette(), defaults);
        EXPECT_TRUE(log.Contains("Theme file '" + fs::canonical(userThemes / "FifoInclude.qss").string() +
                                     "' includes 'parts/fifo.inc', which is not a regular file; ignoring its blocks",
                                 LOG_WARNING));
        EXPECT_FALSE(fifo.Opened());
    }

    // The theme file itself, looked up by its name or given by its path.
    {
        FifoGuard fifo(userThemes / "FifoTheme.qss");
        ASSERT_TRUE(fifo.Created());
        const std::string path = (userThemes / "FifoTheme.qss").string();
        vyn_test::LogCapture log;
        {
            vyn_test::ModalWatcher watcher;
            EXPECT_FALSE(App()->SetTheme("FifoTheme"));
            EXPECT_EQ(watcher.Texts(), QStringList{"Failed to find themes/FifoTheme.qss."});
        }
        EXPECT_TRUE(log.Contains("Theme file '" + path + "' is not a regular file; it is not used", LOG_WARNING));
        ASSERT_TRUE(App()->SetTheme("FifoTheme", path));
        EXPECT_EQ(App()->palette(), defaults);
        EXPECT_TRUE(App()->styleSheet().isEmpty());
        EXPECT_TRUE(log.Contains("Theme file '" + path + "' is not a regular file; it is not read", LOG_WARNING));
        EXPECT_FALSE(fifo.Opened());
    }
}

// A theme file or an include past the limit of a theme file is refused
// before anything of it is read, and named in the log with its size; the
// theme is applied without it.
TEST_F(Themes, ThemeFilesPastTheirLimitAreNotRead)
{
    // The text, and a comment after it up to one byte past the limit.
    auto pastTheLimit = [](const std::string &text) {
        return text + "/*" + std::string(kMaxThemeFileBytes + 1 - text.size() - 4, 'x') + "*/";
    };
    const std::string limit = std::to_string(kMaxThemeFileBytes);
    const std::string size = std::to_string(kMaxThemeFileBytes + 1);

    // An include: the file's blocks are ignored, as for one from outside.
    {
        WriteFile(userThemes / "parts" / "huge.inc", pastTheLimit("VYNTheme { base: #0b0b0b; }\n"));
        vyn_test::LogCapture log;
        WriteTheme("HugeInclude", "#include \"parts/huge.inc\"\nVYNTheme { text: #030303; }\n");
        ASSERT_TRUE(App()->SetTheme("HugeInclude"));
        EXPECT_EQ(App()->palette(), defaults);
        EXPECT_TRUE(log.Contains("Theme file '" + fs::canonical(userThemes / "HugeInclude.qss").string() +
                                     "' includes 'parts/huge.inc', which is past the limit of a theme file; ignoring "
                                     "its blocks",
                                 LOG_WARNING));
    }

    // The theme file itself, looked up by its name or given by its path.
    {
        const std::string path =
            WriteTheme("Huge", pastTheLimit("VYNTheme { text: #040404; }\nQLabel#hugeProbe { margin: 3px; }\n"));
        const std::string refusal = "Theme file '" + path + "' is " + size + " bytes or more, past the limit of " +
                                    limit + " bytes; it is not read";
        vyn_test::LogCapture log;
        {
            vyn_test::ModalWatcher watcher;
            App()->SetTheme("Huge");
        }
        EXPECT_EQ(App()->palette(), defaults);
        EXPECT_FALSE(App()->styleSheet().contains("hugeProbe"));
        EXPECT_TRUE(log.Contains(refusal, LOG_WARNING)) << refusal;
        ASSERT_TRUE(App()->SetTheme("Huge", path));
        EXPECT_EQ(App()->palette(), defaults);
        EXPECT_TRUE(App()->styleSheet().isEmpty());
    }
}

// A theme file reached through a link reads its includes from beside the
// file it is, where they were checked, not from beside the link.
TEST_F(Themes, ALinkedThemeFileIncludesFromItsOwnFolder)
{
    WriteFile(userThemes / "parts" / "real.qss", "#include \"../colours.inc\"\nVYNTheme { text: #020202; }\n");
    WriteFile(userThemes / "colours.inc", "VYNTheme { base: #0a0a0a; }\n");
    // What the same name reaches from the link's folder.
    WriteFile(kelbo / "colours.inc", "VYNTheme { base: #bad000; }\n");
    fs::create_symlink(userThemes / "parts" / "real.qss", userThemes / "Linked.qss");

    ASSERT_TRUE(App()->SetTheme("Linked"));
    EXPECT_EQ(Rgb(App()->palette().color(QPalette::Base)), 0x0A0A0Au);
    EXPECT_EQ(Rgb(App()->palette().color(QPalette::Text)), 0x020202u);
}

TEST_F(Themes, StyleSheetImagesComeOnlyFromTheThemeFolders)
{
    WriteFile(userThemes / "images" / "arrow.png", "png");
    WriteFile(kelbo / "secret.png", "private");
    fs::create_symlink(kelbo / "secret.png", userThemes / "images" / "link.png");
    const std::string arrow = fs::canonical(userThemes / "images" / "arrow.png").string();
    struct Case {
        const char *url;
        bool used;
    };
    const Case cases[] = {
        {"images/arrow.png", true}, {"\"images/arrow.png\"", true}, {" 'images/arrow.png' ", true},
        {"../secret.png", false},   {"\"../secret.png\"", false},   {"images/../../secret.png", false},
        {"images/link.png", false}, {"/etc/passwd", false},         {":/res/images/themes/ostrel/down.svg", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        vyn_test::LogCapture log;
        WriteTheme("Images", std::string("QLabel { image: url(") + c.url + "); }\n");
        ASSERT_TRUE(App()->SetTheme("Images"));
        QString sheet = App()->styleSheet();
        EXPECT_FALSE(sheet.startsWith("file:")) << sheet.toStdString();
        EXPECT_FALSE(sheet.contains("secret")) << sheet.toStdString();
        EXPECT_FALSE(sheet.contains("passwd")) << sheet.toStdString();
        if (std::string(c.url).find(":/") == 0)
            EXPECT_TRUE(sheet.contains(QString("url(\"") + c.url + "\")")) << sheet.toStdString();
        else
            EXPECT_EQ(sheet.contains(QString::fromStdString(arrow)), c.used) << sheet.toStdString();
        bool warned = false;
        for (const auto &[level, line] : log.Lines())
            warned |= level == LOG_WARNING && line.find("from outside the theme folders") != std::string::npos;
        EXPECT_EQ(warned, !c.used);
    }
}

// However a url() is written, the style engine loads no image from outside
// the theme folders: url()s it would read are checked, and a sheet that can
// be read more than one way is refused whole, with a log line naming the
// theme. The image is watched at the kernel, so any open of it counts.
TEST_F(Themes, NoSpellingOfUrlReachesOutsideTheThemeFolders)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const std::string outside = (kelbo / "outside.png").string();
    const std::string inside = (userThemes / "images" / "inside.png").string();
    fs::create_directories(userThemes / "images");
    ASSERT_TRUE(image.save(QString::fromStdString(outside)));
    ASSERT_TRUE(image.save(QString::fromStdString(inside)));

    // Styles a main window and a label with the theme and draws them, which
    // loads the images their rules name.
    auto draw = [] {
        QMainWindow window;
        auto *label = new QLabel("label", &window);
        window.setCentralWidget(label);
        window.resize(64, 64);
        window.grab();
    };

    // The watch sees what the style engine loads: an image inside the
    // folders is opened.
    {
        WriteTheme("Inside", "QMainWindow, QLabel { background-image: url(images/inside.png); }\n");
        vyn_test::FileOpenWatch watch(inside);
        ASSERT_TRUE(watch.Watching());
        ASSERT_TRUE(App()->SetTheme("Inside"));
        draw();
        EXPECT_TRUE(watch.Opened());
    }

    const std::string rule = "QMainWindow, QLabel { background-image: ";
    struct Case {
        std::string sheet;
        bool refused; // the whole sheet, else only the url()
    };
    const Case cases[] = {
        {"/* url(' */\n" + rule + "url(" + outside + "); }\n", false},
        {rule + "u\\rl(" + outside + "); }\n", true},
        {rule + "\\75rl(" + outside + "); }\n", true},
        {rule + "\\75 rl(" + outside + "); }\n", true},
        {rule + "url(\\2f etc/passwd); }\n", true},
        {rule + "URL(" + outside + "); }\n", false},
        {rule + "Url ( '" + outside + "' ); }\n", false},
        {rule + "url/**/(" + outside + "); }\n", false},
        {rule + "url(../outside.png); }\n", false},
        {rule + "url(images/../../outside.png); }\n", false},
        {"QLabel { qproperty-text: \"a'x' url(" + outside + ") \"; }\n" + rule + "url(images/inside.png); }\n", false},
        {rule + "url(/*) */" + outside + "); }\n", true},
        {rule + "url(" + outside + "\n", true},
        {rule + "url('" + outside + "); }\n", true},
        {"QLabel { font-family: \"Sans; }\n" + rule + "url(" + outside + "); }\n", true},
        {rule + "url(" + outside + "); } /* unclosed\n", true},
        {"@import url(" + outside + ");\n" + rule + "url(images/inside.png); }\n", true},
        {rule + "url(\"" + outside + "\x01\"); }\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sheet);
        WriteTheme("Outside", c.sheet);
        vyn_test::FileOpenWatch watch(outside);
        ASSERT_TRUE(watch.Watching());
        vyn_test::LogCapture log;
        ASSERT_TRUE(App()->SetTheme("Outside"));
        draw();
        EXPECT_FALSE(watch.Opened());

        QString sheet = App()->styleSheet();
        EXPECT_FALSE(sheet.startsWith("file:")) << sheet.toStdString();
        EXPECT_FALSE(sheet.contains("outside.png")) << sheet.toStdString();
        EXPECT_FALSE(sheet.contains("passwd")) << sheet.toStdString();
        bool named = false;
        for (const auto &[level, line] : log.Lines())
            named |= level == LOG_WARNING && line.rfind("Theme 'Outside'", 0) == 0;
        EXPECT_TRUE(named);
        EXPECT_EQ(sheet.isEmpty(), c.refused) << sheet.toStdString();
    }

    // A style sheet that cannot be read is refused too, rather than left to
    // the style engine.
    vyn_test::LogCapture log;
    ASSERT_TRUE(App()->SetTheme("Folder", userThemes.string()));
    EXPECT_TRUE(App()->styleSheet().isEmpty()) << App()->styleSheet().toStdString();
    EXPECT_TRUE(log.Contains("Theme 'Folder': its style sheet '" + userThemes.string() +
                                 "' cannot be read; no style rules are applied",
                             LOG_WARNING));
}

// A url() that names no file yet cannot be judged: through a link, or a
// linked folder, inside the themes folder it may lead anywhere once the file
// appears. It is not used, and the files that appear later are never read.
TEST_F(Themes, UrlsThatDoNotResolveAreNotUsed)
{
    fs::create_directories(userThemes / "images");
    fs::create_directories(kelbo / "elsewhere");
    fs::create_symlink(kelbo / "later.png", userThemes / "images" / "later.png");
    fs::create_symlink(kelbo / "elsewhere", userThemes / "linked");

    vyn_test::LogCapture log;
    WriteTheme("Later", "QMainWindow { background-image: url(images/later.png); }\n"
                        "QLabel { background-image: url(linked/later.png); }\n"
                        "QPushButton { background-image: url('images/absent.png'); }\n");
    ASSERT_TRUE(App()->SetTheme("Later"));
    QString sheet = App()->styleSheet();
    EXPECT_FALSE(sheet.isEmpty());
    EXPECT_FALSE(sheet.contains("later.png")) << sheet.toStdString();
    EXPECT_FALSE(sheet.contains("absent.png")) << sheet.toStdString();
    for (const char *url : {"images/later.png", "linked/later.png", "images/absent.png"})
        EXPECT_TRUE(log.Contains(std::string("Theme 'Later' names '") + url + "', which does not exist; it is not used",
                                 LOG_WARNING))
            << url;

    const std::string later = WriteImage(kelbo / "later.png");
    const std::string linked = WriteImage(kelbo / "elsewhere" / "later.png");
    vyn_test::FileOpenWatch watchLater(later), watchLinked(linked);
    ASSERT_TRUE(watchLater.Watching() && watchLinked.Watching());

    QMainWindow window;
    auto *central = new QWidget(&window);
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel("label"));
    layout->addWidget(new QPushButton("button"));
    window.setCentralWidget(central);
    window.resize(120, 80);
    window.grab();
    EXPECT_FALSE(watchLater.Opened());
    EXPECT_FALSE(watchLinked.Opened());
}

// A qproperty- sets a widget's property from the theme: numbers, sizes,
// colours and icons (the kinds the shipped themes use) are kept, and any
// other value is taken out with a log line, while the rest of the theme
// applies.
TEST_F(Themes, ThemePropertiesSetOnlyNumbersColoursSizesAndIcons)
{
    WriteFile(userThemes / "images" / "icon.png", "png");
    WriteFile(userThemes / "images" / "page.html", "<html></html>");
    struct Case {
        const char *declaration;
        bool kept;
    } cases[] = {
        {"qproperty-iconSize: 16px", true},
        {"qproperty-iconSize: 16px 14px", true},
        {"qproperty-meterThickness: 3", true},
        {"qproperty-peakDecayRate: -23.53", true},
        {"qproperty-majorTickColor: #c9cdd6", true},
        {"qproperty-minorTickColor: palette(mid)", true},
        {"qproperty-majorTickColor: palette(window-text)", true},
        {"qproperty-clipColor: rgba(230, 40, 40, 50%)", true},
        {"qproperty-clipColor: red", true},
        {"QPROPERTY-meterThickness /* thin */ : 3", true},
        {"qproperty-icon: url(:/res/images/themes/ostrel/plus.svg)", true},
        {"qproperty-icon: url(images/icon.png)", true},
        {"qproperty-text: \"Don't\"", false},
        {"qproperty-text: 'plain'", false},
        {"qproperty-text: word", false},
        {"qproperty-flat: true", false},
        {"qproperty-text: 5abc", false},
        {"Qproperty-text: \"x\"", false},
        {"qproperty-styleSheet: \"QWidget { background: red; }\"", false},
        {"qproperty-targetUrl: \"https://elsewhere.example/login\"", false},
        {"qproperty-targetUrl: url(images/page.html)", false},
        {"qproperty-text: rgb(\"<b>x</b>\")", false},
        {"qproperty-text: foo(;\"<b>x</b>\";)", false},
        {"qproperty-text", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.declaration);
        vyn_test::LogCapture log;
        WriteTheme("Props", std::string("QLabel { ") + c.declaration + "; color: #123456; }\n");
        ASSERT_TRUE(App()->SetTheme("Props"));
        std::string sheet = App()->styleSheet().toLower().toStdString();
        EXPECT_NE(sheet.find("color: #123456"), std::string::npos) << sheet;
        EXPECT_EQ(sheet.find("qproperty-") != std::string::npos, c.kept) << sheet;
        bool dropped = false;
        for (const auto &[level, line] : log.Lines())
            dropped |= level == LOG_WARNING && line.rfind("Theme 'Props': '", 0) == 0 &&
                       line.find("' is dropped: a theme sets only numbers, colours, sizes and icons through "
                                 "qproperty-") != std::string::npos;
        EXPECT_EQ(dropped, !c.kept);
    }

    // What is kept reaches the widget.
    WriteTheme("Props", "VolumeMeter { qproperty-majorTickColor: rgb(1, 2, 3); }\n");
    ASSERT_TRUE(App()->SetTheme("Props"));
    VolumeMeter meter;
    meter.ensurePolished();
    EXPECT_EQ(Rgb(meter.getMajorTickColor()), 0x010203u);
}

// Texts, addresses and style sheets set through a theme reach no widget: a
// nested sheet or rich text would read files from anywhere, and an address
// would replace where a button leads.
TEST_F(Themes, StringPropertiesReachNoWidget)
{
    const std::string outside = WriteImage(kelbo / "outside.png");
    const QUrl target("https://stream.example/key");

    const std::string rules[] = {
        "QMainWindow { qproperty-styleSheet: \"QWidget { background-image: url(" + outside + "); }\"; }",
        "QLabel { qproperty-text: \"<img src=" + outside + ">\"; }",
        "QLabel { qproperty-text: \"<img src=file://" + outside + ">\"; }",
        "QLabel { qproperty-text: \"<div style='background-image: url(" + outside + ")'>x</div>\"; }",
        "QLabel { qproperty-text: '<img src=\"" + outside + "\">'; }",
        "UrlPushButton { qproperty-targetUrl: \"https://elsewhere.example/login\"; }",
        "UrlPushButton { qproperty-targetUrl: elsewhere; }",
    };
    for (const std::string &rule : rules) {
        SCOPED_TRACE(rule);
        WriteTheme("Strings", rule + "\nQLabel { color: #123456; }\n");
        vyn_test::FileOpenWatch watch(outside);
        ASSERT_TRUE(watch.Watching());
        vyn_test::LogCapture log;
        ASSERT_TRUE(App()->SetTheme("Strings"));

        QMainWindow window;
        auto *central = new QWidget(&window);
        auto *layout = new QVBoxLayout(central);
        auto *label = new QLabel("label");
        auto *button = new UrlPushButton("key");
        button->setTargetUrl(target);
        layout->addWidget(label);
        layout->addWidget(button);
        window.setCentralWidget(central);
        window.resize(200, 100);
        window.grab();

        EXPECT_FALSE(watch.Opened());
        EXPECT_TRUE(window.styleSheet().isEmpty()) << window.styleSheet().toStdString();
        EXPECT_EQ(label->text().toStdString(), "label");
        EXPECT_EQ(button->targetUrl().toString().toStdString(), target.toString().toStdString());
        EXPECT_EQ(Rgb(label->palette().color(QPalette::WindowText)), 0x123456u);
        bool dropped = false;
        for (const auto &[level, line] : log.Lines())
            dropped |= level == LOG_WARNING && line.rfind("Theme 'Strings': 'qproperty-", 0) == 0;
        EXPECT_TRUE(dropped);
    }
}

// The style engine reads a quote of the other kind as part of a string, so a
// theme may hold one, and what the string holds is never a url() to load.
TEST_F(Themes, AStringMayHoldTheOtherQuote)
{
    const std::string outside = WriteImage(kelbo / "outside.png");

    const std::string sheets[] = {
        "QLabel { font-family: \"Don't Panic\"; color: #123456; }",
        "QLabel { font-family: 'Say \"hi\"'; color: #123456; }",
        "QLabel { font-family: \"a' url(" + outside + ") 'b\"; color: #123456; }",
        "QLabel { font-family: 'a\" url(" + outside + ") \"b'; color: #123456; }",
        "QLabel { qproperty-text: \"Don't\"; color: #123456; }",
    };
    for (const std::string &sheet : sheets) {
        SCOPED_TRACE(sheet);
        WriteTheme("Quotes", sheet + "\n");
        vyn_test::FileOpenWatch watch(outside);
        ASSERT_TRUE(watch.Watching());
        ASSERT_TRUE(App()->SetTheme("Quotes"));
        EXPECT_FALSE(App()->styleSheet().isEmpty());

        QMainWindow window;
        auto *label = new QLabel("label", &window);
        window.setCentralWidget(label);
        window.resize(64, 64);
        window.grab();
        EXPECT_FALSE(watch.Opened());
        EXPECT_EQ(label->text().toStdString(), "label");
        EXPECT_EQ(Rgb(label->palette().color(QPalette::WindowText)), 0x123456u);
    }
}

TEST_F(Themes, ThemeNamesAndParentsCannotLeaveTheFolderOrLoop)
{
    WriteFile(kelbo / "global.qss", "VYNTheme { text: #0c0c0c; }\n");
    {
        vyn_test::ModalWatcher watcher;
        EXPECT_FALSE(App()->SetTheme("../global"));
        EXPECT_EQ(watcher.Texts(), QStringList{"Failed to find themes/../global.qss."});
    }

    // A theme naming itself as parent is applied on its own, with a log line.
    WriteTheme("Loop", "VYNThemeMeta { parent: \"Loop\"; }\nVYNTheme { text: #0d0d0d; }\n");
    vyn_test::LogCapture log;
    vyn_test::ModalWatcher watcher;
    ASSERT_TRUE(App()->SetTheme("Loop"));
    EXPECT_TRUE(log.Contains("Theme 'Loop' names itself as its parent; the parent is ignored", LOG_WARNING));
    EXPECT_TRUE(watcher.Texts().isEmpty());
    EXPECT_EQ(App()->styleSheet(), "VYNThemeMeta { parent: \"Loop\"; }\nVYNTheme { text: #0d0d0d; }\n");
    EXPECT_EQ(Rgb(App()->palette().color(QPalette::Text)), 0x0D0D0Du);
}

// ---- Screenshots of every shipped theme --------------------------------------
//
// The capture runs in a child process on the X display (the test itself runs
// offscreen): a window with every widget kind the program uses is shown under
// each theme in the bundle, grabbed from the X server, written as a PNG into
// build/test-artifacts/themes, and every text in it must stand out from the
// background behind it.

namespace
{

double Luminance(QRgb pixel)
{
    auto channel = [](int value) {
        double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

// The contrast ratio between the most common colour of the area (the
// background) and the colour that differs most from it (the text).
double TextContrast(const QImage &image, const QRect &area)
{
    std::map<QRgb, int> counts;
    QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); y++)
        for (int x = clipped.left(); x <= clipped.right(); x++)
            counts[image.pixel(x, y) & 0xFFFFFF]++;
    if (counts.empty())
        return 0.0;
    QRgb background =
        std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first;
    double lb = Luminance(background);
    double best = 1.0;
    for (const auto &[pixel, count] : counts) {
        double lp = Luminance(pixel);
        double ratio = (std::max(lb, lp) + 0.05) / (std::min(lb, lp) + 0.05);
        best = std::max(best, ratio);
    }
    return best;
}

struct TextArea {
    QString what;
    QWidget *widget;
    std::function<QRect()> rect; // in the widget's coordinates, as laid out now
};

std::vector<TextArea> BuildShowcase(QWidget &window)
{
    std::vector<TextArea> areas;
    auto *grid = new QGridLayout(&window);
    auto styleRect = [](QWidget *w, QStyle::SubElement element, const QStyleOption &opt) {
        return w->style()->subElementRect(element, &opt, w);
    };

    auto *label = new QLabel("Label text");
    grid->addWidget(label, 0, 0);
    areas.push_back({"label", label, [=] { return label->contentsRect(); }});

    auto *button = new QPushButton("Push button");
    grid->addWidget(button, 0, 1);
    areas.push_back({"push button", button, [=] { return button->rect().adjusted(6, 5, -6, -5); }});

    auto *checked = new QPushButton("Checked button");
    checked->setCheckable(true);
    checked->setChecked(true);
    grid->addWidget(checked, 0, 2);
    areas.push_back({"checked button", checked, [=] { return checked->rect().adjusted(6, 5, -6, -5); }});

    auto *disabled = new QPushButton("Disabled button");
    disabled->setEnabled(false);
    grid->addWidget(disabled, 0, 3);
    areas.push_back({"disabled button", disabled, [=] { return disabled->rect().adjusted(6, 5, -6, -5); }});

    auto *check = new QCheckBox("Check box");
    check->setChecked(true);
    grid->addWidget(check, 1, 0);

    auto *radio = new QRadioButton("Radio button");
    radio->setChecked(true);
    grid->addWidget(radio, 1, 1);

    // The marker check boxes the themes draw, in both states.
    auto *markers = new QHBoxLayout();
    for (bool checked : {false, true}) {
        for (QCheckBox *box : std::initializer_list<QCheckBox *>{new LockedCheckBox(), new VisibilityCheckBox(),
                                                                 new MuteCheckBox(), new SourceTreeSubItemCheckBox()}) {
            box->setChecked(checked);
            markers->addWidget(box);
        }
    }
    markers->addStretch();
    grid->addLayout(markers, 1, 2, 1, 2);

    // Every button that shows only the icon its theme id names.
    auto *icons = new QHBoxLayout();
    std::vector<QPushButton *> iconButtons;
    for (const char *id : {"revertIcon", "clearIconSmall", "addIconSmall", "removeIconSmall", "pauseIconSmall",
                           "upArrowIconSmall", "downArrowIconSmall", "propertiesIconSmall", "configIconSmall",
                           "cogsIcon", "menuIconSmall", "replayIconSmall", "refreshIconSmall", "playIcon", "pauseIcon",
                           "restartIcon", "previousIcon", "nextIcon", "stopIcon"}) {
        auto *button = new QPushButton();
        button->setProperty("themeID", id);
        button->setObjectName(id);
        icons->addWidget(button);
        iconButtons.push_back(button);
    }
    icons->addStretch();
    grid->addLayout(icons, 5, 0, 1, 4);

    auto *edit = new QLineEdit("Line edit text");
    grid->addWidget(edit, 2, 0);

    auto *combo = new QComboBox();
    combo->addItems({"Combo box item", "Second"});
    grid->addWidget(combo, 2, 1);

    auto *spin = new QSpinBox();
    spin->setRange(0, 999);
    spin->setValue(480);
    grid->addWidget(spin, 2, 2);

    auto *menuButton = new MenuButton();
    menuButton->setText("Menu button");
    menuButton->setMenu(new QMenu(menuButton));
    grid->addWidget(menuButton, 2, 3);

    auto *list = new QListWidget();
    list->addItems({"List item", "Selected item", "Third item"});
    list->setCurrentRow(1);
    grid->addWidget(list, 3, 0, 1, 2);

    auto *tabs = new QTabWidget();
    auto *page = new QWidget();
    auto *pageLayout = new QVBoxLayout(page);
    auto *group = new QGroupBox("Group box");
    auto *groupLayout = new QVBoxLayout(group);
    auto *slider = new DoubleSlider();
    slider->setOrientation(Qt::Horizontal);
    slider->setDoubleConstraints(0.0, 1.0, 0.1, 0.4);
    groupLayout->addWidget(slider);
    auto *progress = new QProgressBar();
    progress->setValue(60);
    groupLayout->addWidget(progress);
    pageLayout->addWidget(group);
    tabs->addTab(page, "First tab");
    tabs->addTab(new QWidget(), "Second tab");
    grid->addWidget(tabs, 3, 2, 1, 2);

    auto *text = new VYNPlainTextEdit(nullptr, false);
    text->setPlainText("Plain text edit");
    grid->addWidget(text, 4, 0, 1, 4);

    window.resize(760, 460);
    window.show();

    // A button whose icon is missing shows nothing but its own face.
    for (QPushButton *button : iconButtons)
        areas.push_back({"icon " + button->objectName(), button, [=] {
                             return QRect(QPoint(), button->iconSize())
                                 .translated(button->rect().center() -
                                             QPoint(button->iconSize().width() / 2, button->iconSize().height() / 2));
                         }});

    areas.push_back({"check box", check, [=] {
                         QStyleOptionButton opt;
                         opt.initFrom(check);
                         return styleRect(check, QStyle::SE_CheckBoxContents, opt);
                     }});
    areas.push_back({"radio button", radio, [=] {
                         QStyleOptionButton opt;
                         opt.initFrom(radio);
                         return styleRect(radio, QStyle::SE_RadioButtonContents, opt);
                     }});
    areas.push_back({"line edit", edit, [=] { return edit->rect().adjusted(5, 5, -5, -5); }});
    areas.push_back({"combo box", combo, [=] {
                         QStyleOptionComboBox opt;
                         opt.initFrom(combo);
                         opt.editable = false;
                         return combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField,
                                                               combo);
                     }});
    areas.push_back({"spin box", spin, [=] {
                         QStyleOptionSpinBox opt;
                         opt.initFrom(spin);
                         return spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField,
                                                              spin);
                     }});
    areas.push_back({"menu button", menuButton, [=] { return menuButton->rect().adjusted(6, 5, -30, -5); }});
    for (int row = 0; row < list->count(); row++)
        areas.push_back({"list item " + QString::number(row), list->viewport(),
                         [=] { return list->visualItemRect(list->item(row)); }});
    QTabBar *bar = tabs->tabBar();
    for (int i = 0; i < bar->count(); i++)
        areas.push_back({"tab " + QString::number(i), bar, [=] { return bar->tabRect(i).adjusted(2, 2, -2, -2); }});
    areas.push_back({"group box title", group, [=] {
                         QStyleOptionGroupBox opt;
                         opt.initFrom(group);
                         opt.text = group->title();
                         opt.subControls = QStyle::SC_GroupBoxLabel;
                         return group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel,
                                                               group);
                     }});
    areas.push_back({"plain text", text->viewport(), [=] { return text->viewport()->rect().adjusted(2, 2, -2, -2); }});
    return areas;
}

fs::path ArtifactFolder()
{
    return fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "test-artifacts" / "themes";
}

} // namespace

TEST(ThemeScreenshots, EveryShippedThemeShowsReadableText)
{
    std::string bundleThemes;
    GetDataFilePath("themes", bundleThemes);
    std::vector<std::string> themes;
    for (const auto &entry : fs::directory_iterator(bundleThemes))
        if (entry.path().extension() == ".qss")
            themes.push_back(entry.path().stem().string());
    std::sort(themes.begin(), themes.end());
    ASSERT_GE(themes.size(), 2u);

    if (!vyn_test::InChildProcess("VYN_THEME_SCREENSHOT_CHILD")) {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display (the test script runs ctest under xvfb-run)";

        fs::remove_all(ArtifactFolder());
        vyn_test::XScreenLock screen;
        vyn_test::RunInChildProcess("ThemeScreenshots.EveryShippedThemeShowsReadableText", "VYN_THEME_SCREENSHOT_CHILD",
                                    "xcb");
        for (const std::string &theme : themes) {
            QImage shot((ArtifactFolder() / (theme + ".png")).string().c_str());
            EXPECT_FALSE(shot.isNull()) << theme;
        }
        return;
    }

    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    App()->AppInit();
    fs::create_directories(ArtifactFolder());

    for (const std::string &theme : themes) {
        ASSERT_TRUE(App()->SetTheme(theme)) << theme;
        QWidget window;
        window.setWindowTitle(QString::fromStdString(theme));
        std::vector<TextArea> areas = BuildShowcase(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        qreal scale = 1.0;
        auto areaInShot = [&](const TextArea &area) {
            QRect rect = area.rect();
            QRect inWindow(area.widget->mapTo(&window, rect.topLeft()), rect.size());
            return QRect(int(inWindow.x() * scale), int(inWindow.y() * scale), int(inWindow.width() * scale),
                         int(inWindow.height() * scale));
        };
        auto wanted = [](const TextArea &area) {
            // Disabled text is meant to be quieter (contrast rules exempt it),
            // yet must still stand out from its background.
            return area.what.startsWith("disabled") ? 1.5 : 3.0;
        };

        // The X server shows the window once its paint has gone through;
        // grab until every text is there, for a bounded time.
        QImage shot;
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            window.repaint();
            QCoreApplication::processEvents();
            shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_FALSE(shot.isNull());
            scale = shot.width() / qreal(window.width());
            bool complete = std::all_of(areas.begin(), areas.end(), [&](const TextArea &area) {
                return TextContrast(shot, areaInShot(area)) >= wanted(area);
            });
            if (complete || timer.elapsed() > 10000)
                break;
        }
        ASSERT_TRUE(shot.save((ArtifactFolder() / (theme + ".png")).string().c_str())) << theme;

        for (const TextArea &area : areas) {
            QRect inShot = areaInShot(area);
            ASSERT_FALSE(inShot.isEmpty()) << theme << ": " << area.what.toStdString();
            EXPECT_GE(TextContrast(shot, inShot), wanted(area)) << theme << ": " << area.what.toStdString();
        }
    }
}
