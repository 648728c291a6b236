// The shortcut filter hands key and mouse-button events of a focused window
// to the engine's hotkeys; what reaches the engine is seen through hotkeys
// bound to the combinations the filter should send.

#include <gtest/gtest.h>

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <vyn.h>

#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Native key codes of the keyboard.
constexpr int VK_A = 0;
constexpr int VK_Return = 36;
constexpr int VK_Escape = 53;
constexpr int VK_CapsLock = 57;
constexpr int VK_Shift = 56;

// A window that notes the events the filter let through.
class Window : public QWidget
{
public:
    // Event types in arrival order; an empty list means the filter consumed everything.
    std::vector<QEvent::Type> received;

protected:
    void keyPressEvent(QKeyEvent *event) override { received.push_back(event->type()); }
    void keyReleaseEvent(QKeyEvent *event) override { received.push_back(event->type()); }
    void mousePressEvent(QMouseEvent *event) override { received.push_back(event->type()); }
    void mouseReleaseEvent(QMouseEvent *event) override { received.push_back(event->type()); }
};

class ShortcutFilter : public testing::Test
{
protected:
    // AppInit runs only if no global config exists yet. The focus type starts at never disabling
    // hotkeys, and the filter watches only this window.
    void SetUp() override
    {
        if (!GetGlobalConfig())
            App()->AppInit();
        SetFocusType("NeverDisableHotkeys");
        filter.reset(CreateShortcutFilter());
        window.installEventFilter(filter.get());
    }

    // Unregisters every hotkey Bind made, since their callbacks point at this fixture, and
    // restores the focus type for the next test.
    void TearDown() override
    {
        for (vyn_hotkey_id id : hotkeys)
            vyn_hotkey_unregister(id);
        SetFocusType("NeverDisableHotkeys");
    }

    // Writes the setting into the global config and has the app apply it at once.
    void SetFocusType(const char *type)
    {
        config_set_string(GetGlobalConfig(), "General", "HotkeyFocusType", type);
        App()->UpdateHotkeyFocusSetting(false);
    }

    // A hotkey bound to one combination; its presses and releases go to the
    // log under its name.
    void Bind(const std::string &name, vyn_key_t key, uint32_t modifiers = 0)
    {
        // The hotkey's name and label are both the given name. Its callback receives this fixture
        // as the data pointer and logs, for example, A down or A up.
        vyn_hotkey_id id = vyn_hotkey_register_frontend(
            name.c_str(), name.c_str(),
            [](void *data, vyn_hotkey_id, vyn_hotkey_t *hotkey, bool pressed) {
                auto *self = static_cast<ShortcutFilter *>(data);
                self->log.push_back(std::string(vyn_hotkey_get_name(hotkey)) + (pressed ? " down" : " up"));
            },
            this);
        // One combination, modifiers first and then the key; VYN_KEY_NONE binds the modifiers
        // alone.
        vyn_key_combination_t combination = {modifiers, key};
        vyn_hotkey_load_bindings(id, &combination, 1);
        hotkeys.push_back(id);
    }

    bool Key(QObject *target, QEvent::Type type, int qtKey, int nativeKey,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        // The native code travels in the event's native virtual key field, with scan code and
        // native modifiers left at zero. sendEvent delivers the event at once through the
        // installed filter and returns whether it was handled.
        QKeyEvent event(type, qtKey, modifiers, 0, static_cast<quint32>(nativeKey), 0, QString(), autoRepeat);
        return QCoreApplication::sendEvent(target, &event);
    }

    void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QPointF pos(5, 5);
        // The button is both the one that changed and the only one held.
        QMouseEvent event(type, pos, pos, button, button, modifiers);
        QCoreApplication::sendEvent(&window, &event);
    }

    using Log = std::vector<std::string>;

    Window window;
    std::unique_ptr<VYNEventFilter> filter;
    std::vector<vyn_hotkey_id> hotkeys;
    Log log;
};

} // namespace

