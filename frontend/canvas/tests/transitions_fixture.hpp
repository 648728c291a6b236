#pragma once

// A main window over a running engine with its transition types loaded, a
// scene list filled by the test, the transition clock stepped by the test,
// and the front-end events the window fires.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <callback/calldata.h>
#include <core/vyn-test.h>
#include <util/config-file.h>
#include <vyn.hpp>

#include <vyn-frontend-api.h>
#include "main-window/window_basic_main.hpp"
#include "properties/window_basic_properties.hpp"
#include "scene-editing/name_dialog.hpp"
#include "modal_watcher.hpp"
#include "process_until.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

// Answers the modal dialogs that open while it lives: a name dialog gets the
// next queued answer (its offered text when the queue is empty, cancelled
// when the answer is "<cancel>"), a message box its default button or the
// chosen one.
class DialogAnswerer
{
public:
    using Chooser = vyn_test::ModalWatcher::Chooser;

    explicit DialogAnswerer(std::vector<std::string> answers = {}, Chooser chooser = nullptr)
        : names(std::move(answers)), watcher(std::move(chooser), [this](QDialog *dialog) { return Name(dialog); })
    {
    }

    QStringList BoxTitles() const { return watcher.Titles(); }

    std::vector<std::string> offered;

private:
    bool Name(QDialog *modal)
    {
        auto *dialog = qobject_cast<NameDialog *>(modal);
        if (!dialog)
            return false;
        auto *edit = dialog->findChild<QLineEdit *>();
        offered.push_back(edit->text().toStdString());
        if (next < names.size()) {
            const std::string &answer = names[next++];
            if (answer == "<cancel>")
                return false;
            edit->setText(QString::fromStdString(answer));
        }
        dialog->accept();
        return true;
    }

    std::vector<std::string> names;
    size_t next = 0;
    vyn_test::ModalWatcher watcher;
};

