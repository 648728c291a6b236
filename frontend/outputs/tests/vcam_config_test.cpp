// The virtual camera's configuration record, its dialog, the view that
// carries the chosen picture and the record in the scene collection.

#include <QComboBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <util/platform.h>

#include "main-window/tests/main_window_fixture.hpp"
#include "main-window/vyn_studio_api.hpp"
#include "modal_watcher.hpp"
#include "outputs/window_basic_vcam_config.hpp"
#include "shell/qt_wrappers.hpp"
#include "video_reset.hpp"

// Fixture for the virtual camera's configuration tests. Before each test it resets video to 160x90
// and loads an empty record. After each test it destroys the view and clears output channel 0.
// Every helper reaches VYNBasicVCamConfig only through static calls, so the record and the view
// are shared state that each test has to leave behind cleanly.
class VCamConfigTest : public vyn_test::MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The 160x90 base size is what the private scene's item bounds are later checked against:
        // 160.0 by 90.0 in the source-fitting test.
        ASSERT_EQ(vyn_test::ResetVideo(160, 90), VYN_VIDEO_SUCCESS);
        // Loading a default record here means no test inherits the choice an earlier test saved,
        // because the record outlives any single test.
        Configure({});
    }

    void TearDown() override
    {
        // The view is destroyed here even when a test stopped the camera, since StopVideo keeps
        // the view alive for the next start.
        VYNBasicVCamConfig::DestroyView();
        // Clears channel 0, which several tests set to one of their own sources.
        vyn_set_output_source(0, nullptr);
        MainWindowTest::TearDown();
    }

    // Replaces the record through the collection format.
    static void Configure(const VCamConfig &config)
    {
        // The record is wrapped in a "virtual-camera" object of a fresh collection, which is the
        // shape SaveData reads when its second argument is false.
        VYNDataAutoRelease data = vyn_data_create();
        VYNDataAutoRelease obj = vyn_data_create();
        vyn_data_set_int(obj, "type", int(config.type));
        vyn_data_set_int(obj, "internal", int(config.internal));
        vyn_data_set_string(obj, "scene", config.scene.c_str());
        vyn_data_set_string(obj, "source", config.source.c_str());
        vyn_data_set_obj(data, "virtual-camera", obj);
        // Passing false makes SaveData load from data rather than write into it. A collection
        // lacking the object resets the record to defaults, as the first test shows.
        VYNBasicVCamConfig::SaveData(data, false);
    }

    // Reads the live record by having SaveData write it into a fresh collection (true), then
    // converting the stored ints back to the enums.
    static VCamConfig Saved()
    {
        VYNDataAutoRelease data = vyn_data_create();
        VYNBasicVCamConfig::SaveData(data, true);
        VYNDataAutoRelease obj = vyn_data_get_obj(data, "virtual-camera");
        VCamConfig config;
        config.type = VCamOutputType(vyn_data_get_int(obj, "type"));
        config.internal = VCamInternalType(vyn_data_get_int(obj, "internal"));
        config.scene = vyn_data_get_string(obj, "scene");
        config.source = vyn_data_get_string(obj, "source");
        return config;
    }

    // A new reference to what the view's channel 0 carries.
    static VYNSourceAutoRelease ViewSource()
    {
        // The temporary wrapper releases the reference when the full expression ends, so
        // comparisons on .Get() are done while it is still held.
        return VYNSourceAutoRelease(vyn_view_get_source(VYNBasicVCamConfig::View(), 0));
    }
    static vyn_scene_t *PrivateScene() { return VYNBasicVCamConfig::PrivateScene(); }
    static vyn_view_t *View() { return VYNBasicVCamConfig::View(); }
    // Calls the event callback directly with null private data, standing in for front-end events
    // without going through the API.
    static void Fire(enum vyn_frontend_event event) { VYNBasicVCamConfig::EventCallback(event, nullptr); }
    // Looks up the dialog's widgets by object name. The pointers belong to the dialog and are only
    // usable while it lives.
    struct Form {
        explicit Form(QDialog &dialog)
            : outputType(dialog.findChild<QComboBox *>("outputType")),
              outputSelection(dialog.findChild<QComboBox *>("outputSelection")),
              buttonBox(dialog.findChild<QDialogButtonBox *>("buttonBox"))
        {
        }
        QComboBox *outputType;
        QComboBox *outputSelection;
        QDialogButtonBox *buttonBox;
    };

    // Defaults to the video input type so the dialog lists the source. Passing "test_audio_input"
    // gives a source the dialog leaves out.
    static VYNSourceAutoRelease Input(const char *name, const char *type = "test_video_input")
    {
        return VYNSourceAutoRelease(vyn_source_create(type, name, nullptr, nullptr));
    }

    // Puts a scene into the main window's scene list.
    void ListScene(vyn_scene_t *scene)
    {
        auto *item = new QListWidgetItem(QString::fromUtf8(vyn_source_get_name(vyn_scene_get_source(scene))));
        // The scene is stored under Qt::UserRole as a VYNScene, so code reading the window's scene
        // list can recover it; the item text is the scene's name.
        item->setData(Qt::UserRole, QVariant::fromValue(VYNScene(scene)));
        window->ui->scenes->addItem(item);
    }

    static std::vector<vyn_sceneitem_t *> Items(vyn_scene_t *scene)
    {
        std::vector<vyn_sceneitem_t *> items;
        // The callback returns true to keep enumerating. The collected pointers are not
        // referenced, so they stay valid only while the scene holds the items.
        vyn_scene_enum_items(
            scene,
            [](vyn_scene_t *, vyn_sceneitem_t *item, void *param) {
                static_cast<std::vector<vyn_sceneitem_t *> *>(param)->push_back(item);
                return true;
            },
            &items);
        return items;
    }
};

