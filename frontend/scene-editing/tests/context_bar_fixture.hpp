/*
 * Builds on SceneEditingTest by loading every module and creating one scene named "Scene" that is
 * made the current scene. It then gives tests short helpers to add sources, select rows in the
 * source tree, read the bar's toolbar slot and check the undo state. SetUp keeps its steps in
 * order: the scene is created, its posted events are sent, and only then is row 0 of the scene
 * list made current and compared with the window's current scene.
 */
#pragma once

// A main window with the engine's modules loaded and one current scene, for
// the context bar, its toolbars, the media controls and the colour tags.

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLayout>

#include <string>

#include <vyn.hpp>

#include "scene_editing_fixture.hpp"
#include "scene-editing/scene_tree.hpp"
#include "scene-editing/source_tree.hpp"

#include "ui_window_basic_main.h"

class ContextBarTest : public SceneEditingTest
{
protected:
    void SetUp() override
    {
        SceneEditingTest::SetUp();
        // Load failures are gathered in moduleFailures, which TearDown frees after the base
        // teardown has run.
        vyn_load_all_modules2(&moduleFailures);
        tree = window->findChild<SourceTree *>("sources");
        ASSERT_TRUE(tree);

        VYNSceneAutoRelease created = vyn_scene_create("Scene");
        scene = created.Get();
        // Sending the posted events lets the scene list gain the new scene's row before row 0 is
        // selected below.
        QCoreApplication::sendPostedEvents();
        LiveSaving();
        window->findChild<SceneTree *>("scenes")->setCurrentRow(0);
        ASSERT_EQ(window->GetCurrentScene().Get(), scene);
    }

    void TearDown() override
    {
        SceneEditingTest::TearDown();
        vyn_module_failure_info_free(&moduleFailures);
    }

    Ui::VYNBasic *Form() const { return window->ui.get(); }

    vyn_sceneitem_t *Add(const char *type, const char *name, const char *settingsJson = nullptr)
    {
        // Without JSON the source is created with null settings and gets only its type's defaults.
        VYNDataAutoRelease settings = settingsJson ? vyn_data_create_from_json(settingsJson) : nullptr;
        VYNSourceAutoRelease source = vyn_source_create(type, name, settings, nullptr);
        vyn_sceneitem_t *item = vyn_scene_add(scene, source);
        // The source tree gets its new row from posted events, so a test can call Select right
        // after Add.
        QCoreApplication::sendPostedEvents();
        return item;
    }

    // Makes the item's row the only selected one.
    void Select(vyn_sceneitem_t *item)
    {
        // Find gives a negative row for an item missing from the tree's model, which fails the
        // test here.
        int row = tree->GetStm()->Find(item);
        ASSERT_GE(row, 0);
        tree->selectionModel()->select(tree->GetStm()->index(row), QItemSelectionModel::ClearAndSelect);
    }

    void SelectNone() { tree->selectionModel()->clearSelection(); }

    // Writes the window's field directly, so no resize is needed to pick a class.
    void SetWidthClass(VYNBasic::ContextBarWidthClass widthClass) { window->contextBarWidthClass = widthClass; }
    void ClearCurrentScene() { window->currentScene.store(nullptr); }

    // The widget in the bar's toolbar slot; null when it is empty.
    QWidget *Slot() const
    {
        // The bar keeps its toolbar or media controls as the first item of the emptySpace layout.
        QLayoutItem *item = Form()->emptySpace->layout()->itemAt(0);
        return item ? item->widget() : nullptr;
    }

    // Gives an empty string rather than null when the slot is empty, so EXPECT_STREQ can compare
    // it with "".
    const char *SlotClass() const { return Slot() ? Slot()->metaObject()->className() : ""; }

    static vyn_data_t *Settings(vyn_sceneitem_t *item)
    {
        return vyn_source_get_settings(vyn_sceneitem_get_source(item));
    }

    undo_stack &Undo() { return window->UndoStack(); }
    // Reads the main window's Undo action, whose enabled state the tests use as "the stack has
    // something to undo".
    bool CanUndo() const { return Form()->actionMainUndo->isEnabled(); }

    SourceTree *tree = nullptr;
    vyn_scene_t *scene = nullptr;
    vyn_module_failure_info moduleFailures = {};
};
