/*
 * Gives each test a fresh main window over a freshly started engine: SetUp initialises the
 * application only if it has no text lookup yet, starts the engine, registers a do-nothing video
 * input type and connects the window to engine callbacks, and TearDown takes these down in
 * reverse. Helpers read the scene list and a scene's items, and NewScene flushes posted events so
 * queued signals reach the window before a test checks it.
 */
#pragma once

// A main window over a running engine, connected to the engine's signals,
// with a plain input type to put into scenes.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include <vyn.hpp>

#include "canvas/window_basic_preview.hpp"
#include "main-window/window_basic_main.hpp"
#include "properties/window_basic_properties.hpp"
#include "ui_window_basic_main.h"
#include "scene-editing/scene_tree.hpp"
#include "shell/vyn_app.hpp"

class SceneEditingTest : public testing::Test
{
protected:
    static constexpr const char *InputType = "scene_editing_test_input";

    void SetUp() override
    {
        // The text lookup is present once AppInit has run, so later tests reuse the already
        // initialised application.
        if (!App()->GetTextLookup())
            App()->AppInit();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        RegisterInputType();
        window = std::make_unique<VYNBasic>();
        window->InitVYNCallbacks();
    }

    void TearDown() override
    {
        // The window is destroyed and its posted events delivered before any source is removed or
        // the engine shuts down.
        window.reset();
        QCoreApplication::sendPostedEvents();
        vyn_enum_all_sources(
            [](void *, vyn_source_t *source) {
                vyn_source_remove(source);
                // Returning true keeps enumeration going, so every remaining source is removed.
                return true;
            },
            nullptr);
        vyn_shutdown();
    }

    // Saving and front-end events as they are once start-up has finished.
    void LiveSaving() { window->disableSaving = 0; }
    bool Changed() const { return window->projectChanged.load(); }
    void ClearChanged() { window->projectChanged = false; }

    VYNBasicPreview *Preview() const { return window->ui->preview; }
    QDialog *PropertiesWindow() const { return window->properties; }

    static vyn_source_t *CreateInput(const char *name) { return vyn_source_create(InputType, name, nullptr, nullptr); }

    SceneTree *List() const { return window->findChild<SceneTree *>("scenes"); }

    // The scene list's texts, top row first.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < List()->count(); i++)
            names.push_back(List()->item(i)->text().toStdString());
        return names;
    }

    // Creates a scene; the scene list holds it from then on.
    vyn_scene_t *NewScene(const char *name)
    {
        VYNSceneAutoRelease scene = vyn_scene_create(name);
        // Delivers queued events so the scene list has the new scene before this returns.
        QCoreApplication::sendPostedEvents();
        return scene.Get();
    }

    // The scene's top-level item sources, topmost first.
    static std::vector<std::string> ItemNames(vyn_scene_t *scene)
    {
        std::vector<std::string> names;
        vyn_scene_enum_items(
            scene,
            [](vyn_scene_t *, vyn_sceneitem_t *item, void *param) {
                auto *list = static_cast<std::vector<std::string> *>(param);
                // Each item is put at the front, so the last one enumerated ends up first.
                list->insert(list->begin(), vyn_source_get_name(vyn_sceneitem_get_source(item)));
                return true;
            },
            &names);
        return names;
    }

    std::unique_ptr<VYNBasic> window;

private:
    static void RegisterInputType()
    {
        // Zero-initialised, so every callback not set below stays null.
        vyn_source_info info = {};
        info.id = InputType;
        info.type = VYN_SOURCE_TYPE_INPUT;
        info.output_flags = VYN_SOURCE_VIDEO;
        info.get_name = [](void *) { return "Scene editing test input"; };
        // The source itself serves as instance data, so destroy has nothing to free.
        info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
        info.destroy = [](void *) {};
        vyn_register_source(&info);
    }
};