// Checks that the record goes out through SaveData(true) and that loading a collection without it
// restores every default.
TEST_F(VCamConfigTest, RecordTravelsWithTheCollectionAndResetsWithoutIt)
{
    VCamConfig config;
    config.type = VCamOutputType::Source;
    config.internal = VCamInternalType::Preview;
    // The non-ASCII name checks that the scene name survives the string round trip unchanged.
    config.scene = "Scène 2";
    config.source = "Camera";
    Configure(config);

    VYNDataAutoRelease data = vyn_data_create();
    VYNBasicVCamConfig::SaveData(data, true);
    VYNDataAutoRelease obj = vyn_data_get_obj(data, "virtual-camera");
    ASSERT_TRUE(obj);
    // The enums are stored as plain ints: Source is 2 and Preview is 1.
    EXPECT_EQ(vyn_data_get_int(obj, "type"), 2);
    EXPECT_EQ(vyn_data_get_int(obj, "internal"), 1);
    EXPECT_STREQ(vyn_data_get_string(obj, "scene"), "Scène 2");
    EXPECT_STREQ(vyn_data_get_string(obj, "source"), "Camera");

    // A collection saved without the virtual camera resets the record.
    VYNDataAutoRelease without = vyn_data_create();
    // The empty collection has no "virtual-camera" object, so loading it resets type, internal,
    // scene and source.
    VYNBasicVCamConfig::SaveData(without, false);
    VCamConfig reset = Saved();
    EXPECT_EQ(reset.type, VCamOutputType::Internal);
    EXPECT_EQ(reset.internal, VCamInternalType::Default);
    EXPECT_EQ(reset.scene, "");
    EXPECT_EQ(reset.source, "");
}

