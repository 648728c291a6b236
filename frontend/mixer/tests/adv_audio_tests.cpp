#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "mixer/adv_audio_control.hpp"
#include "mixer/tests/mixer_fixture.hpp"
#include "mixer/tests/adv_audio_form.hpp"
#include "mixer/window_basic_adv_audio.hpp"
#include "shell/vyn_app.hpp"
#include "x_server_run.hpp"

using vyn_test::MixerTest;

namespace
{

class AdvAudioTest : public MixerTest
{
protected:
    void TearDown() override
    {
        delete dialog;
        MixerTest::TearDown();
    }

    VYNBasicAdvAudio *Open()
    {
        dialog = new VYNBasicAdvAudio(main);
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        return dialog;
    }

    std::vector<std::string> RowNames() const
    {
        std::vector<std::string> names;
        for (VYNAdvAudioCtrl *row : dialog->Rows())
            names.push_back(row->objectName().toStdString());
        return names;
    }

    VYNAdvAudioCtrl *Row(const char *name) const
    {
        for (VYNAdvAudioCtrl *row : dialog->Rows())
            if (row->objectName() == name)
                return row;
        return nullptr;
    }

    bool UndoAvailable() const { return main->ui->actionMainUndo->isEnabled(); }

    QPointer<VYNBasicAdvAudio> dialog;
};

} // namespace

TEST_F(AdvAudioTest, VolumeInDecibelsAndPercent)
{
    vyn_source_t *mic = AudioSource("Mic");
    vyn_source_set_volume(mic, 0.289f);
    Open();
    VYNAdvAudioCtrl *row = Row("Mic");
    ASSERT_NE(row, nullptr);

    // Built from the multiplier the percent is cut off; after the engine
    // reports the volume it is rounded.
    EXPECT_EQ(row->PercentBox()->value(), 28);
    row->VolumeBox()->setValue(-6.0);
    vyn_source_set_volume(mic, 0.289f);
    EXPECT_TRUE(ProcessUntil([&] { return row->PercentBox()->value() == 29; }));

    row->VolumeBox()->setValue(-96.1);
    EXPECT_EQ(vyn_source_get_volume(mic), 0.0f);
    EXPECT_EQ(row->VolumeBox()->specialValueText(), "-inf dB");

    row->PercentBox()->setValue(150);
    EXPECT_FLOAT_EQ(vyn_source_get_volume(mic), 1.5f);
    EXPECT_TRUE(ProcessUntil([&] { return std::abs(row->VolumeBox()->value() - 3.5) < 0.1; }));

    // Both volume edits went into one merged entry, as a strip change would.
    main->UndoStack().undo();
    EXPECT_FLOAT_EQ(vyn_source_get_volume(mic), 0.289f);
    EXPECT_FALSE(UndoAvailable());
}

// A screen reader reads a row's volume in dB as the level the box shows:
// minus infinity where it shows "-inf dB", and sets it in dB like the user.
TEST_F(AdvAudioTest, ScreenReadersReadTheVolumeTheBoxShows)
{
    QAccessible::installFactory(accessibleFactory);
    vyn_source_t *mic = AudioSource("Mic");
    vyn_source_set_volume(mic, vyn_db_to_mul(-19.0f));
    Open();
    VYNAdvAudioCtrl *row = Row("Mic");
    ASSERT_NE(row, nullptr);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(row->VolumeBox());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::SpinBox);
    QAccessibleValueInterface *value = iface->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_NEAR(value->currentValue().toDouble(), -19.0, 0.05);
    EXPECT_EQ(iface->text(QAccessible::Value), "-19.0 dB");
    EXPECT_EQ(iface->childCount(), 0) << "its text field is the box itself";
    ASSERT_NE(iface->textInterface(), nullptr);
    EXPECT_EQ(iface->textInterface()->text(0, iface->textInterface()->characterCount()), "-19.0 dB");

    value->setCurrentValue(-96.1);
    EXPECT_EQ(vyn_source_get_volume(mic), 0.0f);
    EXPECT_EQ(row->VolumeBox()->text(), "-inf dB");
    EXPECT_EQ(value->currentValue().toDouble(), -INFINITY);
    EXPECT_EQ(value->minimumValue().toDouble(), -INFINITY);
    EXPECT_EQ(iface->text(QAccessible::Value), "-inf dB");

    value->setCurrentValue(-6.0);
    EXPECT_NEAR(vyn_mul_to_db(vyn_source_get_volume(mic)), -6.0, 0.05);
    EXPECT_NEAR(value->currentValue().toDouble(), -6.0, 0.05);
    QAccessible::removeFactory(accessibleFactory);
}

