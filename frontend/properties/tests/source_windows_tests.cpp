// The windows of one source go when the source leaves the collection: it is
// removed from its scene in the main window, also from inside a group, and
// again when that removal is redone after an undo brought it back. The
// filters dialog of a removed source so leaves no edit behind that no scene
// shows and no undo restores.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <string>

#include <vyn.hpp>

#include "main-window/window_basic_main.hpp"
#include "modal_watcher.hpp"
#include "properties/window_basic_filters.hpp"
#include "properties/window_basic_interaction.hpp"
#include "properties/window_basic_properties.hpp"
#include "shell/vyn_app.hpp"

namespace
{

constexpr const char *WindowsInput = "source_windows_test_input";

class SourceWindowsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!App()->GetTextLookup())
            App()->AppInit();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        vyn_source_info info = {};
        info.id = WindowsInput;
        info.type = VYN_SOURCE_TYPE_INPUT;
        info.output_flags = VYN_SOURCE_VIDEO | VYN_SOURCE_INTERACTION;
        info.get_name = [](void *) { return "Source windows test input"; };
        info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
        info.destroy = [](void *) {};
        info.get_properties = [](void *) {
            vyn_properties_t *props = vyn_properties_create();
            vyn_properties_add_text(props, "text", "Text", VYN_TEXT_DEFAULT);
            return props;
        };
        vyn_register_source(&info);

        window = std::make_unique<VYNBasic>();
        window->InitVYNCallbacks();
        App()->SetMainWindow(window.get());
        VYNSceneAutoRelease created = vyn_scene_create("Scene");
        scene = created.Get();
        QCoreApplication::sendPostedEvents();
        window->SetCurrentScene(VYNSource(vyn_scene_get_source(scene)), true);
    }

    void TearDown() override
    {
        window.reset();
        App()->SetMainWindow(nullptr);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        vyn_shutdown();
    }

    // Lets the queued work of the window and of the engine's signals run.
    static void Settle()
    {
        for (int i = 0; i < 3; i++) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Removes the selected sources as the Edit menu does, answering yes.
    void RemoveSelected()
    {
        vyn_test::ModalWatcher yes([](QMessageBox *box) -> QAbstractButton * {
            for (QAbstractButton *button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::YesRole)
                    return button;
            return nullptr;
        });
        QMetaObject::invokeMethod(window.get(), "on_actionRemoveSource_triggered");
        Settle();
    }

    std::unique_ptr<VYNBasic> window;
    vyn_scene_t *scene = nullptr;
};

struct WindowKind {
    const char *name;
    std::function<void(VYNBasic *, VYNSource)> open;
    std::function<QWidget *(VYNBasic *)> find;
};

const WindowKind windowKinds[] = {
    {"filters", [](VYNBasic *main, VYNSource source) { main->OpenFilters(source); },
     [](VYNBasic *main) -> QWidget * { return main->findChild<VYNBasicFilters *>(); }},
    {"properties", [](VYNBasic *main, VYNSource source) { main->OpenProperties(source); },
     [](VYNBasic *main) -> QWidget * { return main->findChild<VYNBasicProperties *>(); }},
    {"interaction", [](VYNBasic *main, VYNSource source) { main->OpenInteraction(source); },
     [](VYNBasic *main) -> QWidget * { return main->findChild<VYNBasicInteraction *>(); }},
};

} // namespace

TEST_F(SourceWindowsTest, AWindowOfASourceGoesWhenTheSourceLeavesTheCollection)
{
    for (const WindowKind &kind : windowKinds) {
        for (bool inGroup : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (inGroup ? " in a group" : " alone"));
            const std::string name = std::string(kind.name) + (inGroup ? " grouped" : " alone");
            VYNSourceAutoRelease created = vyn_source_create(WindowsInput, name.c_str(), nullptr, nullptr);
            vyn_sceneitem_t *item = vyn_scene_add(scene, created);
            if (inGroup) {
                vyn_sceneitem_t *group = vyn_scene_add_group(scene, (name + " group").c_str());
                ASSERT_TRUE(group);
                vyn_sceneitem_group_add_item(group, item);
            }
            Settle();
            vyn_sceneitem_select(item, true);
            Settle();

            kind.open(window.get(), VYNSource(created.Get()));
            Settle();
            QPointer<QWidget> opened = kind.find(window.get());
            ASSERT_FALSE(opened.isNull());
            ASSERT_TRUE(opened->isVisible());
            created = nullptr;

            RemoveSelected();
            EXPECT_TRUE(opened.isNull()) << "the window outlived its source";

            // Undo brings the source back; its window, opened again, goes
            // again with the redone removal.
            window->UndoStack().undo();
            Settle();
            VYNSourceAutoRelease back = vyn_get_source_by_name(name.c_str());
            ASSERT_TRUE(back);
            kind.open(window.get(), VYNSource(back.Get()));
            Settle();
            opened = kind.find(window.get());
            ASSERT_FALSE(opened.isNull());
            back = nullptr;

            window->UndoStack().redo();
            Settle();
            EXPECT_TRUE(opened.isNull()) << "the window outlived the redone removal";
        }
    }
}

// A window opened for a source that left the collection before the window
// was made (its removal raced the request to open it) goes as well.
TEST_F(SourceWindowsTest, AWindowOpenedForASourceAlreadyGoneGoes)
{
    for (const WindowKind &kind : windowKinds) {
        SCOPED_TRACE(kind.name);
        VYNSourceAutoRelease created =
            vyn_source_create(WindowsInput, (std::string(kind.name) + " gone").c_str(), nullptr, nullptr);
        vyn_scene_add(scene, created);
        Settle();
        vyn_source_remove(created);
        Settle();

        kind.open(window.get(), VYNSource(created.Get()));
        QPointer<QWidget> opened = kind.find(window.get());
        ASSERT_FALSE(opened.isNull()) << "the window was not opened at all";
        Settle();
        EXPECT_TRUE(opened.isNull()) << "the window outlived its source";
    }
}