TEST_F(VCamConfigTest, StartAddsTheViewOnceAndStopKeepsItForTheNextStart)
{
    VYNSourceAutoRelease program = Input("Program");
    vyn_set_output_source(0, program);

    // StartVideo returns the video of the camera's view; a null result would mean the view could
    // not be set up.
    video_t *video = VYNBasicVCamConfig::StartVideo();
    ASSERT_NE(video, nullptr);
    vyn_view_t *view = View();
    // A second start with the view already present returns the same video rather than building
    // another.
    EXPECT_EQ(VYNBasicVCamConfig::StartVideo(), video) << "a second start keeps the added view";
    EXPECT_EQ(ViewSource().Get(), program.Get()) << "the program output by default";

    // Stopping empties channel 0 of the view but keeps the view itself, so the next start reuses
    // it.
    VYNBasicVCamConfig::StopVideo();
    EXPECT_EQ(ViewSource().Get(), nullptr);
    EXPECT_EQ(View(), view);
    ASSERT_NE(VYNBasicVCamConfig::StartVideo(), nullptr);
    EXPECT_EQ(View(), view);

    // Only DestroyView releases the view; afterwards View() is null.
    VYNBasicVCamConfig::DestroyView();
    EXPECT_EQ(View(), nullptr);
    // Nothing left: both are harmless.
    VYNBasicVCamConfig::DestroyView();
    VYNBasicVCamConfig::StopVideo();
    vyn_set_output_source(0, nullptr);
}

// Shows which front-end event moves each internal choice, and that a named scene ignores both
// events.
TEST_F(VCamConfigTest, InternalOutputsFollowOnlyTheirOwnEvent)
{
    // A window is needed because the Preview choice follows the scene selected in the window's
    // scene list.
    MakeWindow();
    VYNSceneAutoRelease first = vyn_scene_create("First");
    VYNSceneAutoRelease second = vyn_scene_create("Second");
    ListScene(first);
    ListScene(second);
    // Row 0 is "First", so the preview scene starts as First.
    window->ui->scenes->setCurrentRow(0);
    vyn_source_t *firstSource = vyn_scene_get_source(first);
    vyn_source_t *secondSource = vyn_scene_get_source(second);

    vyn_set_output_source(0, firstSource);
    ASSERT_NE(VYNBasicVCamConfig::StartVideo(), nullptr);
    EXPECT_EQ(ViewSource().Get(), firstSource);

    // Default: the program output moves with the transition event only.
    vyn_set_output_source(0, secondSource);
    // Under Default, a preview change does not move the view even though channel 0 now carries
    // Second.
    Fire(VYN_FE_PREVIEW_SCENE_CHANGED);
    EXPECT_EQ(ViewSource().Get(), firstSource);
    Fire(VYN_FE_TRANSITION_CHANGED);
    EXPECT_EQ(ViewSource().Get(), secondSource);

    // Preview: the edited scene, moved by preview-scene changes only.
    VCamConfig preview;
    preview.internal = VCamInternalType::Preview;
    Configure(preview);
    // Configure only changes the record; UpdateOutputSource is what applies it to a running view.
    VYNBasicVCamConfig::UpdateOutputSource();
    EXPECT_EQ(ViewSource().Get(), firstSource);
    // Selecting Second and pointing the program back at First separates the two events: the
    // transition must not move the preview-following view.
    window->ui->scenes->setCurrentRow(1);
    vyn_set_output_source(0, firstSource);
    Fire(VYN_FE_TRANSITION_CHANGED);
    EXPECT_EQ(ViewSource().Get(), firstSource);
    Fire(VYN_FE_PREVIEW_SCENE_CHANGED);
    EXPECT_EQ(ViewSource().Get(), secondSource);

    // A named scene ignores both events; a missing name clears the view.
    VCamConfig named;
    named.type = VCamOutputType::Scene;
    named.scene = "First";
    Configure(named);
    VYNBasicVCamConfig::UpdateOutputSource();
    EXPECT_EQ(ViewSource().Get(), firstSource);
    // Changing the selection and firing both events must leave a named-scene view where it is.
    window->ui->scenes->setCurrentRow(1);
    Fire(VYN_FE_TRANSITION_CHANGED);
    Fire(VYN_FE_PREVIEW_SCENE_CHANGED);
    EXPECT_EQ(ViewSource().Get(), firstSource);
    named.scene = "Gone";
    Configure(named);
    VYNBasicVCamConfig::UpdateOutputSource();
    // A name that matches no scene leaves channel 0 empty rather than keeping the old scene.
    EXPECT_EQ(ViewSource().Get(), nullptr);
    vyn_set_output_source(0, nullptr);
}

