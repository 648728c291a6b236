/*
 * Keeps undo and redo histories as two deques with the newest entry at the front, and drives the
 * main window's Undo and Redo actions through accessor functions that may return null. add_action
 * pushes onto the undo list and empties the redo list. undo and redo run the front entry's
 * function and move that entry to the other list, then update the action labels. Repeatable edits
 * merge while merge_open is set; each repeatable add restarts the single-shot timer, and replays,
 * clears and enable changes end merging. Recording and replay are blocked while disabled or while
 * suspend_count is nonzero.
 */
#include "undo_stack.hpp"

#include <QAction>

#include "shell/vyn_app.hpp"

undo_stack::undo_stack(std::function<QAction *()> undo_action_, std::function<QAction *()> redo_action_)
    : undo_action(std::move(undo_action_)), redo_action(std::move(redo_action_)), merge_timer(this)
{
    merge_timer.setObjectName("merge_timer");
    merge_timer.setSingleShot(true);
    merge_timer.setInterval(MERGE_INTERVAL_MS);
    // When the timer fires, the merge window closes, so the next repeatable edit starts a new
    // entry.
    connect(&merge_timer, &QTimer::timeout, this, &undo_stack::reset_repeatable_state);
}

void undo_stack::set_actions_enabled(bool undo_enabled, bool redo_enabled)
{
    if (QAction *action = undo_action())
        action->setEnabled(undo_enabled);
    if (QAction *action = redo_action())
        action->setEnabled(redo_enabled);
}

void undo_stack::enable_actions_for_entries()
{
    set_actions_enabled(!undo_list.empty(), !redo_list.empty());
}

void undo_stack::set_undo_text(const QString &text)
{
    if (QAction *action = undo_action())
        action->setText(text);
}

void undo_stack::set_redo_text(const QString &text)
{
    if (QAction *action = redo_action())
        action->setText(text);
}

void undo_stack::reset_repeatable_state()
{
    merge_open = false;
}

void undo_stack::add_action(const QString &name, const undo_redo_fn &undo, const undo_redo_fn &redo,
                            const std::string &undo_data, const std::string &redo_data, bool repeatable)
{
    // Edits made while suspended or disabled are dropped entirely, not queued.
    if (suspend_count != 0 || !is_enabled)
        return;

    if (repeatable) {
        // The window counts from the latest repeatable edit. For example, drags at 0 s, 2 s and 4
        // s all fall within 3000 ms of each other, so they become one entry.
        merge_timer.start(MERGE_INTERVAL_MS);
        if (merge_open && !undo_list.empty() && undo_list.front().label == name) {
            // A merge keeps the entry's original undo data and replaces only the redo side. Undo
            // then returns to the state before the first edit, and redo restores the state after
            // the last.
            undo_list.front().redo_fn = redo;
            undo_list.front().redo_json = redo_data;
            return;
        }
    }

    // Trim only for a new entry: a merge at the cap must not lose history.
    while (undo_list.size() >= MAX_STACK_SIZE)
        undo_list.pop_back();

    undo_list.push_front(undo_redo_t{name, undo_data, redo_data, undo, redo});
    // A non-repeatable edit closes merging, so a later repeatable edit with the same label gets
    // its own entry.
    merge_open = repeatable;
    // A new edit makes the redo history invalid.
    redo_list.clear();

    set_undo_text(QTStr("Undo.Item.Undo").arg(name));
    set_redo_text(QTStr("Undo.Redo"));
    set_actions_enabled(true, false);
}

void undo_stack::replay(bool undoing)
{
    std::deque<undo_redo_t> &from = undoing ? undo_list : redo_list;
    std::deque<undo_redo_t> &to = undoing ? redo_list : undo_list;
    // The guard runs before merge_open is reset, so an empty or blocked replay leaves merging
    // untouched.
    if (from.empty() || suspend_count != 0 || !is_enabled)
        return;

    // The front of the undo list changes here, so a later repeatable edit must not merge into a
    // different entry.
    merge_open = false;

    // The entry moves only after its function ran.
    undo_redo_t entry = from.front();
    if (undoing)
        entry.undo_fn(entry.undo_json);
    else
        entry.redo_fn(entry.redo_json);

    to.push_front(entry);
    from.pop_front();

    // The list that received the entry now has something to replay, so its action is enabled and
    // named after that entry.
    if (QAction *action = undoing ? redo_action() : undo_action()) {
        action->setText(QTStr(undoing ? "Undo.Item.Redo" : "Undo.Item.Undo").arg(entry.label));
        action->setEnabled(true);
    }

    if (QAction *action = undoing ? undo_action() : redo_action()) {
        // The source list's action shows its next entry, or is disabled with the generic text once
        // the list is empty.
        if (!from.empty()) {
            action->setText(QTStr(undoing ? "Undo.Item.Undo" : "Undo.Item.Redo").arg(from.front().label));
        } else {
            action->setEnabled(false);
            action->setText(QTStr(undoing ? "Undo.Undo" : "Undo.Redo"));
        }
    }
}

void undo_stack::undo()
{
    replay(true);
}

void undo_stack::redo()
{
    replay(false);
}

void undo_stack::clear()
{
    undo_list.clear();
    redo_list.clear();
    merge_open = false;

    set_undo_text(QTStr("Undo.Undo"));
    set_redo_text(QTStr("Undo.Redo"));
    set_actions_enabled(false, false);
}

void undo_stack::clear_redo()
{
    // The redo action's text and enabled state are left as they were.
    redo_list.clear();
}

void undo_stack::enable()
{
    is_enabled = true;
    // While suspended, only the flag changes; the final pop_disabled restores the actions.
    if (suspend_count == 0) {
        merge_open = false;
        enable_actions_for_entries();
    }
}

void undo_stack::disable()
{
    if (suspend_count == 0 && is_enabled) {
        merge_open = false;
        set_actions_enabled(false, false);
    }
    is_enabled = false;
}

void undo_stack::push_disabled()
{
    // Calls nest, and only the outermost call disables the actions. Each call must be paired with
    // pop_disabled.
    if (suspend_count == 0 && is_enabled) {
        merge_open = false;
        set_actions_enabled(false, false);
    }
    suspend_count++;
}

void undo_stack::pop_disabled()
{
    suspend_count--;
    // The actions come back only when the last suspension ends and the stack is enabled, and they
    // reflect whichever lists then have entries.
    if (suspend_count == 0 && is_enabled) {
        merge_open = false;
        enable_actions_for_entries();
    }
}
