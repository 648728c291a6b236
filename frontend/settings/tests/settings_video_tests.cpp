// The Video page: resolution texts, the sizes offered for a base size, what
// loading shows without asking anything of the user, and the engine's video
// after a save.

#include "settings_window_fixture.hpp"

#include <QLabel>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include <graphics/graphics.h>
#include <render/vyn-render.h>

#include "modal_watcher.hpp"
#include "process_until.hpp"

namespace
{

// Formats the translated "AspectRatio" text with the two numbers, so the expected labels follow
// the test locale rather than a literal string.
QString AspectLabel(int a, int b)
{
    return QTStr("AspectRatio").arg(a).arg(b);
}

// The size of the canvas the engine last rendered.
std::pair<uint32_t, uint32_t> RenderedCanvas()
{
    // The main texture is read only inside the graphics context. A missing texture gives 0x0, so a
    // check made before the first frame fails without reading through a null pointer.
    vyn_enter_graphics();
    gs_texture_t *canvas = vyn_get_main_texture();
    std::pair<uint32_t, uint32_t> size{canvas ? gs_texture_get_width(canvas) : 0,
                                       canvas ? gs_texture_get_height(canvas) : 0};
    vyn_leave_graphics();
    return size;
}

} // namespace

// Each side must lie from 8 to 16384. The separator is x or X, with spaces allowed around it and
// at the ends. A sign, a decimal point, a second separator or trailing text is refused. So is
// "4294968216", which would wrap to 920 in 32 bits.
TEST(ResolutionText, SeparatorSpacesAndCaseAreAcceptedAndAnythingElseRefused)
{
    struct Case {
        const char *text;
        bool valid;
        uint32_t cx, cy;
    } cases[] = {
        {"1920x1080", true, 1920, 1080},
        {"1920 X 1080", true, 1920, 1080},
        {" 1280x 720 ", true, 1280, 720},
        {"8x8", true, 8, 8},
        {"16384x16384", true, 16384, 16384},
        {"7x100", false, 0, 0},
        {"16385x100", false, 0, 0},
        {"100x7", false, 0, 0},
        {"1920x1080x", false, 0, 0},
        {"1920:1080", false, 0, 0},
        {"1920x", false, 0, 0},
        {"x1080", false, 0, 0},
        {"", false, 0, 0},
        {"1920xx1080", false, 0, 0},
        {"1920x1080 p", false, 0, 0},
        {"19a0x1080", false, 0, 0},
        {"-1920x1080", false, 0, 0},
        {"4294968216x1080", false, 0, 0},
        {"1920.0x1080", false, 0, 0},
    };
    for (const Case &c : cases) {
        // The outputs start at 1 so a valid case that left them unwritten would show. Only valid
        // cases are checked, so nothing is required of what a refused text leaves behind.
        uint32_t cx = 1, cy = 1;
        EXPECT_EQ(ConvertResText(c.text, cx, cy), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(cx, c.cx) << c.text;
            EXPECT_EQ(cy, c.cy) << c.text;
        }
    }
    // The reverse conversion writes a lowercase x with no spaces, which is the form every expected
    // list entry below uses.
    EXPECT_EQ(ResString(1366, 768), "1366x768");
}

using SettingsVideo = SettingsWindowTest;