// Checks that a chosen source is shown through a private scene with exactly one item, fitted to
// the video size.
TEST_F(VCamConfigTest, ChosenSourceIsFittedIntoOnePrivateSceneItem)
{
    VYNSourceAutoRelease camera = Input("Camera");
    VYNSourceAutoRelease screen = Input("Screen");
    VCamConfig config;
    config.type = VCamOutputType::Source;
    config.source = "Camera";
    Configure(config);

    // The private scene exists only while the camera runs; UpdateOutputSource alone never builds
    // it.
    EXPECT_EQ(PrivateScene(), nullptr) << "nothing is built while the camera never ran";
    VYNBasicVCamConfig::UpdateOutputSource();
    EXPECT_EQ(PrivateScene(), nullptr);

    ASSERT_NE(VYNBasicVCamConfig::StartVideo(), nullptr);
    vyn_scene_t *scene = PrivateScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(ViewSource().Get(), vyn_scene_get_source(scene));
    std::vector<vyn_sceneitem_t *> items = Items(scene);
    ASSERT_EQ(items.size(), 1u);
    vyn_sceneitem_t *item = items[0];
    EXPECT_EQ(vyn_sceneitem_get_source(item), camera.Get());
    // The item is scaled to fit inside the bounds, with alignment 0, and the bounds equal the
    // 160x90 video from SetUp.
    EXPECT_EQ(vyn_sceneitem_get_bounds_type(item), VYN_BOUNDS_SCALE_INNER);
    EXPECT_EQ(vyn_sceneitem_get_bounds_alignment(item), 0u);
    vec2 bounds;
    vyn_sceneitem_get_bounds(item, &bounds);
    EXPECT_EQ(bounds.x, 160.0f);
    EXPECT_EQ(bounds.y, 90.0f);

    // The same source again keeps the item and its bounds.
    vec2 changed = {10.0f, 20.0f};
    // Moving the bounds to 10x20 shows whether a repeat update rebuilt the item; it did not if the
    // width stays 10.
    vyn_sceneitem_set_bounds(item, &changed);
    VYNBasicVCamConfig::UpdateOutputSource();
    items = Items(scene);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], item);
    vyn_sceneitem_get_bounds(item, &bounds);
    EXPECT_EQ(bounds.x, 10.0f);

    // Another source replaces the item.
    config.source = "Screen";
    Configure(config);
    VYNBasicVCamConfig::UpdateOutputSource();
    items = Items(scene);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(vyn_sceneitem_get_source(items[0]), screen.Get());

    // A missing name clears the view and leaves the private scene alone.
    config.source = "Nobody";
    Configure(config);
    VYNBasicVCamConfig::UpdateOutputSource();
    EXPECT_EQ(ViewSource().Get(), nullptr);
    EXPECT_EQ(PrivateScene(), scene);
    EXPECT_EQ(Items(scene).size(), 1u);

    // A stop lets the private scene go; the next start builds it anew.
    VYNBasicVCamConfig::StopVideo();
    // Stopping releases the private scene, so the next start builds a fresh one.
    EXPECT_EQ(PrivateScene(), nullptr);
}

