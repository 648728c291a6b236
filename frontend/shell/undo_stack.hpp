#pragma once

// The main window's undo and redo history. Every user edit is recorded as
// one entry holding the functions and JSON data that undo and redo it; a run
// of repeatable edits with the same label within the merge window becomes
// one entry.

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <string>

class QAction;

using undo_redo_fn = std::function<void(const std::string &data)>;

struct undo_redo_t {
    QString label;
    std::string undo_json;
    std::string redo_json;
    undo_redo_fn undo_fn;
    undo_redo_fn redo_fn;
};

class undo_stack : public QObject
{
    Q_OBJECT

public:
    static constexpr size_t MAX_STACK_SIZE = 5000;
    static constexpr int MERGE_INTERVAL_MS = 3000;

    // The owner's form pointer is read at every use, so the form may be
    // replaced or destroyed while the stack lives; any form type with the
    // actions actionMainUndo and actionMainRedo will do.
    template <typename Form>
    explicit undo_stack(std::unique_ptr<Form> &main_form)
        : undo_stack([&main_form]() -> QAction * { return main_form ? main_form->actionMainUndo : nullptr; },
                     [&main_form]() -> QAction * { return main_form ? main_form->actionMainRedo : nullptr; })
    {
    }

    void add_action(const QString &name, const undo_redo_fn &undo, const undo_redo_fn &redo,
                    const std::string &undo_data, const std::string &redo_data, bool repeatable = false);
    void undo();
    void redo();
    void clear();
    void clear_redo();
    void enable();
    void disable();
    void push_disabled();
    void pop_disabled();

public slots:
    void reset_repeatable_state();

private:
    undo_stack(std::function<QAction *()> undo_action, std::function<QAction *()> redo_action);

    // Replays the newest entry of one list and moves it to the other.
    void replay(bool undoing);
    void set_actions_enabled(bool undo_enabled, bool redo_enabled);
    void enable_actions_for_entries();
    void set_undo_text(const QString &text);
    void set_redo_text(const QString &text);

    std::function<QAction *()> undo_action;
    std::function<QAction *()> redo_action;

    std::deque<undo_redo_t> undo_list;
    std::deque<undo_redo_t> redo_list;
    int32_t suspend_count = 0;
    bool is_enabled = true;
    bool merge_open = false;
    QTimer merge_timer;
};