// A volume beyond what the boxes hold (a plug-in may set any) shows at the
// boxes' loud end, when the row is built and after the engine reports it.
TEST_F(AdvAudioTest, VolumesBeyondTheBoxesShowAtTheirEnd)
{
    const float volumes[] = {25.0f, 3e7f, 1e30f, 3e38f};
    std::vector<vyn_source_t *> mics;
    for (float volume : volumes) {
        mics.push_back(AudioSource(("Mic " + std::to_string(mics.size())).c_str()));
        vyn_source_set_volume(mics.back(), volume);
    }
    Open();
    for (size_t i = 0; i < mics.size(); i++) {
        SCOPED_TRACE(volumes[i]);
        VYNAdvAudioCtrl *row = Row(("Mic " + std::to_string(i)).c_str());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->PercentBox()->value(), 2000);
        EXPECT_EQ(row->VolumeBox()->value(), 26.0);

        vyn_source_set_volume(mics[i], 0.5f);
        EXPECT_TRUE(ProcessUntil([&] { return row->PercentBox()->value() == 50; }));
        vyn_source_set_volume(mics[i], volumes[i]);
        EXPECT_TRUE(ProcessUntil([&] { return row->PercentBox()->value() == 2000; }));
        EXPECT_EQ(row->VolumeBox()->value(), 26.0);
    }
}

TEST_F(AdvAudioTest, BalanceSnapsToTheCentreAndSyncAndMonoRecordOnlyChanges)
{
    vyn_source_t *mic = AudioSource("Mic");
    Open();
    VYNAdvAudioCtrl *row = Row("Mic");
    ASSERT_NE(row, nullptr);

    struct Case {
        int slider;
        int shown;
        float balance;
    } cases[] = {{41, 50, 0.5f}, {59, 50, 0.5f}, {40, 40, 0.4f}, {60, 60, 0.6f}, {0, 0, 0.0f}};
    for (const Case &c : cases) {
        row->Balance()->setValue(c.slider);
        EXPECT_EQ(row->Balance()->value(), c.shown) << c.slider;
        EXPECT_FLOAT_EQ(vyn_source_get_balance_value(mic), c.balance) << c.slider;
    }

    main->UndoStack().clear();
    row->ResetBalance();
    EXPECT_FLOAT_EQ(vyn_source_get_balance_value(mic), 0.5f);
    EXPECT_TRUE(UndoAvailable());
    main->UndoStack().clear();
    row->ResetBalance();
    EXPECT_FALSE(UndoAvailable()) << "a reset at the centre records nothing";

    row->SyncOffset()->setValue(-950);
    EXPECT_EQ(vyn_source_get_sync_offset(mic), -950000000LL);
    main->UndoStack().clear();
    row->syncOffsetChanged(-950);
    EXPECT_FALSE(UndoAvailable());

    row->MonoBox()->click();
    EXPECT_TRUE(vyn_source_get_flags(mic) & VYN_SOURCE_FLAG_FORCE_MONO);
    main->UndoStack().clear();
    row->downmixMonoChanged(true);
    EXPECT_FALSE(UndoAvailable());

    row->Mixer(2)->click();
    EXPECT_EQ(vyn_source_get_audio_mixers(mic) & 0x4, 0u);
    main->UndoStack().undo();
    EXPECT_EQ(vyn_source_get_audio_mixers(mic) & 0x4, 0x4u);

    // After a rename, the label follows and undo finds nothing of the old name.
    row->Mixer(0)->click();
    vyn_source_set_name(mic, "Voice");
    EXPECT_TRUE(ProcessUntil([&] { return row->NameLabel()->text() == "Voice"; }));
    main->UndoStack().undo();
    EXPECT_EQ(vyn_source_get_audio_mixers(mic) & 0x1, 0u);
}