TEST_F(VCamConfigTest, DialogOffersScenesAndVideoInputsAndSavesTheChoice)
{
    MakeWindow();
    // "Later" is listed before "Earlier" so the expected order can only come from the scene list,
    // not from sorting.
    VYNSceneAutoRelease later = vyn_scene_create("Later");
    VYNSceneAutoRelease earlier = vyn_scene_create("Earlier");
    ListScene(later);
    ListScene(earlier);
    // The names "alpha", "Zeta" and "Beta" are sorted by byte value: B (0x42) comes before Z
    // (0x5A), which comes before a (0x61). The audio input and the removed source must not appear.
    VYNSourceAutoRelease lower = Input("alpha");
    VYNSourceAutoRelease upper = Input("Zeta");
    VYNSourceAutoRelease middle = Input("Beta");
    VYNSourceAutoRelease audio = Input("Microphone", "test_audio_input");
    VYNSourceAutoRelease removed = Input("Removed");
    vyn_source_remove(removed);

    VCamConfig config;
    config.type = VCamOutputType::Scene;
    config.scene = "Earlier";
    config.source = "Beta";
    Configure(config);

    auto texts = [](QComboBox *box) {
        QStringList list;
        for (int i = 0; i < box->count(); i++)
            list << box->itemText(i);
        return list;
    };

    {
        VYNBasicVCamConfig dialog(window.get());
        Form form(dialog);
        Form *ui = &form;
        // Type combo index 0 is Internal, 1 is Scene and 2 is Source. Scene is loaded from the
        // record, so the index is 1 and the list holds scenes.
        EXPECT_EQ(ui->outputType->currentIndex(), 1);
        EXPECT_EQ(texts(ui->outputSelection), (QStringList{"Later", "Earlier"})) << "scene-list order";
        EXPECT_EQ(ui->outputSelection->currentText(), "Earlier");

        // Switching the type refills the selection and reselects the record's stored source name,
        // "Beta".
        ui->outputType->setCurrentIndex(2);
        EXPECT_EQ(texts(ui->outputSelection), (QStringList{"Beta", "Zeta", "alpha"}))
            << "video inputs only, by byte value";
        EXPECT_EQ(ui->outputSelection->currentText(), "Beta");

        ui->outputType->setCurrentIndex(0);
        EXPECT_EQ(texts(ui->outputSelection),
                  (QStringList{QTStr("Basic.VCam.InternalDefault"), QTStr("Basic.VCam.InternalPreview")}));
        // Index 1 of the internal list is Preview.
        ui->outputSelection->setCurrentIndex(1);

        // Cancel changes nothing.
        ui->buttonBox->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(Saved().type, VCamOutputType::Scene);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);

        // The same dialog is then accepted; its result moves from Rejected to Accepted.
        ui->buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        VCamConfig saved = Saved();
        EXPECT_EQ(saved.type, VCamOutputType::Internal);
        EXPECT_EQ(saved.internal, VCamInternalType::Preview);
        // Saving the Internal choice keeps the stored scene and source names instead of clearing
        // them.
        EXPECT_EQ(saved.scene, "Earlier") << "other names stay for the next choice";
        EXPECT_EQ(saved.source, "Beta");
    }

    // Choosing a source while the camera is off only changes the record.
    VYNBasicVCamConfig dialog(window.get());
    Form form(dialog);
    form.outputType->setCurrentIndex(2);
    // Index 1 of the sorted source list {"Beta", "Zeta", "alpha"} is "Zeta".
    form.outputSelection->setCurrentIndex(1);
    form.buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(Saved().type, VCamOutputType::Source);
    EXPECT_EQ(Saved().source, "Zeta");
    // With the camera never started, accepting the dialog creates no view.
    EXPECT_EQ(View(), nullptr);
}

TEST_F(VCamConfigTest, MainWindowKeepsTheRecordInItsCollectionOnlyWithTheCamera)
{
    VYNBasic *main = MakeWindow();
    QTemporaryDir dir;
    std::string file = dir.filePath("collection.json").toStdString();

    VCamConfig config;
    config.type = VCamOutputType::Scene;
    config.scene = "Stage";
    Configure(config);

    // The false pass must omit the object and the true pass must write it. The loop ends with it
    // written, and the file is reused below.
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        main->vcamEnabled = enabled;
        ASSERT_TRUE(main->Save(file.c_str()));
        VYNDataAutoRelease saved = vyn_data_create_from_json_file(file.c_str());
        ASSERT_TRUE(saved);
        EXPECT_EQ(vyn_data_has_user_value(saved, "virtual-camera"), enabled);
    }

    // Loading reads it back; without the camera the record is left alone.
    VYNDataAutoRelease other = vyn_data_create_from_json_file(file.c_str());
    VYNDataAutoRelease obj = vyn_data_get_obj(other, "virtual-camera");
    // Only the scene name is changed in the copy, so the loaded value shows which record won.
    vyn_data_set_string(obj, "scene", "Backstage");
    std::string otherFile = dir.filePath("other.json").toStdString();
    ASSERT_TRUE(vyn_data_save_json(other, otherFile.c_str()));
    vyn_test::ModalWatcher watcher;
    // With the camera disabled, Load leaves the record at "Stage" although the file says
    // "Backstage".
    main->vcamEnabled = false;
    main->Load(otherFile.c_str());
    EXPECT_EQ(Saved().scene, "Stage");
    main->vcamEnabled = true;
    main->Load(otherFile.c_str());
    EXPECT_EQ(Saved().scene, "Backstage");
    EXPECT_EQ(View(), nullptr) << "loading does not touch the view";
}

