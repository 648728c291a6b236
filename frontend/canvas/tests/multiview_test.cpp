// The multiview: which scenes get cells and labels, the scene under a point
// for every layout family, and the picture it draws.

#include "projector_fixture.hpp"

#include <QApplication>
#include <QListWidget>
#include <QTest>

#include "canvas/multiview.hpp"
#include "canvas/window_projector.hpp"
#include "frame_wait.hpp"

using vyn_test::ProjectorFixture;

namespace
{

std::string LabelText(vyn_source_t *label)
{
    VYNDataAutoRelease settings = vyn_source_get_settings(label);
    return vyn_data_get_string(settings, "text");
}

} // namespace

// Records the scene switches the multiview asks for.
class SwitchRecordingBasic : public VYNBasic
{
    Q_OBJECT

public:
    std::vector<std::string> switched;

public slots:
    void SetCurrentScene(VYNSource scene, bool force)
    {
        switched.push_back(std::string(vyn_source_get_name(scene)) + (force ? " forced" : ""));
    }
};

class MultiviewTest : public ProjectorFixture
{
protected:
    VYNBasic *CreateMain() override { return MakeWindow<SwitchRecordingBasic>(); }

    // A scene in the main window's scene list, filled with a canvas-sized
    // source of the colour.
    vyn_source_t *AddScene(const char *name, uint32_t argb, bool shown = true)
    {
        VYNSceneAutoRelease scene = vyn_scene_create(name);
        VYNSource colour = MakeColour((std::string(name) + " colour").c_str(), CanvasCX, CanvasCY, argb);
        vyn_scene_add(scene, colour);
        if (!shown) {
            VYNDataAutoRelease priv = vyn_source_get_private_settings(vyn_scene_get_source(scene));
            vyn_data_set_bool(priv, "show_in_multiview", false);
        }
        auto *item = new QListWidgetItem(QString::fromUtf8(name));
        item->setData(Qt::UserRole, QVariant::fromValue(VYNScene(scene.Get())));
        main->ui->scenes->addItem(item);
        colours.push_back(colour);
        return vyn_scene_get_source(scene);
    }

    VYNProjector *OpenMultiview(int layout, QSize size)
    {
        config_set_int(App()->GlobalConfigFile(), "BasicWindow", "MultiviewLayout", layout);
        VYNProjector *projector = main->OpenProjector(nullptr, -1, ProjectorType::Multiview);
        projector->resize(size);
        QApplication::setActiveWindow(projector);
        return projector;
    }

    // Scenes A and B, A current, and no switch recorded yet.
    SwitchRecordingBasic *ScenesAAndBWithACurrent()
    {
        AddScene("A", 0xFF00FF00);
        AddScene("B", 0xFF0000FF);
        main->ui->scenes->setCurrentRow(0);
        auto *recording = static_cast<SwitchRecordingBasic *>(main);
        recording->switched.clear();
        return recording;
    }

    static std::string SceneAt(VYNProjector *projector, int x, int y)
    {
        VYNSource scene = projector->GetMultiview()->GetSourceByPosition(x, y, projector->width(), projector->height());
        return scene ? vyn_source_get_name(scene) : "";
    }

    std::vector<VYNSource> colours;
};

TEST_F(MultiviewTest, CellsNumberTheShownScenesInListOrder)
{
    AddScene("A", 0xFFFF0000);
    AddScene("B", 0xFF00FF00, false);
    AddScene("C", 0xFF0000FF);

    VYNProjector *projector = OpenMultiview(0, QSize(480, 270));
    Multiview *multiview = projector->GetMultiview();
    ASSERT_NE(multiview, nullptr);
    EXPECT_EQ(multiview->CellCapacity(), 8u);
    EXPECT_EQ(multiview->CellCount(), 2u);
    EXPECT_FLOAT_EQ(multiview->BigWidth(), CanvasCX / 2.0f);
    EXPECT_FLOAT_EQ(multiview->BigHeight(), CanvasCY / 2.0f);
    EXPECT_FLOAT_EQ(multiview->SceneWidth(), CanvasCX / 4.0f);
    EXPECT_FLOAT_EQ(multiview->SceneHeight(), CanvasCY / 4.0f);

    EXPECT_EQ(LabelText(multiview->Label(0)), " " + std::string(Str("StudioMode.Preview")) + " ");
    EXPECT_EQ(LabelText(multiview->Label(1)), " " + std::string(Str("StudioMode.Program")) + " ");
    EXPECT_EQ(LabelText(multiview->Label(2)), " 1 - A ");
    EXPECT_EQ(LabelText(multiview->Label(3)), " 2 - C ");
    EXPECT_EQ(multiview->Label(4), nullptr);

    // The hidden scene was given the default for the flag; the shown ones
    // are marked as showing.
    VYNSourceAutoRelease b = vyn_get_source_by_name("B");
    EXPECT_FALSE(vyn_source_showing(b));
    VYNSourceAutoRelease a = vyn_get_source_by_name("A");
    EXPECT_TRUE(vyn_source_showing(a));

    // A rebuild picks up a scene added since.
    AddScene("D", 0xFFFFFFFF);
    VYNProjector::UpdateMultiviewProjectors();
    EXPECT_EQ(multiview->CellCount(), 3u);
    EXPECT_EQ(LabelText(multiview->Label(4)), " 3 - D ");

    // Closing the projector ends the showing marks.
    main->ClearProjectors();
    EXPECT_FALSE(vyn_source_showing(a));
}