// Reaches the window's private state for the tests.
class TransitionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!App()->GetTextLookup())
            App()->AppInit();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        vyn_load_all_modules2(&failures);
        ClockNs() = 1000000000ULL;
        vyn_test_set_clock([](void *) { return ClockNs().load(); }, nullptr);

        window = std::make_unique<VYNBasic>();
        signal_handler_t *handler = vyn_get_signal_handler();
        sceneSignals.emplace_back(handler, "source_create", ListScene, this);
        sceneSignals.emplace_back(handler, "source_remove", UnlistScene, this);
        vyn_frontend_add_event_callback(RecordEvent, this);
        window->disableSaving = 0;
        window->InitDefaultTransitions();
    }

    void TearDown() override
    {
        vyn_frontend_remove_event_callback(RecordEvent, this);
        vyn_test_set_fail(VYN_TEST_FAIL_TRANSITION_START, false);
        sceneSignals.clear();
        // As the window does when it closes.
        window->ClearSceneData();
        window.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (uint32_t channel = 0; channel < MAX_CHANNELS; channel++)
            vyn_set_output_source(channel, nullptr);
        vyn_enum_all_sources(
            [](void *, vyn_source_t *source) {
                vyn_source_remove(source);
                return true;
            },
            nullptr);
        vyn_test_set_clock(nullptr, nullptr);
        vyn_shutdown();
        vyn_module_failure_info_free(&failures);
    }

    static std::atomic<uint64_t> &ClockNs()
    {
        static std::atomic<uint64_t> ns{0};
        return ns;
    }

    // Moves the transition clock on and lets the engine look at it.
    static void Advance(uint64_t ms)
    {
        ClockNs() += ms * 1000000ULL;
        vyn_test_clock_changed();
    }

    static bool ProcessUntil(const std::function<bool()> &done, int timeoutMs = 5000)
    {
        return vyn_test::ProcessUntil(done, timeoutMs);
    }

    // Ends a running automatic transition and waits for the window to have
    // handled both of its stop signals.
    bool FinishTransition(uint64_t ms = 30000)
    {
        size_t stopsBefore = Count(VYN_FE_TRANSITION_STOPPED);
        Advance(ms);
        return WaitForStop(stopsBefore);
    }

    // Every new scene gets an item in the scene list, which holds it, and
    // loses it when it is removed, as the scene list does it.
    static void ListScene(void *data, calldata_t *params)
    {
        auto *source = static_cast<vyn_source_t *>(calldata_ptr(params, "source"));
        vyn_scene_t *scene = vyn_scene_from_source(source);
        if (!scene)
            return;
        auto *item = new QListWidgetItem(QString::fromUtf8(vyn_source_get_name(source)));
        item->setData(Qt::UserRole, QVariant::fromValue(VYNScene(scene)));
        static_cast<TransitionsTest *>(data)->window->ui->scenes->addItem(item);
    }

    static void UnlistScene(void *data, calldata_t *params)
    {
        auto *source = static_cast<vyn_source_t *>(calldata_ptr(params, "source"));
        VYNBasic *window = static_cast<TransitionsTest *>(data)->window.get();
        QListWidget *list = window->ui->scenes;
        for (int i = 0; i < list->count(); i++) {
            if (vyn_scene_get_source(list->item(i)->data(Qt::UserRole).value<VYNScene>()) != source)
                continue;
            delete list->takeItem(i);
            // The edited scene is the list's current row, or none.
            window->SetCurrentSceneItem(list->currentItem());
            return;
        }
    }

    // A scene in the scene list.
    vyn_source_t *AddScene(const char *name)
    {
        VYNSceneAutoRelease scene = vyn_scene_create(name);
        return vyn_scene_get_source(scene);
    }

    // A message box's button by its text.
    static DialogAnswerer::Chooser Press(const QString &text)
    {
        return [text](QMessageBox *box) -> QAbstractButton * {
            for (QAbstractButton *button : box->buttons())
                if (button->text() == text)
                    return button;
            return nullptr;
        };
    }

    // A quick transition's hotkey: its id and description, or none.
    struct HotkeyInfo {
        vyn_hotkey_id id = VYN_INVALID_HOTKEY_ID;
        std::string description;
    };
    static HotkeyInfo FindHotkey(const std::string &name)
    {
        struct Search {
            std::string name;
            HotkeyInfo found;
        } search{name, {}};
        vyn_enum_hotkeys(
            [](void *data, vyn_hotkey_id id, vyn_hotkey_t *key) {
                auto *s = static_cast<Search *>(data);
                if (s->name == vyn_hotkey_get_name(key)) {
                    s->found.id = id;
                    s->found.description = vyn_hotkey_get_description(key);
                }
                return true;
            },
            &search);
        return search.found;
    }

    static VYNDataArray ArrayFromJson(const char *json)
    {
        std::string wrapped = std::string("{\"array\": ") + json + "}";
        VYNDataAutoRelease data = vyn_data_create_from_json(wrapped.c_str());
        VYNDataArrayAutoRelease array = vyn_data_get_array(data, "array");
        return VYNDataArray(array.Get());
    }

    void LoadConfigurable(const char *name, const char *id = "fade_to_color_transition")
    {
        VYNDataArray saved =
            ArrayFromJson((std::string("[{\"name\": \"") + name + "\", \"id\": \"" + id + "\"}]").c_str());
        window->LoadTransitions(saved, nullptr, nullptr);
    }

    static void RecordEvent(enum vyn_frontend_event event, void *data)
    {
        static_cast<TransitionsTest *>(data)->events.push_back(event);
    }

    size_t Count(enum vyn_frontend_event event) const
    {
        return size_t(std::count(events.begin(), events.end(), event));
    }

    static VYNSource Channel0() { return VYNSource::Adopt(vyn_get_output_source(0)); }

    // What the program output shows (the destination while a transition runs).
    static vyn_source_t *Shown()
    {
        VYNSource transition = Channel0();
        VYNSourceAutoRelease active = transition ? vyn_transition_get_active_source(transition) : nullptr;
        return active.Get();
    }

    static std::string ShownName()
    {
        vyn_source_t *shown = Shown();
        return shown ? vyn_source_get_name(shown) : "";
    }

    vyn_source_t *Transition(const char *name) { return window->FindTransition(name); }
    void Select(const char *name) { window->ui->transitions->setCurrentText(QString::fromUtf8(name)); }

    QStringList ListNames() const
    {
        QStringList names;
        for (int i = 0; i < window->ui->transitions->count(); i++)
            names << window->ui->transitions->itemText(i);
        return names;
    }

    // Private state of the window.
    vyn_source_t *FadeTransition() const { return window->fadeTransition; }
    vyn_source_t *CutTransition() const { return window->cutTransition; }
    VYNSource StudioProgram() const { return VYNGetStrongRef(window->studioProgramScene); }
    VYNSource StudioPreview() const { return VYNGetStrongRef(window->studioPreviewScene); }
    VYNSource SwapBack() const { return VYNGetStrongRef(window->swapBackScene); }
    VYNSource BlackReturn() const { return window->blackReturnScene; }
    bool TransitionOverridden() const { return window->transitionOverridden; }
    bool TBarEngaged() const { return window->tBarEngaged; }
    QSlider *TBar() const { return window->tBarSlider; }
    QWidget *OptionsPane() const { return window->programOptionsPane; }
    QPushButton *TransitionButton() const { return window->transitionButton; }
    QLabel *ProgramLabel() const { return window->programSceneLabel; }
    VYNQTDisplay *ProgramDisplay() const { return window->programDisplay; }
    std::vector<std::unique_ptr<QuickTransition>> &QuickTransitions() { return window->quickTransitions; }
    int NextQuickTransitionId() const { return window->nextQuickTransitionId; }
    bool &DuplicationMode() { return window->sceneDuplicationMode; }
    bool &SwapMode() { return window->swapScenesMode; }
    bool &EditPropertiesMode() { return window->editPropertiesMode; }
    int32_t ProgramOffsetX() const { return window->programOffsetX; }
    int32_t ProgramOffsetY() const { return window->programOffsetY; }
    float ProgramScale() const { return window->programScale; }
    std::atomic<int64_t> &SaveCounter() { return window->disableSaving; }
    undo_stack &Undo() { return window->undo_s; }
    VYNBasicProperties *PropertiesWindow() const { return window->properties; }
    void StudioOptions() { window->StudioOptionsMenu(); }

    // Waits until the window has handled the end of a transition's video.
    bool WaitForStop(size_t stopsBefore)
    {
        bool stopped = ProcessUntil([&] { return Count(VYN_FE_TRANSITION_STOPPED) > stopsBefore; });
        QCoreApplication::processEvents();
        return stopped;
    }

    std::unique_ptr<VYNBasic> window;
    std::vector<VYNSignal> sceneSignals;
    std::vector<enum vyn_frontend_event> events;
    vyn_module_failure_info failures{};
};