TEST_F(ShortcutFilter, KeysBecomeHotkeyEventsAndAreConsumed)
{
    Bind("A", VYN_KEY_A);
    Bind("Cmd+A", VYN_KEY_A, INTERACT_COMMAND_KEY);

    // Plain A fires only the A hotkey, and with Control the Cmd+A hotkey fires instead. No key
    // event reaches the window.
    Key(&window, QEvent::KeyPress, Qt::Key_A, VK_A);
    Key(&window, QEvent::KeyRelease, Qt::Key_A, VK_A);
    // The toolkit's Control modifier is the Command key here.
    Key(&window, QEvent::KeyPress, Qt::Key_A, VK_A, Qt::ControlModifier);
    Key(&window, QEvent::KeyRelease, Qt::Key_A, VK_A, Qt::ControlModifier);

    EXPECT_EQ(log, (Log{"A down", "A up", "Cmd+A down", "Cmd+A up"}));
    EXPECT_TRUE(window.received.empty());
}

TEST_F(ShortcutFilter, HeldKeySendsOnePressAndOneRelease)
{
    Bind("A", VYN_KEY_A);

    // Alone, an auto-repeated press sends nothing.
    Key(&window, QEvent::KeyPress, Qt::Key_A, VK_A, Qt::NoModifier, true);
    EXPECT_TRUE(log.empty());

    // A real press, then three release-and-press pairs marked auto-repeat, then a real release:
    // only the unmarked pair is passed on.
    Key(&window, QEvent::KeyPress, Qt::Key_A, VK_A);
    for (int i = 0; i < 3; i++) {
        Key(&window, QEvent::KeyRelease, Qt::Key_A, VK_A, Qt::NoModifier, true);
        Key(&window, QEvent::KeyPress, Qt::Key_A, VK_A, Qt::NoModifier, true);
    }
    Key(&window, QEvent::KeyRelease, Qt::Key_A, VK_A);

    EXPECT_EQ(log, (Log{"A down", "A up"}));
    EXPECT_TRUE(window.received.empty());
}

TEST_F(ShortcutFilter, ModifierKeysSendOnlyTheirFlags)
{
    Bind("Shift", VYN_KEY_NONE, INTERACT_SHIFT_KEY);
    Bind("Shift+A", VYN_KEY_A, INTERACT_SHIFT_KEY);
    // The Shift key itself is not sent as a key.
    ASSERT_NE(vyn_key_from_virtual_key(VK_Shift), VYN_KEY_NONE);
    // This binding could fire only if the Shift key itself were sent as a key along with the Shift
    // flag; the log shows it never fires.
    Bind("Shift+Shift", vyn_key_from_virtual_key(VK_Shift), INTERACT_SHIFT_KEY);

    // As the platform reports them: the modifiers before the key changed
    // (the event turns them into those after it).
    Key(&window, QEvent::KeyPress, Qt::Key_Shift, VK_Shift, Qt::NoModifier);
    EXPECT_EQ(log, (Log{"Shift down"}));
    // On release the event already carries Shift, yet the filter still reports the flag as gone.
    Key(&window, QEvent::KeyRelease, Qt::Key_Shift, VK_Shift, Qt::ShiftModifier);
    EXPECT_EQ(log, (Log{"Shift down", "Shift up"}));
}

TEST_F(ShortcutFilter, CapsLockReleaseIsSentAsAPress)
{
    Bind("Caps", vyn_key_from_virtual_key(VK_CapsLock));

    // A lone release of Caps Lock fires the hotkey's press, not its release.
    Key(&window, QEvent::KeyRelease, Qt::Key_CapsLock, VK_CapsLock);
    EXPECT_EQ(log, (Log{"Caps down"}));
}

