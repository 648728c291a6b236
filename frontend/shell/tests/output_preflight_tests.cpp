// The two questions asked before an output starts: no video source, and a
// stream service without its address or key.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include <vyn.hpp>

#include "shell/output_preflight.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Answers every message box that opens while it lives, noting what it showed.
class BoxAnswer
{
public:
    // The timer fires every 5 ms, even inside the modal box's own event loop. That is how the test
    // reaches a box while the call that opened it is still blocked. The timer is a member, so
    // polling stops when the BoxAnswer goes out of scope.
    explicit BoxAnswer(std::function<void(QMessageBox *)> answer_) : answer(std::move(answer_))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { Check(); });
        timer.start(5);
    }

    // count is the number of distinct boxes seen. The other fields hold what the most recent box
    // showed.
    int count = 0;
    QString title;
    QString text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

private:
    // The timer fires many times while one box is open, so comparing with last counts each box
    // once. last is a QPointer, which turns null once its box is deleted, so a later box is never
    // mistaken for it.
    void Check()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == last)
            return;
        last = box;
        count++;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons.clear();
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        // The answer comes after everything is recorded, because answering closes the box.
        answer(box);
    }

    std::function<void(QMessageBox *)> answer;
    QPointer<QMessageBox> last;
    QTimer timer;
};

// The key goes to the box itself. Escape picks its escape button and Return picks its default
// button.
std::function<void(QMessageBox *)> PressKey(Qt::Key key)
{
    return [key](QMessageBox *box) { QTest::keyClick(box, key); };
}

// Matches the button's shown text exactly. If no button matches, nothing is clicked.
std::function<void(QMessageBox *)> ClickButton(const QString &text)
{
    return [text](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == text)
                button->click();
        }
    };
}

const char *VideoSourceName(void *)
{
    return "Video";
}

const char *AudioSourceName(void *)
{
    return "Audio";
}

// Returns the source pointer as the source's data, so creation gives a non-null result. Destroy
// then has nothing to free.
void *CreateSource(vyn_data_t *, vyn_source_t *source)
{
    return source;
}

void DestroySource(void *) {}

class OutputPreflight : public testing::Test
{
protected:
    // The app is initialised only once, when no text lookup exists yet, so that QTStr finds the
    // English texts. The core is started for each test and shut down in TearDown. The same info
    // struct registers two input types that differ only in id, name and the video or audio flag.
    void SetUp() override
    {
        if (!App()->GetTextLookup())
            App()->AppInit();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));

        vyn_source_info info = {};
        info.type = VYN_SOURCE_TYPE_INPUT;
        info.create = CreateSource;
        info.destroy = DestroySource;

        info.id = "preflight_video";
        info.output_flags = VYN_SOURCE_VIDEO;
        info.get_name = VideoSourceName;
        vyn_register_source(&info);

        info.id = "preflight_audio";
        info.output_flags = VYN_SOURCE_AUDIO;
        info.get_name = AudioSourceName;
        vyn_register_source(&info);
    }

    void TearDown() override
    {
        // Each source this test created is removed and released before vyn_shutdown.
        for (vyn_source_t *source : sources) {
            vyn_source_remove(source);
            vyn_source_release(source);
        }
        vyn_shutdown();
    }

    void AddSource(const char *type, const char *name)
    {
        vyn_source_t *source = vyn_source_create(type, name, nullptr, nullptr);
        // An ASSERT in a helper leaves only the helper, so the test goes on with one source fewer.
        ASSERT_NE(source, nullptr);
        sources.push_back(source);
    }

    // Builds the service from settings that hold the given server and key. The returned wrapper
    // owns the service, and the settings wrapper is released when the function returns.
    VYNServiceAutoRelease Service(const char *type, const char *server, const char *key)
    {
        VYNDataAutoRelease settings = vyn_data_create();
        // Not in the services list: the address is the server as given.
        vyn_data_set_string(settings, "service", "Unlisted Service");
        vyn_data_set_string(settings, "server", server);
        vyn_data_set_string(settings, "key", key);
        return vyn_service_create(type, "preflight", settings, nullptr);
    }

    std::vector<vyn_source_t *> sources;
};

} // namespace

TEST_F(OutputPreflight, NoQuestionWhileAVideoSourceExistsOrTheWindowIsHidden)
{
    QWidget window;
    // The answer is "No", so any box that wrongly appeared would turn a result below to false as
    // well as raise count. An audio-only setup asks nothing with a null window or a window not yet
    // shown. With a video source, a shown window asks nothing.
    BoxAnswer answer(ClickButton(QTStr("No")));

    AddSource("preflight_audio", "Mic");
    EXPECT_TRUE(UIValidation::NoSourcesConfirmation(&window));
    EXPECT_TRUE(UIValidation::NoSourcesConfirmation(nullptr));
    EXPECT_EQ(answer.count, 0);

    window.show();
    AddSource("preflight_video", "Camera");
    EXPECT_TRUE(UIValidation::NoSourcesConfirmation(&window));
    EXPECT_EQ(answer.count, 0);
}