// Loading shows the stored sizes and the lists that follow from them; it
// never marks the page, even where the stored output has another shape.
TEST_F(SettingsVideo, LoadingShowsTheStoredSizesWithoutMarkingThePage)
{
    // StartWindow writes the default profile and runs start-up once. Each case then overwrites the
    // profile's video keys in memory before building a fresh dialog, whose constructor loads them.
    StartWindow();
    struct Case {
        uint32_t baseCX, baseCY, outCX, outCY;
        QString baseAspect, outputAspect;
        QString firstOutput;
    } cases[] = {
        {1920, 1080, 1280, 720, AspectLabel(16, 9), AspectLabel(16, 9), "1920x1080"},
        // Less than 0.01 apart: the output keeps its size when the base is edited.
        {1366, 768, 1280, 720, AspectLabel(683, 384), AspectLabel(16, 9), "1364x768"},
        {1680, 1050, 1280, 1024, AspectLabel(16, 10), AspectLabel(5, 4), "1680x1050"},
        // Another shape than the base: still only what is stored is shown.
        {1920, 1080, 1280, 1024, AspectLabel(16, 9), AspectLabel(5, 4), "1920x1080"},
    };
    for (const Case &c : cases) {
        const std::string output = ResString(c.outCX, c.outCY);
        SCOPED_TRACE(ResString(c.baseCX, c.baseCY) + " to " + output);
        config_t *profile = window->Config();
        config_set_uint(profile, "Video", "BaseCX", c.baseCX);
        config_set_uint(profile, "Video", "BaseCY", c.baseCY);
        config_set_uint(profile, "Video", "OutputCX", c.outCX);
        config_set_uint(profile, "Video", "OutputCY", c.outCY);

        VYNBasicSettings settings(window.get());
        settings.show();
        auto *outputBox = Widget<QComboBox>(&settings, "outputResolution");
        EXPECT_EQ(Widget<QComboBox>(&settings, "baseResolution")->currentText(),
                  QString::fromStdString(ResString(c.baseCX, c.baseCY)));
        EXPECT_EQ(outputBox->currentText(), QString::fromStdString(output));
        // The first offered output is not always the base. For 1366x768 it is 1364x768.
        EXPECT_EQ(outputBox->itemText(0), c.firstOutput);
        // Every case offers eleven output sizes, the same count as the default list in the next
        // test.
        EXPECT_EQ(outputBox->count(), 11);
        // The base label is the reduced ratio: 1366 and 768 share a factor of 2, giving 683:384.
        EXPECT_EQ(Widget<QLabel>(&settings, "baseAspect")->text(), c.baseAspect);
        EXPECT_EQ(Widget<QLabel>(&settings, "scaledAspect")->text(), c.outputAspect);
        EXPECT_EQ(Widget<QLabel>(&settings, "videoMsg")->text(), "");
        // Values set while the dialog loads reach the change slots while the loading flag is set.
        // Those slots return before the page is marked, so Apply stays off.
        EXPECT_FALSE(ApplyEnabled(&settings));
        // HookWidget sets "changed" to false, and loading never sets it to true.
        EXPECT_EQ(outputBox->property("changed"), QVariant(false));

        // Closing asks nothing: the user changed nothing.
        vyn_test::ModalWatcher watcher;
        settings.close();
        EXPECT_FALSE(settings.isVisible());
        EXPECT_TRUE(watcher.Titles().isEmpty());
    }
}

// The default profile's 1920x1080 base gives the output list. The three rescale lists start from
// the 1280x720 output size instead, yet show the base as their current text.
TEST_F(SettingsVideo, OutputAndRescaleListsFollowTheSizes)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    EXPECT_EQ(ItemTexts(Widget<QComboBox>(&settings, "outputResolution")),
              (QStringList{"1920x1080", "1536x864", "1440x810", "1280x720", "1152x648", "1096x616", "960x540",
                           "852x480", "768x432", "696x392", "640x360"}));
    const QStringList rescales = {"1280x720", "1024x576", "960x540", "852x480", "768x432", "730x410",
                                  "640x360",  "568x320",  "512x288", "464x260", "426x240"};
    for (const char *name : {"advOutRescale", "advOutRecRescale", "advOutFFRescale"}) {
        auto *box = Widget<QComboBox>(&settings, name);
        EXPECT_EQ(ItemTexts(box), rescales) << name;
        // Nothing was chosen yet: the rescale size is the base size.
        EXPECT_EQ(box->currentText(), "1920x1080") << name;
    }

    auto *base = Widget<QComboBox>(&settings, "baseResolution");
    EXPECT_NE(base->findText("1920x1080"), -1);
    EXPECT_NE(base->findText("1280x720"), -1);
    // The stored base is also one of the common sizes, and it must not be added a second time.
    EXPECT_EQ(ItemTexts(base).count("1920x1080"), 1) << "listed once";
}