TEST_F(MultiviewTest, CapacityAndSizesPerLayout)
{
    for (int i = 0; i < 30; i++)
        AddScene(("S" + std::to_string(i)).c_str(), 0xFF808080);

    struct Case {
        int layout;
        size_t capacity;
        float bigDiv, sceneDivX, sceneDivY;
    } cases[] = {
        {0, 8, 2, 4, 4}, {3, 8, 2, 4, 4},  {4, 24, 3, 6, 6}, {5, 18, 2, 6, 6}, {6, 4, 2, 2, 2},
        {7, 9, 3, 3, 3}, {8, 16, 4, 4, 4}, {9, 25, 5, 5, 5}, {12, 8, 2, 4, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.layout);
        main->ClearProjectors();
        Multiview *multiview = OpenMultiview(c.layout, QSize(480, 270))->GetMultiview();
        EXPECT_EQ(multiview->CellCapacity(), c.capacity);
        EXPECT_EQ(multiview->CellCount(), c.capacity);
        EXPECT_FLOAT_EQ(multiview->BigWidth(), CanvasCX / c.bigDiv);
        EXPECT_FLOAT_EQ(multiview->SceneWidth(), CanvasCX / c.sceneDivX);
        EXPECT_FLOAT_EQ(multiview->SceneHeight(), CanvasCY / c.sceneDivY);
    }
}

TEST_F(MultiviewTest, LabelFontFollowsTheCanvasHeight)
{
    for (auto [h, size] : {std::pair<size_t, int>{1080 / 3, 36}, {1080 / 2, 55}}) {
        VYNSource label = Multiview::CreateLabel("Name", h);
        ASSERT_TRUE(label);
        VYNDataAutoRelease settings = vyn_source_get_settings(label);
        VYNDataAutoRelease font = vyn_data_get_obj(settings, "font");
        EXPECT_EQ(vyn_data_get_int(font, "size"), size);
        EXPECT_STREQ(vyn_data_get_string(font, "face"), "Helvetica");
        EXPECT_EQ(vyn_data_get_int(font, "flags"), 1);
        EXPECT_FALSE(vyn_data_get_bool(settings, "outline"));
        EXPECT_STREQ(vyn_data_get_string(settings, "text"), " Name ");
        // Private: neither listed nor saved.
        VYNSourceAutoRelease listed = vyn_get_source_by_name("Name");
        EXPECT_FALSE(listed);
    }
}

TEST_F(MultiviewTest, PointsMapToTheSceneCells)
{
    for (const char *name : {"A", "B", "C", "D", "E"})
        AddScene(name, 0xFF808080);

    struct Case {
        int layout;
        QSize window;
        int x, y;
        const char *scene;
    } cases[] = {
        // Scenes below preview and program: two rows of four.
        {0, {480, 270}, 10, 140, "A"},
        {0, {480, 270}, 130, 140, "B"},
        {0, {480, 270}, 10, 210, "E"},
        {0, {480, 270}, 130, 210, ""}, // a cell without a scene
        {0, {480, 270}, 10, 10, ""},   // the preview
        {0, {480, 270}, 400, 10, ""},  // the program
        // Scenes on top.
        {1, {480, 270}, 250, 10, "C"},
        {1, {480, 270}, 10, 100, "E"},
        {1, {480, 270}, 10, 200, ""},
        // Two columns of scenes on the right, then on the left.
        {2, {480, 270}, 250, 10, "A"},
        {2, {480, 270}, 400, 10, "B"},
        {2, {480, 270}, 250, 80, "C"},
        {2, {480, 270}, 10, 10, ""},
        {3, {480, 270}, 10, 10, "A"},
        {3, {480, 270}, 200, 80, "D"},
        // Six columns below a band of a third.
        {4, {480, 270}, 10, 100, "A"},
        {4, {480, 270}, 90, 100, "B"},
        {4, {480, 270}, 10, 10, ""},
        {5, {480, 270}, 330, 140, "E"},
        // Grids cover the whole canvas.
        {6, {480, 270}, 10, 10, "A"},
        {6, {480, 270}, 250, 10, "B"},
        {6, {480, 270}, 10, 140, "C"},
        {7, {480, 270}, 170, 100, "E"},
        // A window wider than the canvas: the side bars hold nothing.
        {6, {600, 270}, 30, 10, ""},
        {6, {600, 270}, 70, 10, "A"},
        {6, {600, 270}, 570, 10, ""},
        // A layout beyond the known ones behaves as the first.
        {20, {480, 270}, 130, 140, "B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.layout << " at " << c.x << "," << c.y);
        main->ClearProjectors();
        VYNProjector *projector = OpenMultiview(c.layout, c.window);
        EXPECT_EQ(SceneAt(projector, c.x, c.y), c.scene);
    }

    // A projector without an area finds nothing.
    EXPECT_EQ(main->Projectors().back()->GetMultiview()->GetSourceByPosition(10, 10, 0, 0), nullptr);
}

TEST_F(MultiviewTest, ClicksAreMappedOnTheProjectorEvenWhenAnotherWindowIsActive)
{
    SwitchRecordingBasic *recording = ScenesAAndBWithACurrent();
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "MultiviewMouseSwitch", true);

    VYNProjector *projector = OpenMultiview(0, QSize(480, 270));
    QWidget other;
    other.resize(200, 600);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_EQ(QApplication::activeWindow(), &other);

    QTest::mouseClick(projector, Qt::LeftButton, {}, QPoint(130, 140));
    EXPECT_EQ(recording->switched, std::vector<std::string>{"B"});
}