TEST_F(AdvAudioTest, RowsFollowActivityInNameOrder)
{
    vyn_source_t *zed = AudioSource("Zed");
    vyn_source_t *mic = AudioSource("Mic", false);
    VYNSource video = VYNSource::Adopt(vyn_source_create("test_video_input", "Camera", nullptr, nullptr));
    vyn_source_inc_active(video);
    Open();
    EXPECT_EQ(RowNames(), std::vector<std::string>{"Zed"});

    Activate(mic);
    ASSERT_TRUE(ProcessUntil([&] { return dialog->Rows().size() == 2; }));
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Mic", "Zed"}));
    Deactivate(mic);
    ASSERT_TRUE(ProcessUntil([&] { return dialog->Rows().size() == 1; }));

    // All sources: inactive audio ones too, never a source without audio.
    dialog->Form()->activeOnly->setChecked(false);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Mic", "Zed"}));
    dialog->Form()->activeOnly->setChecked(true);
    EXPECT_EQ(RowNames(), std::vector<std::string>{"Zed"});
    EXPECT_EQ(Row("Camera"), nullptr);
    vyn_source_dec_active(video);
    (void)zed;
}

// Each row lies in the grid line of its place in the list, below the
// headings: a new row moves the rows after it down a line, a row that goes
// moves them up, and the grid grows no further than its rows.
TEST_F(AdvAudioTest, RowsLieInTheGridLinesOfTheirOrder)
{
    for (const char *name : {"Delta", "Bravo", "Echo", "Alpha"})
        AudioSource(name);
    vyn_source_t *charlie = AudioSource("Charlie", false);
    Open();
    auto expectLines = [&](size_t count) {
        const std::vector<VYNAdvAudioCtrl *> &rows = dialog->Rows();
        ASSERT_EQ(rows.size(), count);
        QGridLayout *grid = dialog->Form()->mainLayout;
        for (size_t i = 0; i < rows.size(); i++) {
            QLayoutItem *name = grid->itemAtPosition(int(i) + 1, 1);
            EXPECT_TRUE(name && name->widget() == rows[i]->NameLabel()) << rows[i]->objectName().toStdString();
        }
        EXPECT_LE(grid->rowCount(), 1 + 5);
    };
    expectLines(4);

    Activate(charlie);
    ASSERT_TRUE(ProcessUntil([&] { return dialog->Rows().size() == 5; }));
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie", "Delta", "Echo"}));
    expectLines(5);

    // The widgets of a row that goes are deleted from the event loop.
    Deactivate(charlie);
    ASSERT_TRUE(ProcessUntil([&] { return dialog->Rows().size() == 4; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    expectLines(4);
}

// Showing all sources, a row goes with its source's last scene item: the
// dialog would otherwise hold a source the collection no longer has.
TEST_F(AdvAudioTest, ARowGoesWhenItsSourceLeavesTheCollection)
{
    vyn_source_t *mic = AudioSource("Mic", false);
    vyn_source_t *aux = AudioSource("Aux", false);
    VYNSceneAutoRelease scene = vyn_scene_create("Scene");
    vyn_sceneitem_t *micItem = vyn_scene_add(scene, mic);
    vyn_scene_add(scene, aux);
    Open();
    dialog->Form()->activeOnly->setChecked(false);
    ASSERT_NE(Row("Mic"), nullptr);
    ASSERT_NE(Row("Aux"), nullptr);

    vyn_sceneitem_remove(micItem);
    ASSERT_TRUE(ProcessUntil([&] { return Row("Mic") == nullptr; }));
    EXPECT_NE(Row("Aux"), nullptr);
}

// A row made for a source that the collection let go of before the row was
// made (its activation was still on its way to the dialog) goes as well.
TEST_F(AdvAudioTest, ARowForASourceAlreadyGoneGoes)
{
    vyn_source_t *mic = AudioSource("Mic", false);
    AudioSource("Aux");
    Open();
    ASSERT_NE(Row("Aux"), nullptr);

    // The activation's slot runs after the removal.
    vyn_source_remove(mic);
    dialog->SourceAdded(VYNSource(mic));
    ASSERT_NE(Row("Mic"), nullptr);
    EXPECT_TRUE(ProcessUntil([&] { return Row("Mic") == nullptr; }));
    EXPECT_NE(Row("Aux"), nullptr);
}

TEST_F(AdvAudioTest, PercentAndIconsApplyToEveryRowAndLaterOnes)
{
    AudioSource("Mic");
    Open();
    dialog->Form()->usePercent->setChecked(true);
    EXPECT_EQ(config_get_int(App()->GlobalConfigFile(), "BasicWindow", "AdvAudioVolumeType"), 1);
    EXPECT_EQ(Row("Mic")->VolumeStack()->currentIndex(), 1);

    dialog->SetIconsVisible(false);
    EXPECT_TRUE(Row("Mic")->IconLabel()->isHidden());
    Activate(AudioSource("Aux", false));
    ASSERT_TRUE(ProcessUntil([&] { return Row("Aux") != nullptr; }));
    EXPECT_TRUE(Row("Aux")->IconLabel()->isHidden());
    EXPECT_EQ(Row("Aux")->VolumeStack()->currentIndex(), 1) << "new rows open on the remembered page";

    // The next dialog opens on the percent page as well.
    delete dialog;
    Open();
    EXPECT_TRUE(dialog->Form()->usePercent->isChecked());
    config_set_int(App()->GlobalConfigFile(), "BasicWindow", "AdvAudioVolumeType", 0);
}

TEST_F(AdvAudioTest, RowsShowTheIconOfTheirSourceType)
{
    // The theme gives the main window its icons; here a plain red one.
    QPixmap red(16, 16);
    red.fill(Qt::red);
    main->setProperty("audioInputIcon", QIcon(red));
    main->setProperty("defaultIcon", QIcon(red));
    App()->SetMainWindow(main);
    AudioSource("Mic");
    Open();
    QPixmap shown = Row("Mic")->IconLabel()->pixmap();
    App()->SetMainWindow(nullptr);

    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.toImage().pixelColor(8, 8), QColor(Qt::red));
}

// At the size it opens with, the dialog shows every column of a row in full,
// up to the last track's box and its number. Run below on the X server,
// whose screen is as wide as a desktop's.
TEST_F(AdvAudioTest, DISABLED_TheOpeningSizeShowsEveryTrackInFull)
{
    AudioSource("A source with a rather long name for its row");
    Open()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    VYNAdvAudioCtrl *row = dialog->Rows().front();
    auto *area = dialog->findChild<QScrollArea *>("scrollArea");
    ASSERT_TRUE(row && area);

    const QRect viewport = area->viewport()->rect();
    for (int track = 0; track < 6; track++) {
        SCOPED_TRACE(track + 1);
        QCheckBox *box = row->Mixer(track);
        const QRect shown(box->mapTo(area->viewport(), QPoint(0, 0)), box->size());
        EXPECT_TRUE(viewport.contains(shown))
            << "box at " << shown.x() << "+" << shown.width() << " of " << viewport.width();
        EXPECT_GE(box->width(), box->sizeHint().width());
    }
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
}

TEST(AdvAudioOnX11, TheOpeningSizeShowsEveryTrackInFull)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";

    vyn_test::RunOnXServer("AdvAudioTest.DISABLED_TheOpeningSizeShowsEveryTrackInFull");
}