// An edit of the base turns the output with it; invalid text changes
// nothing but the message.
TEST_F(SettingsVideo, BaseEditsCarryTheOutputAlongAndBadTextIsRefused)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    auto *base = Widget<QComboBox>(&settings, "baseResolution");
    auto *output = Widget<QComboBox>(&settings, "outputResolution");
    auto *message = Widget<QLabel>(&settings, "videoMsg");
    const QStringList outputs = ItemTexts(output);

    // Each text fails ConvertResText, so VideoChangedResolution returns before marking the page.
    // Apply stays off, and the output list and 16:9 label keep what 1920x1080 gave. Only the
    // message changes.
    for (const char *bad : {"7x7", "16385x100", "1920x"}) {
        TypeText(base, bad);
        EXPECT_EQ(message->text(), QTStr("Basic.Settings.Video.InvalidResolution")) << bad;
        EXPECT_EQ(ItemTexts(output), outputs) << bad;
        EXPECT_EQ(output->currentText(), "1280x720") << bad;
        EXPECT_EQ(Widget<QLabel>(&settings, "baseAspect")->text(), AspectLabel(16, 9)) << bad;
        EXPECT_FALSE(ApplyEnabled(&settings)) << bad;
    }

    // The same shape keeps the output.
    TypeText(base, "2560x1440");
    EXPECT_EQ(message->text(), "");
    EXPECT_EQ(output->currentText(), "1280x720");
    EXPECT_EQ(output->property("changed"), QVariant(false));
    EXPECT_TRUE(ApplyEnabled(&settings));

    // Turned on its side, the output follows with the same pixel count.
    TypeText(base, "1080x1920");
    EXPECT_EQ(output->currentText(), "720x1280");
    EXPECT_EQ(output->property("changed"), QVariant(true));
    EXPECT_EQ(Widget<QLabel>(&settings, "baseAspect")->text(), AspectLabel(9, 16));
    EXPECT_EQ(Widget<QLabel>(&settings, "scaledAspect")->text(), AspectLabel(9, 16));

    // The output combo's "changed" property is true, so SaveCombo writes its new size into the
    // profile, and WriteConfigFiles puts it on disk.
    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_EQ(StoredProfile("Video", "OutputCX"), "720");
    EXPECT_EQ(StoredProfile("Video", "OutputCY"), "1280");
}

// A base typed key by key passes through sizes of other shapes ("1280x72");
// the output follows the size the user ends with, as if it had been entered
// at once, and that is what a save stores.
TEST_F(SettingsVideo, ABaseTypedKeyByKeyLeavesTheOutputTheFinalSizeGives)
{
    StartWindow();
    struct Case {
        const char *base;
        const char *output;
    } cases[] = {
        {"1280x720", "1280x720"},
        {"2560x1440", "1280x720"},
        {"1080x1920", "720x1280"},
        // 5:4 takes the offered size nearest to the output's pixel count.
        {"1280x1024", "1024x818"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.base);
        config_t *profile = window->Config();
        config_set_uint(profile, "Video", "BaseCX", 1920);
        config_set_uint(profile, "Video", "BaseCY", 1080);
        config_set_uint(profile, "Video", "OutputCX", 1280);
        config_set_uint(profile, "Video", "OutputCY", 720);

        VYNBasicSettings settings(window.get());
        settings.show();
        auto *base = Widget<QComboBox>(&settings, "baseResolution");
        auto *output = Widget<QComboBox>(&settings, "outputResolution");
        base->lineEdit()->clear();
        // keyClicks sends one key at a time, so every prefix, such as "1" and "1280x7", reaches
        // the dialog as its own edit before the full text.
        QTest::keyClicks(base->lineEdit(), c.base);
        ASSERT_EQ(base->currentText().toStdString(), c.base);

        EXPECT_EQ(output->currentText().toStdString(), c.output);
        // The expected output is parsed so the stored keys can be compared as plain numbers, the
        // form config_set_uint writes.
        uint32_t cx = 0, cy = 0;
        ASSERT_TRUE(ConvertResText(c.output, cx, cy));
        // Every base here is a size the output list offers unscaled.
        EXPECT_EQ(output->itemText(0).toStdString(), c.base) << "the offered sizes are those of the final base";

        // For 1280x720 the stored output already matched, so the disk holds the expected size
        // whether or not the output was marked changed.
        Button(&settings, QDialogButtonBox::Apply)->click();
        EXPECT_EQ(StoredProfile("Video", "OutputCX"), std::to_string(cx));
        EXPECT_EQ(StoredProfile("Video", "OutputCY"), std::to_string(cy));
    }
}

