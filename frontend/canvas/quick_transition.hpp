#pragma once

// A quick transition: a transition of the transitions list with a duration
// of its own and, optionally, a fade to black, with a button in the studio
// options pane and a hotkey.

#include <QPointer>
#include <QPushButton>
#include <QString>

#include <vyn.hpp>

class VYNBasic;

struct QuickTransition {
    // Owned by the options pane; null outside studio mode.
    QPointer<QPushButton> button;
    VYNSource source;
    vyn_hotkey_id hotkey = VYN_INVALID_HOTKEY_ID;
    int duration = 0;
    int id = 0;
    bool fadeToBlack = false;
    // Follows the transition's renames into the hotkey's description; the
    // record stays at one address while it is connected.
    VYNSignal renameConnection;
    // The window whose hotkey this is, while one is registered.
    VYNBasic *window = nullptr;

    QuickTransition(VYNSource source, int duration, int id, bool fadeToBlack = false);
    // A hotkey still registered goes with the record.
    ~QuickTransition();

    QuickTransition(const QuickTransition &) = delete;
    QuickTransition &operator=(const QuickTransition &) = delete;

    static void SourceRenamed(void *data, calldata_t *calldata);
};

// The button text and the base of the hotkey's description.
QString MakeQuickTransitionText(QuickTransition *qt);
