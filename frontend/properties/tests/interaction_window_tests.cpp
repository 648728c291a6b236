// The interaction window maps pointer positions into source pixels and passes
// input events into the source.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <util/config-file.h>
#include <vyn.hpp>

#include "main-window/window_basic_main.hpp"
#include "properties/window_basic_interaction.hpp"
#include "shell/qt_display.hpp"
#include "shell/vyn_app.hpp"

namespace
{

struct Received {
    std::vector<std::tuple<int, int, int, bool>> clicks; // x, y, button, up
    std::vector<std::pair<uint32_t, bool>> moves;        // modifiers, leave
    std::vector<uint32_t> keys;                          // modifiers
};
Received g_received;

TEST(InteractionFitTest, AWideSourceInASquareAreaIsCentredVertically)
{
    InteractionFit fit = FitSource(1920, 1080, 1000, 1000);
    EXPECT_FLOAT_EQ(fit.scale, 1000.0f / 1920.0f);
    EXPECT_EQ(fit.cx, 1000);
    EXPECT_EQ(fit.cy, 562);
    EXPECT_EQ(fit.x, 0);
    EXPECT_EQ(fit.y, 219);
    EXPECT_EQ(int(fit.scale * 1920.0f), 999);

    InteractionFit empty = FitSource(0, 0, 300, 100);
    EXPECT_FLOAT_EQ(empty.scale, 100.0f);
    EXPECT_EQ(empty.x, 100);
}

class InteractionWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!App()->GetTextLookup())
            App()->AppInit();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        RegisterType();
        g_received = Received();
        window = std::make_unique<VYNBasic>();
    }

    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        source = nullptr;
        vyn_shutdown();
    }

    static void RegisterType()
    {
        vyn_source_info info = {};
        info.id = "interaction_test_input";
        info.type = VYN_SOURCE_TYPE_INPUT;
        info.output_flags = VYN_SOURCE_VIDEO | VYN_SOURCE_INTERACTION;
        info.get_name = [](void *) { return "Interaction test input"; };
        info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
        info.destroy = [](void *) {};
        info.get_width = [](void *) -> uint32_t { return 1920; };
        info.get_height = [](void *) -> uint32_t { return 1080; };
        info.mouse_click = [](void *, const vyn_mouse_event *event, int32_t type, bool up, uint32_t) {
            g_received.clicks.emplace_back(event->x, event->y, type, up);
        };
        info.mouse_move = [](void *, const vyn_mouse_event *event, bool leave) {
            g_received.moves.emplace_back(event->modifiers, leave);
        };
        info.key_click = [](void *, const vyn_key_event *event, bool) { g_received.keys.push_back(event->modifiers); };
        vyn_register_source(&info);
    }

    VYNBasicInteraction *Open()
    {
        source = VYNSource::Adopt(vyn_source_create("interaction_test_input", "Touch", nullptr, nullptr));
        window->OpenInteraction(source);
        auto *dialog = window->findChild<VYNBasicInteraction *>();
        if (dialog) {
            preview = dialog->findChild<VYNQTDisplay *>("preview");
            preview->setFixedSize(1000, 1000);
            dialog->adjustSize();
        }
        return dialog;
    }

    std::unique_ptr<VYNBasic> window;
    VYNSource source;
    VYNQTDisplay *preview = nullptr;
};

TEST_F(InteractionWindowTest, PressesOutsideThePictureAreDroppedButReleasesAlwaysArrive)
{
    VYNBasicInteraction *dialog = Open();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(preview->size(), QSize(1000, 1000));
    EXPECT_EQ(dialog->windowTitle(), QTStr("Basic.InteractionWindow").arg("Touch"));

    int x = 0, y = 0;
    EXPECT_TRUE(dialog->GetSourceRelativeXY(500, 219, x, y));
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 0);
    EXPECT_FALSE(dialog->GetSourceRelativeXY(500, 218, x, y));

    QTest::mousePress(preview, Qt::LeftButton, Qt::NoModifier, QPoint(500, 218));
    EXPECT_TRUE(g_received.clicks.empty()) << "a press above the picture is dropped";
    QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, QPoint(500, 218));
    ASSERT_EQ(g_received.clicks.size(), 1u);
    EXPECT_TRUE(std::get<3>(g_received.clicks[0]));

    QTest::mousePress(preview, Qt::RightButton, Qt::NoModifier, QPoint(500, 500));
    ASSERT_EQ(g_received.clicks.size(), 2u);
    EXPECT_EQ(std::get<0>(g_received.clicks[1]), 960);
    EXPECT_EQ(std::get<1>(g_received.clicks[1]), 539) << "281 / scale truncates";
    EXPECT_EQ(std::get<2>(g_received.clicks[1]), 2);
}

TEST_F(InteractionWindowTest, MovesOutsideThePictureAndKeysCarryTheirFlags)
{
    VYNBasicInteraction *dialog = Open();
    ASSERT_NE(dialog, nullptr);

    QMouseEvent move(QEvent::MouseMove, QPointF(500, 100), preview->mapToGlobal(QPointF(500, 100)), Qt::NoButton,
                     Qt::LeftButton, Qt::AltModifier);
    QCoreApplication::sendEvent(preview, &move);
    ASSERT_FALSE(g_received.moves.empty());
    EXPECT_EQ(g_received.moves.back(), std::make_pair(uint32_t(INTERACT_ALT_KEY | INTERACT_MOUSE_LEFT), true))
        << "outside the picture";

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(preview, &leave);
    EXPECT_EQ(g_received.moves.back(), std::make_pair(0u, true));

    QKeyEvent keypad(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, "5");
    QCoreApplication::sendEvent(preview, &keypad);
    QKeyEvent command(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "A");
    QCoreApplication::sendEvent(preview, &command);
    QKeyEvent control(QEvent::KeyPress, Qt::Key_A, Qt::MetaModifier, "a");
    QCoreApplication::sendEvent(preview, &control);
    EXPECT_EQ(g_received.keys, (std::vector<uint32_t>{INTERACT_IS_KEY_PAD, INTERACT_COMMAND_KEY | INTERACT_SHIFT_KEY,
                                                      INTERACT_CONTROL_KEY}));
}

TEST_F(InteractionWindowTest, RemovingTheSourceClosesTheWindowAndTheSizeIsKept)
{
    VYNBasicInteraction *dialog = Open();
    ASSERT_NE(dialog, nullptr);
    QPointer<VYNBasicInteraction> guard = dialog;
    QSize size = dialog->size();

    vyn_source_remove(source);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(config_get_int(GetGlobalConfig(), "InteractionWindow", "cx"), size.width());
    EXPECT_EQ(config_get_int(GetGlobalConfig(), "InteractionWindow", "cy"), size.height());
}

} // namespace