// The expected indexes follow from the profile values. Bilinear, area, bicubic and lanczos sit at
// 0 to 3, and an unknown type lands on bicubic's index 2. An FPSCommon of "61" or "" selects index
// 4, and an FPSType of 7 falls back to index 0.
TEST_F(SettingsVideo, DownscaleFilterAndFrameRateLoadFromTheProfile)
{
    StartWindow();
    struct Case {
        const char *scaleType;
        const char *output;
        int filterIndex; // -1: no scaling, the list is disabled
        const char *fpsCommon;
        int fpsType;
        int commonIndex, typeIndex;
    } cases[] = {
        {"bilinear", "1280x720", 0, "60", 0, 9, 0},     {"area", "1280x720", 1, "61", 7, 4, 0},
        {"bicubic", "1280x720", 2, "24 NTSC", 1, 2, 1}, {"lanczos", "1280x720", 3, "10", 2, 0, 2},
        {"unknown", "1280x720", 2, "", 0, 4, 0},        {"lanczos", "1920x1080", -1, "59.94", 0, 8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scaleType) + " " + c.output);
        config_t *profile = window->Config();
        uint32_t cx, cy;
        ASSERT_TRUE(ConvertResText(c.output, cx, cy));
        config_set_uint(profile, "Video", "OutputCX", cx);
        config_set_uint(profile, "Video", "OutputCY", cy);
        config_set_string(profile, "Video", "ScaleType", c.scaleType);
        config_set_string(profile, "Video", "FPSCommon", c.fpsCommon);
        config_set_int(profile, "Video", "FPSType", c.fpsType);

        VYNBasicSettings settings(window.get());
        auto *filter = Widget<QComboBox>(&settings, "downscaleFilter");
        // Output equal to base means no scaling. The filter list is then disabled and holds only
        // the "Unavailable" entry, but its data still carries the stored scale type.
        if (c.filterIndex < 0) {
            EXPECT_FALSE(filter->isEnabled());
            EXPECT_EQ(ItemTexts(filter), QStringList{QTStr("Basic.Settings.Video.DownscaleFilter.Unavailable")});
            EXPECT_EQ(filter->currentData(), QVariant(c.scaleType));
        } else {
            EXPECT_TRUE(filter->isEnabled());
            EXPECT_EQ(filter->count(), 4);
            EXPECT_EQ(filter->currentIndex(), c.filterIndex);
        }
        EXPECT_EQ(Widget<QComboBox>(&settings, "fpsCommon")->currentIndex(), c.commonIndex);
        EXPECT_EQ(Widget<QComboBox>(&settings, "fpsType")->currentIndex(), c.typeIndex);
        // The stacked page must follow the FPS type combo's index, whichever index it takes.
        EXPECT_EQ(Widget<QStackedWidget>(&settings, "fpsTypes")->currentIndex(), c.typeIndex);
        EXPECT_FALSE(ApplyEnabled(&settings));
    }
}

// A save resets the engine's video: the program renders the new canvas and
// sends out the new output size at the new frame rate.
TEST_F(SettingsVideo, SavingResetsTheEnginesVideo)
{
    StartWindow();
    {
        // The block destroys the dialog before the engine is checked. Its destructor runs,
        // removing its event callback, disconnecting its engine signals and releasing the outputs
        // count it took.
        VYNBasicSettings settings(window.get());
        settings.show();
        TypeText(Widget<QComboBox>(&settings, "baseResolution"), "2560x1440");
        TypeText(Widget<QComboBox>(&settings, "outputResolution"), "960x540");
        Widget<QComboBox>(&settings, "fpsCommon")->setCurrentText("60");
        // Index 3 is lanczos, the order the previous test checks.
        Widget<QComboBox>(&settings, "downscaleFilter")->setCurrentIndex(3);
        // OK saves, then closes only when no page failed to save. The hidden dialog therefore
        // shows the save succeeded.
        Button(&settings, QDialogButtonBox::Ok)->click();
        EXPECT_FALSE(settings.isVisible());
    }

    // StoredProfile opens the file again from disk, so these values show what WriteConfigFiles
    // wrote, not the profile in memory.
    EXPECT_EQ(StoredProfile("Video", "BaseCX"), "2560");
    EXPECT_EQ(StoredProfile("Video", "BaseCY"), "1440");
    EXPECT_EQ(StoredProfile("Video", "OutputCX"), "960");
    EXPECT_EQ(StoredProfile("Video", "FPSCommon"), "60");
    EXPECT_EQ(StoredProfile("Video", "ScaleType"), "lanczos");

    // The engine's video info shows ResetVideo took the new base, output and rate. The "60" common
    // rate becomes 60/1.
    vyn_video_info info = {};
    ASSERT_TRUE(vyn_get_video_info(&info));
    EXPECT_EQ(info.base_width, 2560u);
    EXPECT_EQ(info.base_height, 1440u);
    EXPECT_EQ(info.output_width, 960u);
    EXPECT_EQ(info.output_height, 540u);
    EXPECT_EQ(info.fps_num, 60u);
    EXPECT_EQ(info.fps_den, 1u);
    ASSERT_NE(vyn_get_video(), nullptr);
    EXPECT_EQ(video_output_get_width(vyn_get_video()), 960u);
    EXPECT_EQ(video_output_get_height(vyn_get_video()), 540u);

    using Size = std::pair<uint32_t, uint32_t>;
    // The canvas size is checked through ProcessUntil's predicate rather than read once. On
    // failure the message reads the size again and prints it as WxH.
    EXPECT_TRUE(vyn_test::ProcessUntil([] { return RenderedCanvas() == Size(2560, 1440); }))
        << RenderedCanvas().first << "x" << RenderedCanvas().second;
}