TEST_F(MultiviewTest, DrawsFramesScenesAndTheProgram)
{
    vyn_source_t *a = AddScene("A", 0xFF00FF00);
    AddScene("B", 0xFF0000FF);
    main->ui->scenes->setCurrentRow(0);
    main->programScene = VYNGetWeakRef(a);
    vyn_set_output_source(0, a);
    ASSERT_TRUE(vyn_video_pump_frames(2, vyn_test::kFrameWaitMs));

    VYNProjector *projector = OpenMultiview(0, QSize(480, 270));
    QImage image = Draw(CanvasCX, CanvasCY,
                        [&](uint32_t cx, uint32_t cy) { VYNProjector::VYNRenderMultiview(projector, cx, cy); });
    ASSERT_FALSE(image.isNull());

    const QColor grey(0xD0, 0xD0, 0xD0), red(0xD0, 0, 0), black(0, 0, 0);
    const int cellW = int(CanvasCX / 4), cellH = int(CanvasCY / 4), bigH = int(CanvasCY / 2);

    // Outside studio mode the current scene is on program: a red frame.
    EXPECT_EQ(Pixel(image, 1, bigH + 1), red);
    EXPECT_EQ(Pixel(image, cellW / 2, bigH + cellH / 2), QColor(0, 255, 0));
    // Scene B in neither role: grey frame around its picture.
    EXPECT_EQ(Pixel(image, cellW + 1, bigH + 1), grey);
    EXPECT_EQ(Pixel(image, cellW + cellW / 2, bigH + cellH / 2), QColor(0, 0, 255));
    // An empty cell: grey frame around black.
    EXPECT_EQ(Pixel(image, 2 * cellW + 1, bigH + 1), grey);
    EXPECT_EQ(Pixel(image, 2 * cellW + cellW / 2, bigH + cellH / 2), black);
    EXPECT_EQ(Pixel(image, 3 * cellW + cellW / 2, bigH + cellH + cellH / 2), black);
    // Preview and program cells both show the program output.
    EXPECT_EQ(Pixel(image, int(CanvasCX) / 4, bigH / 2), QColor(0, 255, 0));
    EXPECT_EQ(Pixel(image, 3 * int(CanvasCX) / 4, bigH / 2), QColor(0, 255, 0));
    EXPECT_EQ(Pixel(image, 1, 1), grey);

    // A grid layout has no preview or program: scene A fills the first cell.
    main->ClearProjectors();
    VYNProjector *grid = OpenMultiview(6, QSize(480, 270));
    image = Draw(CanvasCX, CanvasCY, [&](uint32_t cx, uint32_t cy) { VYNProjector::VYNRenderMultiview(grid, cx, cy); });
    EXPECT_EQ(Pixel(image, int(CanvasCX) / 4, int(CanvasCY) / 4), QColor(0, 255, 0));
    EXPECT_EQ(Pixel(image, 3 * int(CanvasCX) / 4, int(CanvasCY) / 4), QColor(0, 0, 255));
    EXPECT_EQ(Pixel(image, int(CanvasCX) / 4, 3 * int(CanvasCY) / 4), black);

    vyn_set_output_source(0, nullptr);
}

TEST_F(MultiviewTest, ClickingACellSwitchesToItsScene)
{
    SwitchRecordingBasic *recording = ScenesAAndBWithACurrent();

    for (bool mouseSwitch : {false, true}) {
        SCOPED_TRACE(mouseSwitch);
        config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "MultiviewMouseSwitch", mouseSwitch);
        main->ClearProjectors();
        VYNProjector *projector = OpenMultiview(0, QSize(480, 270));

        // B's cell, A's cell (already current) and the preview cell.
        QTest::mouseClick(projector, Qt::LeftButton, {}, QPoint(130, 140));
        QTest::mouseClick(projector, Qt::LeftButton, {}, QPoint(10, 140));
        QTest::mouseClick(projector, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_EQ(recording->switched, mouseSwitch ? std::vector<std::string>{"B"} : std::vector<std::string>{});
        recording->switched.clear();
    }
}

#include "multiview_test.moc"