TEST_F(VCamConfigTest, ARenamedChoiceStaysTheCamerasChoice)
{
    VYNBasic *main = MakeWindow();
    QTemporaryDir dir;
    const std::string file = dir.filePath("collection.json").toStdString();
    const std::string renamed = dir.filePath("renamed.json").toStdString();
    // The collection's record has type 1 (Scene), scene "Stage" and source "Cam".
    const char *collection = R"({"name": "Renames", "sources": [],
        "virtual-camera": {"type": 1, "internal": 0, "scene": "Stage", "source": "Cam"}})";
    {
        VYNDataAutoRelease data = vyn_data_create_from_json(collection);
        ASSERT_TRUE(data && vyn_data_save_json(data, file.c_str()));
    }

    // With the camera, the record the dialog saves; without it, the record
    // the collection held, kept and written back.
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        vyn_test::ModalWatcher watcher;
        main->vcamEnabled = enabled;
        main->Load(file.c_str());
        // What the engine's rename signal brings the window.
        VYNSourceAutoRelease stage = vyn_source_create("color_source", "Stage 2", nullptr, nullptr);
        VYNSourceAutoRelease cam = vyn_source_create("color_source", "Cam 2", nullptr, nullptr);
        // Arguments are the renamed source, its new name and its previous name, so "Stage" becomes
        // "Stage 2".
        main->RenameSources(VYNSource(stage), "Stage 2", "Stage");
        main->RenameSources(VYNSource(cam), "Cam 2", "Cam");

        ASSERT_TRUE(main->Save(renamed.c_str()));
        VYNDataAutoRelease saved = vyn_data_create_from_json_file(renamed.c_str());
        ASSERT_TRUE(saved);
        VYNDataAutoRelease obj = vyn_data_get_obj(saved, "virtual-camera");
        // Both the scene and the source names follow the rename, whether or not the camera is
        // enabled.
        EXPECT_STREQ(vyn_data_get_string(obj, "scene"), "Stage 2");
        EXPECT_STREQ(vyn_data_get_string(obj, "source"), "Cam 2");
    }
}

TEST_F(VCamConfigTest, HookRegisteredOnceFollowsTheFrontEndEvents)
{
    VYNBasic *main = MakeWindow();
    VYNSourceAutoRelease first = Input("First");
    VYNSourceAutoRelease second = Input("Second");
    vyn_set_output_source(0, first);
    ASSERT_NE(VYNBasicVCamConfig::StartVideo(), nullptr);

    // Init is called twice; the test then expects the event to reach the view through the hook it
    // registers.
    VYNBasicVCamConfig::Init();
    VYNBasicVCamConfig::Init();
    // Front-end events flow once the window's start-up has loaded a collection.
    main->DeferSaveEnd();
    vyn_set_output_source(0, second);
    // The event goes through the window's API, not Fire. Under the default record the view follows
    // channel 0 to Second.
    main->api->on_event(VYN_FE_TRANSITION_CHANGED);
    EXPECT_EQ(ViewSource().Get(), second.Get());
    vyn_set_output_source(0, nullptr);
}