// The window is shown and only an audio source exists, so every round opens one box. "Yes" gives
// true, while "No" and Escape give false. The text is two entries joined by a blank line.
TEST_F(OutputPreflight, OnlyAudioSourcesAskWhetherToGoOn)
{
    QWidget window;
    window.show();
    AddSource("preflight_audio", "Mic");

    struct Case {
        const char *name;
        std::function<void(QMessageBox *)> answer;
        bool result;
    } cases[] = {
        {"yes", ClickButton(QTStr("Yes")), true},
        {"no", ClickButton(QTStr("No")), false},
        {"escape", PressKey(Qt::Key_Escape), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoxAnswer answer(c.answer);
        EXPECT_EQ(UIValidation::NoSourcesConfirmation(&window), c.result);
        ASSERT_EQ(answer.count, 1);
        EXPECT_EQ(answer.title, QTStr("NoSources.Title"));
        EXPECT_EQ(answer.text, QTStr("NoSources.Text") + "\n\n" + QTStr("NoSources.Text.AddSource"));
        EXPECT_EQ(answer.buttons, (QStringList{QTStr("Yes"), QTStr("No")}));
        EXPECT_EQ(answer.icon, QMessageBox::Question);
    }
}

// The two webrtc types never ask, even with both fields empty. rtmp_custom needs only the server,
// so a missing key is allowed. rtmp_common needs both, and the message names which is missing.
// Escape answers every box, so a box means Abort.
TEST_F(OutputPreflight, MissingAddressOrKeyIsNamed)
{
    struct Case {
        const char *type;
        const char *server;
        const char *key;
        const char *message;
    } cases[] = {
        {"webrtc_custom", "", "", nullptr},
        {"webrtc_brantovex", "", "", nullptr},
        {"rtmp_custom", "rtmp://live.example/app", "", nullptr},
        {"rtmp_custom", "", "", "Basic.Settings.Stream.MissingUrl"},
        {"rtmp_custom", "", "secret", "Basic.Settings.Stream.MissingUrl"},
        {"rtmp_common", "rtmp://live.example/app", "secret", nullptr},
        {"rtmp_common", "rtmp://live.example/app", "", "Basic.Settings.Stream.MissingStreamKey"},
        {"rtmp_common", "", "secret", "Basic.Settings.Stream.MissingUrl"},
        {"rtmp_common", "", "", "Basic.Settings.Stream.MissingUrlAndApiKey"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " '" + c.server + "' '" + c.key + "'");
        VYNServiceAutoRelease service = Service(c.type, c.server, c.key);
        ASSERT_TRUE(service);

        BoxAnswer answer(PressKey(Qt::Key_Escape));
        // VYNService wraps the raw pointer while service keeps ownership of it.
        StreamSettingsChoice choice = UIValidation::StreamSettingsConfirmation(nullptr, VYNService(service.Get()));
        if (!c.message) {
            EXPECT_EQ(choice, StreamSettingsChoice::Proceed);
            EXPECT_EQ(answer.count, 0);
            continue;
        }
        EXPECT_EQ(choice, StreamSettingsChoice::Abort);
        ASSERT_EQ(answer.count, 1);
        EXPECT_EQ(answer.title, QTStr("Basic.Settings.Stream.MissingSettingAlert"));
        EXPECT_EQ(answer.text, QTStr(c.message));
        EXPECT_EQ(answer.buttons, (QStringList{QTStr("Basic.Settings.Stream.StreamSettingsWarning"), QTStr("Cancel")}));
        EXPECT_EQ(answer.icon, QMessageBox::Warning);
    }
}

// With both fields empty a box always appears. Return picks the settings button as default and
// gives EditSettings. Escape, Cancel and closing the box all give Abort.
TEST_F(OutputPreflight, StreamSettingsAnswers)
{
    VYNServiceAutoRelease service = Service("rtmp_common", "", "");
    struct Case {
        const char *name;
        std::function<void(QMessageBox *)> answer;
        StreamSettingsChoice choice;
    } cases[] = {
        {"return", PressKey(Qt::Key_Return), StreamSettingsChoice::EditSettings},
        {"escape", PressKey(Qt::Key_Escape), StreamSettingsChoice::Abort},
        {"settings", ClickButton(QTStr("Basic.Settings.Stream.StreamSettingsWarning")),
         StreamSettingsChoice::EditSettings},
        {"cancel", ClickButton(QTStr("Cancel")), StreamSettingsChoice::Abort},
        {"closed", [](QMessageBox *box) { box->close(); }, StreamSettingsChoice::Abort},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoxAnswer answer(c.answer);
        EXPECT_EQ(UIValidation::StreamSettingsConfirmation(nullptr, VYNService(service.Get())), c.choice);
        EXPECT_EQ(answer.count, 1);
    }
}

// Each key must give text other than the key itself. The two bad-path keys are not shown by any
// test in this file.
TEST_F(OutputPreflight, EnglishTexts)
{
    for (const char *key : {"NoSources.Title", "NoSources.Text", "NoSources.Text.AddSource",
                            "Basic.Settings.Stream.MissingSettingAlert", "Basic.Settings.Stream.StreamSettingsWarning",
                            "Basic.Settings.Stream.MissingUrlAndApiKey", "Basic.Settings.Stream.MissingUrl",
                            "Basic.Settings.Stream.MissingStreamKey", "Output.BadPath.Title", "Output.BadPath.Text"})
        EXPECT_NE(QTStr(key), key) << key;
}
