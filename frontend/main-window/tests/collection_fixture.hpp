#pragma once

// A main window over a running engine, a collection file of its own in the
// temporary home, and a mock callbacks table that sees the window's events
// and save data.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include <util/config-file.h>
#include <util/platform.h>
#include <vyn.hpp>

#include <vyn-frontend-api.h>
#include "main-window/window_basic_main.hpp"
#include "shell/menu_button.hpp"
#include "shell/output_file_names.hpp"
#include "shell/vyn_app.hpp"

// What plug-ins hear from the window: events and the collection's plug-in
// data on save, load and preload.
class PluginRecorder
{
public:
    MOCK_METHOD(void, on_event, (enum vyn_frontend_event));
    MOCK_METHOD(void, on_save, (vyn_data_t *));
    MOCK_METHOD(void, on_load, (vyn_data_t *));
    MOCK_METHOD(void, on_preload, (vyn_data_t *));

    void Register()
    {
        vyn_frontend_add_event_callback(Event, this);
        vyn_frontend_add_save_callback(SaveOrLoad, this);
        vyn_frontend_add_preload_callback(Preload, this);
    }
    void Unregister()
    {
        vyn_frontend_remove_event_callback(Event, this);
        vyn_frontend_remove_save_callback(SaveOrLoad, this);
        vyn_frontend_remove_preload_callback(Preload, this);
    }

private:
    static void Event(enum vyn_frontend_event event, void *data)
    {
        static_cast<PluginRecorder *>(data)->on_event(event);
    }
    static void SaveOrLoad(vyn_data_t *settings, bool saving, void *data)
    {
        auto *recorder = static_cast<PluginRecorder *>(data);
        if (saving)
            recorder->on_save(settings);
        else
            recorder->on_load(settings);
    }
    static void Preload(vyn_data_t *settings, bool, void *data)
    {
        static_cast<PluginRecorder *>(data)->on_preload(settings);
    }
};

class CollectionTest : public testing::Test
{
protected:
    static constexpr const char *InputType = "collection_test_input";

    // Who brings up what the window needs around a collection: the fixture
    // (for tests of loading and saving alone), or the window's own start-up.
    enum class StartedBy { Fixture, WindowStartUp };

    explicit CollectionTest(StartedBy startedBy_ = StartedBy::Fixture) : startedBy(startedBy_) {}

    void SetUp() override
    {
        if (!App()->GetTextLookup())
            App()->AppInit();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        if (startedBy == StartedBy::Fixture) {
            // The transition types: a collection's scenes reach the program
            // through a transition.
            vyn_load_all_modules2(&moduleFailures);
            HoldScenesLikeTheSceneList();
        }
        RegisterInputType();

        config_set_string(App()->GlobalConfigFile(), "Basic", "SceneCollection", "Test Collection");
        config_set_string(App()->GlobalConfigFile(), "Basic", "SceneCollectionFile", "Test_Collection");
        char folder[512];
        ASSERT_GT(GetConfigPath(folder, sizeof(folder), "Kelbo/basic/scenes"), 0);
        os_mkdirs(folder);
        RemoveCollectionFiles();

        window = std::make_unique<VYNBasic>();
        api.Register();
    }

    void TearDown() override
    {
        api.Unregister();
        window.reset();
        QCoreApplication::sendPostedEvents();
        sceneSignals.clear();
        heldScenes.clear();
        for (uint32_t channel = 0; channel < MAX_CHANNELS; channel++)
            vyn_set_output_source(channel, nullptr);
        vyn_enum_all_sources(
            [](void *, vyn_source_t *source) {
                vyn_source_remove(source);
                return true;
            },
            nullptr);
        vyn_shutdown();
        vyn_module_failure_info_free(&moduleFailures);
        RemoveCollectionFiles();
    }

    static std::string CollectionPath(const char *file = "Test_Collection")
    {
        char path[1024];
        std::string name = std::string("Kelbo/basic/scenes/") + file + ".json";
        EXPECT_GT(GetConfigPath(path, sizeof(path), name.c_str()), 0);
        return path;
    }

    static void RemoveCollectionFiles()
    {
        std::string path = CollectionPath();
        for (const char *suffix : {"", ".bak", ".tmp", ".corrupt", ".bak.corrupt"})
            os_unlink((path + suffix).c_str());
    }

    // Saving as it is once start-up has finished.
    void LiveSaving() { window->disableSaving = 0; }
    int64_t SaveCounter() const { return window->disableSaving.load(); }
    bool Changed() const { return window->projectChanged.load(); }
    void SetCollectionLoaded() { window->collectionLoaded = true; }
    bool WriteCurrentCollection() { return window->WriteCurrentCollection(); }
    // How many of the preview's twelve primitives exist.
    int PrimitivesCreated()
    {
        int created = 0;
        for (gs_vertbuffer_t *buffer :
             {window->box, window->boxLeft, window->boxTop, window->boxRight, window->boxBottom, window->circle,
              window->actionSafeMargin, window->graphicsSafeMargin, window->fourByThreeSafeMargin, window->leftLine,
              window->topLine, window->rightLine})
            created += buffer ? 1 : 0;
        return created;
    }

    // The texts of the quick-transition buttons in the studio-mode pane,
    // top to bottom; one "<no button>" per quick transition without one.
    QStringList QuickTransitionButtons() const
    {
        QStringList texts;
        for (const auto &qt : window->quickTransitions)
            texts << (qt->button ? qt->button->text() : QString("<no button>"));
        return texts;
    }

    static vyn_source_t *CreateInput(const char *name) { return vyn_source_create(InputType, name, nullptr, nullptr); }

    // The studio-mode label above the program view; null outside studio mode.
    QLabel *ProgramLabel() const { return window->programSceneLabel; }

    std::unique_ptr<VYNBasic> window;
    testing::NiceMock<PluginRecorder> api;
    vyn_module_failure_info moduleFailures{};

private:
    StartedBy startedBy;

    // The scene list keeps every scene alive until it is removed; these
    // tests run without one, so the fixture holds the scenes in its place.
    void HoldScenesLikeTheSceneList()
    {
        signal_handler_t *handler = vyn_get_signal_handler();
        sceneSignals.emplace_back(handler, "source_create", HoldScene, this);
        sceneSignals.emplace_back(handler, "source_remove", DropScene, this);
    }

    static void HoldScene(void *data, calldata_t *params)
    {
        auto *source = static_cast<vyn_source_t *>(calldata_ptr(params, "source"));
        if (vyn_scene_from_source(source))
            static_cast<CollectionTest *>(data)->heldScenes.emplace_back(source);
    }

    static void DropScene(void *data, calldata_t *params)
    {
        auto *source = static_cast<vyn_source_t *>(calldata_ptr(params, "source"));
        auto &held = static_cast<CollectionTest *>(data)->heldScenes;
        for (auto it = held.begin(); it != held.end(); ++it) {
            if (it->Get() == source) {
                held.erase(it);
                break;
            }
        }
    }

    std::vector<VYNSignal> sceneSignals;
    std::vector<VYNSource> heldScenes;

    static void RegisterInputType()
    {
        vyn_source_info info = {};
        info.id = InputType;
        info.type = VYN_SOURCE_TYPE_INPUT;
        info.output_flags = VYN_SOURCE_VIDEO | VYN_SOURCE_AUDIO;
        info.get_name = [](void *) { return "Collection test input"; };
        info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
        info.destroy = [](void *) {};
        vyn_register_source(&info);
    }
};
