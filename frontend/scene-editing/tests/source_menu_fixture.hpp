/*
 * Sets up the main window for the source context menu: it registers input types whose output flags
 * the menus check, makes the window the app's main window and finds its source and scene lists.
 * Helpers make scenes and sources, build the popup without running it, and read its entries. Setup
 * must follow the base fixture's, because the window comes from there. Teardown clears the main
 * window before the base teardown, and turns off manual frames only if InitVideo turned them on.
 * Sources of the registered types report their width and height from their "cx" and "cy" settings.
 */
#pragma once

// The main window as the program's main window, a current scene, and a set
// of input types with the flags the add-source menu, the add-source dialog
// and the source context menu look at.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QListWidget>
#include <QMenu>

#include <string>
#include <vector>

#include <util/config-file.h>
#include <vyn.hpp>

#include "main-window/window_basic_main.hpp"
#include "scene_editing_fixture.hpp"
#include "scene-editing/color_select.hpp"
#include "scene-editing/scene_tree.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

// Width and height come from the settings "cx" and "cy".
struct SizedInput {
    // Per-source data of every registered input type, filled from the "cx" and "cy" settings at
    // creation.
    uint32_t cx = 0;
    uint32_t cy = 0;
};

class SourceMenuTest : public SceneEditingTest
{
protected:
    // id and name are what the type is registered with, flags its output flags, and configurable
    // gives it a properties callback.
    struct TestType {
        const char *id;
        const char *name;
        uint32_t flags;
        bool configurable;
    };

    // Every input type this fixture registers, besides the base fixture's.
    static constexpr TestType Types[] = {
        {"as_alpha", "Alpha", VYN_SOURCE_VIDEO, false},
        {"as_alpha_lower", "alpha", VYN_SOURCE_VIDEO, false},
        {"as_camera", "Camera", VYN_SOURCE_ASYNC_VIDEO | VYN_SOURCE_AUDIO | VYN_SOURCE_INTERACTION, true},
        {"as_mic", "Microphone", VYN_SOURCE_AUDIO | VYN_SOURCE_MONITOR_BY_DEFAULT, false},
        {"as_image", "Image", VYN_SOURCE_VIDEO, true},
        {"as_quiet", "Quiet", VYN_SOURCE_VIDEO | VYN_SOURCE_CAP_DONT_SHOW_PROPERTIES, true},
        {"as_old", "Old Capture", VYN_SOURCE_VIDEO | VYN_SOURCE_DEPRECATED, false},
        {"as_off", "Switched Off", VYN_SOURCE_VIDEO | VYN_SOURCE_CAP_DISABLED, false},
        {"as_off_old", "Old And Off", VYN_SOURCE_VIDEO | VYN_SOURCE_CAP_DISABLED | VYN_SOURCE_DEPRECATED, false},
    };

    void SetUp() override
    {
        SceneEditingTest::SetUp();
        for (const TestType &type : Types)
            Register(type);
        // Makes this test window the one the app reports as its main window; cleared again in
        // TearDown.
        App()->SetMainWindow(window.get());

        tree = window->findChild<SourceTree *>("sources");
        scenes = window->findChild<SceneTree *>("scenes");
        // Found by the object names "sources" and "scenes"; every helper below uses them.
        ASSERT_TRUE(tree && scenes);
    }

    void TearDown() override
    {
        App()->SetMainWindow(nullptr);
        SceneEditingTest::TearDown();
        // Only undone if InitVideo switched manual frames on.
        if (manualFrames)
            vyn_video_set_manual_frames(false);
    }

    // The profile configuration and real video of that canvas size.
    bool InitVideo(uint32_t cx, uint32_t cy)
    {
        // Returns false with video untouched if the basic config fails; otherwise base and output
        // get the same size, e.g. InitVideo(1280, 720) sets all four values to 1280 by 720.
        if (!window->InitBasicConfig())
            return false;
        config_t *config = window->Config();
        config_set_uint(config, "Video", "BaseCX", cx);
        config_set_uint(config, "Video", "BaseCY", cy);
        config_set_uint(config, "Video", "OutputCX", cx);
        config_set_uint(config, "Video", "OutputCY", cy);
        vyn_video_set_manual_frames(true);
        // Recorded before the reset, so TearDown turns manual frames off even when the reset
        // fails.
        manualFrames = true;
        return window->ResetVideo() == VYN_VIDEO_SUCCESS;
    }

    // Sets the window's flag directly, without going through a mode switch.
    void SetStudioModeFlag(bool on) { window->previewProgramMode = on; }

    // Makes a scene and, unless told otherwise, makes it current.
    vyn_scene_t *AddScene(const char *name, bool makeCurrent = true)
    {
        VYNSceneAutoRelease created = vyn_scene_create(name);
        vyn_scene_t *scene = created.Get();
        // Lets the scene list add its row before it is matched by text below.
        QCoreApplication::sendPostedEvents();
        if (makeCurrent) {
            // Matches by text, so with duplicate names the last matching row becomes current.
            for (int i = 0; i < scenes->count(); i++) {
                if (scenes->item(i)->text() == QString::fromUtf8(name))
                    scenes->setCurrentRow(i);
            }
            EXPECT_EQ(window->GetCurrentScene().Get(), scene);
        }
        return scene;
    }