TEST_F(ShortcutFilter, MouseButtonsBeyondLeftAndRightBecomeMouseKeys)
{
    struct Case {
        Qt::MouseButton button;
        vyn_key_t key;
    } cases[] = {
        {Qt::MiddleButton, VYN_KEY_MOUSE3},
        {Qt::BackButton, VYN_KEY_MOUSE4},
        {Qt::ExtraButton2, VYN_KEY_MOUSE5},
        {Qt::ExtraButton24, VYN_KEY_MOUSE27},
    };
    for (const Case &c : cases) {
        // Each hotkey bound here stays registered until TearDown, so the log is cleared before
        // each case. With Alt held, Middle maps to mouse 3, Back to mouse 4, ExtraButton2 to mouse
        // 5 and ExtraButton24 to mouse 27.
        SCOPED_TRACE(c.key);
        log.clear();
        std::string name = "mouse " + std::to_string(c.key);
        Bind(name, c.key, INTERACT_ALT_KEY);

        Mouse(QEvent::MouseButtonPress, c.button, Qt::AltModifier);
        Mouse(QEvent::MouseButtonRelease, c.button, Qt::AltModifier);
        EXPECT_EQ(log, (Log{name + " down", name + " up"}));
    }
    // Pins the numbering: 459 - 435 = 24 = 27 - 3, so the mouse keys run in one unbroken range.
    EXPECT_EQ(VYN_KEY_MOUSE3, 435);
    EXPECT_EQ(VYN_KEY_MOUSE27, 459);
    EXPECT_TRUE(window.received.empty());

    // The left and right buttons are not hotkeys and reach the window unchanged.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
    Mouse(QEvent::MouseButtonPress, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(window.received, (std::vector<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                                          QEvent::MouseButtonPress, QEvent::MouseButtonRelease}));
}

TEST_F(ShortcutFilter, ReturnInADialogAcceptsAndOnlyItsReleaseIsSent)
{
    Bind("Return", vyn_key_from_virtual_key(VK_Return));

    QDialog dialog;
    auto *ok = new QPushButton("OK", &dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    std::unique_ptr<VYNEventFilter> dialogFilter(CreateShortcutFilter());
    dialog.installEventFilter(dialogFilter.get());
    dialog.show();

    // Return presses the dialog's default button and is not passed to the engine as a press.
    Key(&dialog, QEvent::KeyPress, Qt::Key_Return, VK_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(log.empty());

    // The release reaches the engine: seen on a key held down from before.
    vyn_hotkey_inject_event({0, vyn_key_from_virtual_key(VK_Return)}, true);
    // The injected press supplies Return down, and the filter's release supplies Return up.
    Key(&dialog, QEvent::KeyRelease, Qt::Key_Return, VK_Return);
    EXPECT_EQ(log, (Log{"Return down", "Return up"}));
}

TEST_F(ShortcutFilter, HotkeysDisabledInFocus)
{
    // In this mode keys and extra mouse buttons are consumed without firing any hotkey.
    SetFocusType("DisableHotkeysInFocus");
    Bind("A", VYN_KEY_A);
    Bind("Return", vyn_key_from_virtual_key(VK_Return));
    Bind("Middle", VYN_KEY_MOUSE3);

    // Letters and extra mouse buttons are swallowed without a hotkey.
    Key(&window, QEvent::KeyPress, Qt::Key_A, VK_A);
    Mouse(QEvent::MouseButtonPress, Qt::MiddleButton);
    Mouse(QEvent::MouseButtonPress, Qt::RightButton);
    // Return reaching a window that is no dialog is swallowed too.
    Key(&window, QEvent::KeyPress, Qt::Key_Return, VK_Return);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(window.received.empty());
    // The left button still works.
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(window.received, (std::vector<QEvent::Type>{QEvent::MouseButtonPress}));

    // Escape still closes a dialog.
    QDialog dialog;
    std::unique_ptr<VYNEventFilter> dialogFilter(CreateShortcutFilter());
    dialog.installEventFilter(dialogFilter.get());
    dialog.show();
    // Escape still rejects and hides the dialog, again with nothing logged.
    Key(&dialog, QEvent::KeyPress, Qt::Key_Escape, VK_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(log.empty());
}

TEST_F(ShortcutFilter, OtherEventsPassThrough)
{
    // A move and a middle double click both pass without firing a hotkey, even though the middle
    // button is bound before the double click.
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(1, 1), QPointF(1, 1), Qt::MiddleButton,
                            Qt::MiddleButton, Qt::NoModifier);
    Bind("Middle", VYN_KEY_MOUSE3);
    QCoreApplication::sendEvent(&window, &doubleClick);
    EXPECT_TRUE(log.empty());
}
