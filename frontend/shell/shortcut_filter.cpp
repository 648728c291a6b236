/*
 * Hands a focused window's key and mouse-button events to the engine's hotkeys. The filter from
 * CreateShortcutFilter sends button presses and releases to FilterMouseButton, and key presses and
 * releases to FilterKey. Both build a key combination with the current modifiers, inject it and
 * return true, which in a Qt event filter keeps the event from the widget. While hotkeys are off
 * in focus, other buttons and keys are swallowed without being injected; only the left button, and
 * Escape, Return or Enter pressed on a dialog, still go through.
 */
#include "shortcut_filter.hpp"

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>

#include <bit>

#include <vyn.h>

#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Native key code of Caps Lock.
constexpr int CapsLockVirtualKey = 57;

// The middle button (bit 2) is the engine's mouse key 3; every higher button
// bit is the next key, up to Qt's 24th extra button (bit 26).
vyn_key_t MouseButtonKey(Qt::MouseButton button)
{
    uint32_t value = static_cast<uint32_t>(button);
    // Only a single button maps to a key: NoButton and combined masks give VYN_KEY_NONE.
    if (std::popcount(value) != 1)
        return VYN_KEY_NONE;
    int bit = std::countr_zero(value);
    // Bits 0 and 1 (left, right) have no key; Qt::BackButton, bit 3, gives VYN_KEY_MOUSE3 + 1.
    if (bit < 2 || bit > 26)
        return VYN_KEY_NONE;
    return static_cast<vyn_key_t>(VYN_KEY_MOUSE3 + (bit - 2));
}

bool FilterMouseButton(QMouseEvent *event)
{
    if (!App()->HotkeysEnabledInFocus() && event->button() != Qt::LeftButton)
        return true;

    // These pass to the widget and are never injected.
    switch (event->button()) {
    case Qt::NoButton:
    case Qt::LeftButton:
    case Qt::RightButton:
    case Qt::AllButtons:
    case Qt::MouseButtonMask:
        return false;
    default:
        break;
    }

    vyn_key_combination_t combination = {};
    combination.key = MouseButtonKey(event->button());
    combination.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
    vyn_hotkey_inject_event(combination, event->type() == QEvent::MouseButtonPress);
    return true;
}

bool FilterKey(QObject *obj, QKeyEvent *event)
{
    bool enabledInFocus = App()->HotkeysEnabledInFocus();
    int qtKey = event->key();
    bool dialogKey = qtKey == Qt::Key_Escape || qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter;

    if (!enabledInFocus && !dialogKey)
        return true;

    bool pressed = event->type() == QEvent::KeyPress;
    vyn_key_combination_t combination = {};

    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
        // A modifier key alone is injected with no key, so the engine sees only the changed
        // modifiers.
        combination.key = VYN_KEY_NONE;
        break;
    case Qt::Key_CapsLock:
        // The keyboard reports Caps Lock's state, not the key: each change
        // counts as a press.
        combination.key = vyn_key_from_virtual_key(CapsLockVirtualKey);
        pressed = true;
        break;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A press of these on a dialog is left to the dialog and not injected; its release still
        // goes through the checks below.
        if (pressed && qobject_cast<QDialog *>(obj))
            return false;
        if (!enabledInFocus)
            return true;
        combination.key = TranslateQtNativeVirtualKey(event);
        break;
    default:
        combination.key = TranslateQtNativeVirtualKey(event);
        break;
    }

    // Auto-repeats are swallowed, so a held key is injected as one press.
    if (event->isAutoRepeat())
        return true;

    combination.modifiers = TranslateQtKeyboardEventModifiers(event->modifiers());
    vyn_hotkey_inject_event(combination, pressed);
    return true;
}

} // namespace

VYNEventFilter *CreateShortcutFilter(QObject *parent)
{
    return new VYNEventFilter(
        [](QObject *obj, QEvent *event) {
            switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
                return FilterMouseButton(static_cast<QMouseEvent *>(event));
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                return FilterKey(obj, static_cast<QKeyEvent *>(event));
            default:
                return false;
            }
        },
        parent);
}