    static VYNSource Create(const char *type, const char *name, uint32_t cx = 0, uint32_t cy = 0)
    {
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_int(settings, "cx", cx);
        vyn_data_set_int(settings, "cy", cy);
        // Adopt takes over the reference that vyn_source_create returned.
        return VYNSource::Adopt(vyn_source_create(type, name, settings, nullptr));
    }

    vyn_sceneitem_t *AddToScene(vyn_scene_t *scene, vyn_source_t *source)
    {
        vyn_sceneitem_t *item = vyn_scene_add(scene, source);
        // Flushed so the source list shows the new row before the caller looks.
        QCoreApplication::sendPostedEvents();
        return item;
    }

    // The scene's top-level items as source names, bottom-most first.
    static std::vector<std::string> Items(vyn_scene_t *scene)
    {
        std::vector<std::string> names;
        // The callback returns true to visit every top-level item; items inside groups are not
        // listed.
        vyn_scene_enum_items(
            scene,
            [](vyn_scene_t *, vyn_sceneitem_t *item, void *param) {
                static_cast<std::vector<std::string> *>(param)->push_back(
                    vyn_source_get_name(vyn_sceneitem_get_source(item)));
                return true;
            },
            &names);
        return names;
    }

    static bool Exists(const char *name)
    {
        VYNSourceAutoRelease source = vyn_get_source_by_name(name);
        return source.Get() != nullptr;
    }

    void SelectRow(int row)
    {
        tree->selectionModel()->clearSelection();
        // A negative row leaves the selection empty.
        if (row >= 0)
            tree->selectionModel()->select(tree->model()->index(row, 0), QItemSelectionModel::Select);
        QCoreApplication::sendPostedEvents();
    }

    // The source context menu as it would open, without running it.
    void BuildPopup(QMenu &popup, int idx, bool preview, QMenu *addSourceMenu = nullptr)
    {
        // idx -1 builds the menu for empty space, and preview builds the preview's variant; a
        // given addSourceMenu becomes the Add sub-menu.
        window->BuildSourcePopupMenu(popup, idx, preview, addSourceMenu);
    }

    // The sub-menus of the last popup that outlive it.
    std::vector<QMenu *> LiveSubMenus() const
    {
        // The sub-menus the window keeps from its last popup; those already deleted read as null
        // and are skipped.
        const VYNBasic::SourceMenuParts &parts = window->sourceMenus;
        std::vector<QMenu *> menus;
        for (QMenu *menu : {parts.previewProjectorSource.data(), parts.sourceProjector.data(),
                            parts.scaleFilteringMenu.data(), parts.blendingMethodMenu.data(),
                            parts.blendingModeMenu.data(), parts.colorMenu.data(), parts.deinterlaceMenu.data()}) {
            if (menu)
                menus.push_back(menu);
        }
        return menus;
    }

    QWidget *ColorChooser() const { return window->sourceMenus.colorSelect.data(); }

    // The entry of the menu with that text (a sub-menu's title counts).
    static QAction *Find(QMenu *menu, const QString &text)
    {
        // Returns the first entry whose text matches exactly, or null.
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    static QMenu *SubMenu(QMenu *menu, const char *key)
    {
        // The title is looked up through its locale key; null if the entry is absent or has no
        // sub-menu.
        QAction *action = Find(menu, QTStr(key));
        return action ? action->menu() : nullptr;
    }

    // The entries as texts: "-" for a separator, the title for a sub-menu.
    static QStringList Texts(QMenu *menu)
    {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QString("-") : action->text());
        return texts;
    }

    Ui::VYNBasic *Form() const { return window->ui.get(); }

    SourceTree *tree = nullptr;
    SceneTree *scenes = nullptr;
    bool manualFrames = false;

private:
    static void Register(const TestType &type)
    {
        // Zeroed first so callbacks left unset stay null; a type gets properties only when
        // configurable.
        vyn_source_info info = {};
        info.id = type.id;
        info.type = VYN_SOURCE_TYPE_INPUT;
        info.output_flags = type.flags;
        info.type_data = const_cast<char *>(type.name);
        // Each type passes its name as type data, so one get_name serves them all.
        info.get_name = [](void *typeData) { return static_cast<const char *>(typeData); };
        // Reads the size once at creation; for example Create("as_alpha", "Big", 640, 360) yields
        // a source that reports 640 by 360.
        info.create = [](vyn_data_t *settings, vyn_source_t *) -> void * {
            auto *data = new SizedInput;
            data->cx = uint32_t(vyn_data_get_int(settings, "cx"));
            data->cy = uint32_t(vyn_data_get_int(settings, "cy"));
            return data;
        };
        info.destroy = [](void *data) { delete static_cast<SizedInput *>(data); };
        info.get_width = [](void *data) { return static_cast<SizedInput *>(data)->cx; };
        info.get_height = [](void *data) { return static_cast<SizedInput *>(data)->cy; };
        // Only configurable types get a properties callback, with a single text field.
        if (type.configurable) {
            info.get_properties = [](void *) {
                vyn_properties_t *props = vyn_properties_create();
                vyn_properties_add_text(props, "text", "Text", VYN_TEXT_DEFAULT);
                return props;
            };
        }
        vyn_register_source(&info);
    }
};
