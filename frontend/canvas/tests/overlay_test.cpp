// The preview drawn for real through the OpenGL module on an X server: the
// program's picture placed on the canvas, the selection outline, handles and
// rotation knob over a selected item, the hover outline, the rubber band,
// the safe areas and the overflow pattern, read back from the window.

#include "preview_fixture.hpp"
#include "x_server_run.hpp"

#include <graphics/math-defs.h>
#include <graphics/matrix4.h>

#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include "frame_wait.hpp"

namespace
{

class PreviewDrawingChild : public PreviewTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "runs on the X server, started by PreviewDrawing.OnX11";
        baseCX = 320;
        baseCY = 180;
        outputCX = 320;
        outputCY = 180;
        PreviewTest::SetUp();

        window->resize(900, 700);
        window->move(600, 300);
        window->InitPrimitives();
        window->ConnectPreviewDisplay();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Preview()->GetDisplay() != nullptr; }, 10000));
        PixelRatio() = float(window->devicePixelRatioF());
        vyn_set_output_source(0, vyn_scene_get_source(scene));
    }

    void TearDown() override
    {
        if (QGuiApplication::platformName() != "xcb")
            return;
        vyn_set_output_source(0, nullptr);
        PreviewTest::TearDown();
    }

    QImage Grab()
    {
        EXPECT_TRUE(vyn_video_pump_frames(2, vyn_test::kFrameWaitMs));
        return Preview()->screen()->grabWindow(Preview()->winId()).toImage();
    }

    // Display pixel of a canvas point.
    QPoint ToDisplay(float x, float y)
    {
        return QPoint(int(OffsetX() + x * CanvasScale()), int(OffsetY() + y * CanvasScale()));
    }

    // Waits until the picture shows what `check` looks for.
    bool WaitFor(const std::function<bool(const QImage &)> &check)
    {
        return QTest::qWaitFor([&] { return check(Grab()); }, 10000);
    }

    static bool Near(QColor a, QColor b, int tolerance = 8)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }

    // Whether any pixel within `radius` of the point has the colour.
    static bool AnyNear(const QImage &image, QPoint at, QColor color, int radius = 1)
    {
        for (int dy = -radius; dy <= radius; dy++)
            for (int dx = -radius; dx <= radius; dx++) {
                QPoint p = at + QPoint(dx, dy);
                if (image.rect().contains(p) && Near(image.pixelColor(p), color))
                    return true;
            }
        return false;
    }

    static std::string Name(const QImage &image, QPoint at)
    {
        return image.rect().contains(at) ? image.pixelColor(at).name().toStdString() : "outside";
    }

    const QColor blue{0, 0, 255};
    const QColor red{255, 0, 0};
    const QColor black{0, 0, 0};
    const QColor grey{76, 76, 76};
};

} // namespace

TEST_F(PreviewDrawingChild, DISABLED_DrawsTheCanvasTheSelectionAndTheGuides)
{
    // A blue item at (100, 50), 100 x 80 canvas pixels, selected.
    vyn_sceneitem_t *item = AddRect("Blue", 100, 50, 100, 80, 0xff0000ff);
    vyn_sceneitem_select(item, true);

    QImage image;
    ASSERT_TRUE(WaitFor([&](const QImage &grabbed) {
        image = grabbed;
        return Near(grabbed.pixelColor(ToDisplay(150, 90)), blue);
    })) << Name(image, ToDisplay(150, 90));
    ASSERT_GT(CanvasScale(), 1.0f);

    // Where the program shows nothing the canvas shows what is beneath.
    const QColor empty = image.pixelColor(ToDisplay(30, 160));
    EXPECT_FALSE(Near(empty, blue)) << empty.name().toStdString();
    EXPECT_FALSE(Near(empty, red)) << empty.name().toStdString();

    // The selection frame runs 2 pixels deep inside the item's box.
    QPoint left = ToDisplay(100, 90) + QPoint(1, 0);
    EXPECT_TRUE(Near(image.pixelColor(left), red)) << Name(image, left);
    QPoint inside = ToDisplay(100, 90) + QPoint(6, 0);
    EXPECT_TRUE(Near(image.pixelColor(inside), blue)) << Name(image, inside);

    // Handles: 8-pixel squares centred on the corners, reaching outside.
    QPoint corner = ToDisplay(100, 50) + QPoint(-3, -3);
    EXPECT_TRUE(Near(image.pixelColor(corner), red)) << Name(image, corner);
    QPoint sideHandle = ToDisplay(200, 90) + QPoint(3, 0);
    EXPECT_TRUE(Near(image.pixelColor(sideHandle), red)) << Name(image, sideHandle);
    // Between the handles the outside stays black.
    QPoint between = ToDisplay(125, 50) + QPoint(0, -3);
    EXPECT_TRUE(Near(image.pixelColor(between), empty)) << Name(image, between);

    // The rotation knob's disc, about 32 pixels above the top centre.
    QPoint knob = ToDisplay(150, 50) + QPoint(0, -32);
    EXPECT_TRUE(AnyNear(image, knob, red)) << Name(image, knob);

    // The spacing helper from the canvas's left edge to the item, drawn
    // 2 pixels thick above the item's middle line; gone once two items are
    // selected.
    SetShowSpacingHelpers(true);
    QPoint spacing = ToDisplay(50, 90) + QPoint(0, -1);
    ASSERT_TRUE(WaitFor([&](const QImage &grabbed) {
        image = grabbed;
        return Near(grabbed.pixelColor(spacing), red);
    })) << Name(image, spacing);
    vyn_sceneitem_t *second = AddRect("Second", 250, 140, 20, 20, 0xff0000ff);
    vyn_sceneitem_select(second, true);
    ASSERT_TRUE(WaitFor([&](const QImage &grabbed) {
        image = grabbed;
        return Near(grabbed.pixelColor(spacing), empty);
    })) << Name(image, spacing);
    vyn_sceneitem_remove(second);

    // Deselected and hovered: a frame in the hover colour, no handles.
    vyn_sceneitem_select(item, false);
    Preview()->SetHoveredItem(item);
    const QColor hover(0, 127, 255);
    ASSERT_TRUE(WaitFor([&](const QImage &grabbed) {
        image = grabbed;
        return Near(grabbed.pixelColor(left), hover);
    })) << Name(image, left);
    EXPECT_TRUE(Near(image.pixelColor(corner), empty)) << Name(image, corner);
    Preview()->ClearHoveredItems();

    // A rubber band: white border over a translucent grey fill.
    SetRubberBand(Vec(20, 20), Vec(60, 60));
    QPoint bandBorder = ToDisplay(40, 20) + QPoint(0, 1);
    ASSERT_TRUE(WaitFor([&](const QImage &grabbed) {
        image = grabbed;
        return Near(grabbed.pixelColor(bandBorder), Qt::white);
    })) << Name(image, bandBorder);
    QColor fill = image.pixelColor(ToDisplay(40, 40));
    EXPECT_GT(fill.red(), 40) << fill.name().toStdString();
    EXPECT_LT(fill.red(), 220) << fill.name().toStdString();
    SetRubberBand(Vec(0, 0), Vec(0, 0));

    // Safe areas: light grey lines at 3.5 % and 5 % of the canvas.
    SetShowSafeAreas(true);
    const QColor guide(0xd0, 0xd0, 0xd0);
    QPoint actionSafe = ToDisplay(320 * 0.035f, 90);
    QPoint graphicsSafe = ToDisplay(320 * 0.05f, 90);
    ASSERT_TRUE(WaitFor([&](const QImage &grabbed) {
        image = grabbed;
        return AnyNear(grabbed, actionSafe, guide);
    })) << Name(image, actionSafe);
    EXPECT_TRUE(AnyNear(image, graphicsSafe, guide)) << Name(image, graphicsSafe);
    SetShowSafeAreas(false);

    // A locked preview draws no overlays at all.
    vyn_sceneitem_select(item, true);
    Preview()->SetLocked(true);
    ASSERT_TRUE(WaitFor([&](const QImage &grabbed) {
        image = grabbed;
        return Near(grabbed.pixelColor(corner), empty);
    })) << Name(image, corner);
    EXPECT_FALSE(Near(image.pixelColor(left), red)) << Name(image, left);
    EXPECT_FALSE(AnyNear(image, knob, red)) << Name(image, knob);

    // In studio mode the edited scene is drawn itself, over a black canvas.
    SetStudioMode(true);
    // The canvas turns black and the scene is drawn on it in one frame, but
    // a frame may show the black canvas before the scene's item is drawn.
    ASSERT_TRUE(WaitFor([&](const QImage &grabbed) {
        image = grabbed;
        return Near(grabbed.pixelColor(ToDisplay(30, 160)), black) &&
               Near(grabbed.pixelColor(ToDisplay(150, 90)), blue);
    })) << Name(image, ToDisplay(30, 160))
        << Name(image, ToDisplay(150, 90));
    SetStudioMode(false);
}

TEST_F(PreviewDrawingChild, DISABLED_OverflowShowsWhereAnItemLeavesTheCanvas)
{
    // At 100 % the canvas sits in the middle with room around it.
    Preview()->SetFixedScaling(true);
    Preview()->SetScalingLevel(0);
    emit Preview()->DisplayResized();

    // Half of the item hangs off the canvas's left edge.
    vyn_sceneitem_t *item = AddRect("Blue", -60, 60, 120, 60, 0xff0000ff);
    vyn_sceneitem_select(item, true);

    // Outside the canvas, inside the item's box: the pattern over the
    // background in some pixels, never in a plain background strip.
    auto patterned = [&](const QImage &grabbed) {
        int differing = 0;
        for (int x = 1; x < OffsetX() - 2; x++) {
            QPoint p(x, ToDisplay(0, 75).y());
            // Lighter than the background in every channel: the pattern, not
            // the red outline.
            if (grabbed.rect().contains(p) && grabbed.pixelColor(p).green() > grey.green() + 10)
                differing++;
        }
        return differing;
    };
    ASSERT_GT(OffsetX(), 20);
    QImage image;
    EXPECT_TRUE(WaitFor([&](const QImage &grabbed) {
        image = grabbed;
        return patterned(grabbed) > 0;
    }));
    // Above the item the background is untouched.
    QPoint above(OffsetX() / 2, ToDisplay(0, 20).y());
    EXPECT_TRUE(Near(image.pixelColor(above), grey)) << Name(image, above);

    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "OverflowHidden", true);
    EXPECT_TRUE(WaitFor([&](const QImage &grabbed) { return patterned(grabbed) == 0; }));
}

// A collection whose groups nest 2,000 deep, each inside the last, with a
// blue item at the bottom: loaded from its saved sources, it is drawn with
// the item's selection frame and handles, and the preview's hit tests find
// the item, frame after frame.
TEST_F(PreviewDrawingChild, DISABLED_GroupsNestedThousandsDeepAreDrawnSelectedAndHitTested)
{
    constexpr int depth = 2000;
    auto groupName = [](int level) { return "Group " + std::to_string(level); };

    // The tree is built and saved under other names, which the collection
    // then gives back to the sources it loads.
    std::string json;
    {
        VYNSceneAutoRelease nested = vyn_scene_create("Saved Nested");
        vyn_scene_t *inner = nested;
        std::vector<std::string> names{"Saved Nested"};
        for (int level = 0; level < depth; level++) {
            names.push_back("Saved " + groupName(level));
            VYNSourceAutoRelease group = vyn_source_create("group", names.back().c_str(), nullptr, nullptr);
            ASSERT_NE(vyn_scene_add(inner, group), nullptr) << level;
            inner = vyn_group_from_source(group);
        }
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_int(settings, "width", 100);
        vyn_data_set_int(settings, "height", 80);
        vyn_data_set_int(settings, "color", 0xff0000ff);
        names.push_back("Saved Bottom");
        VYNSourceAutoRelease rect = vyn_source_create("canvas_test_rect", names.back().c_str(), settings, nullptr);
        vyn_sceneitem_t *bottom = vyn_scene_add(inner, rect);
        vec2 pos = Vec(100.0f, 50.0f);
        vyn_sceneitem_set_pos(bottom, &pos);

        VYNDataArrayAutoRelease records = vyn_data_array_create();
        for (const std::string &name : names) {
            VYNSourceAutoRelease source = vyn_get_source_by_name(name.c_str());
            ASSERT_TRUE(source) << name;
            VYNDataAutoRelease record = vyn_save_source(source);
            vyn_data_array_push_back(records, record);
        }
        VYNDataAutoRelease collection = vyn_data_create();
        vyn_data_set_array(collection, "sources", records);
        json = vyn_data_get_json(collection);
    }
    std::string renamed;
    for (size_t from = 0, at; from < json.size(); from = at + 7) {
        at = std::min(json.find("\"Saved ", from), json.size());
        renamed.append(json, from, at - from);
        if (at < json.size())
            renamed += '"';
    }
    VYNDataAutoRelease collection = vyn_data_create_from_json(renamed.c_str());
    ASSERT_TRUE(collection);
    VYNDataArrayAutoRelease saved = vyn_data_get_array(collection, "sources");

    std::vector<VYNSource> loaded;
    vyn_load_sources(
        saved,
        [](void *param, vyn_source_t *source) { static_cast<std::vector<VYNSource> *>(param)->emplace_back(source); },
        &loaded);
    ASSERT_EQ(loaded.size(), size_t(depth) + 2);
    VYNSourceAutoRelease nestedSource = vyn_get_source_by_name("Nested");
    ASSERT_TRUE(vyn_scene_from_source(nestedSource));
    VYNScene loadedScene(vyn_scene_from_source(nestedSource));
    MakeCurrent(loadedScene);
    vyn_set_output_source(0, nestedSource);
    scene = loadedScene;

    VYNSceneItem bottom = VYNSceneItem(vyn_scene_find_source_recursive(scene, "Bottom"));
    ASSERT_TRUE(bottom);
    vyn_sceneitem_select(bottom, true);

    QImage image;
    QPoint left = ToDisplay(100, 90) + QPoint(1, 0);
    ASSERT_TRUE(WaitFor([&](const QImage &grabbed) {
        image = grabbed;
        return Near(grabbed.pixelColor(ToDisplay(150, 90)), blue) && Near(grabbed.pixelColor(left), red);
    })) << Name(image, ToDisplay(150, 90))
        << " " << Name(image, left);
    QPoint corner = ToDisplay(100, 50) + QPoint(-3, -3);
    EXPECT_TRUE(Near(image.pixelColor(corner), red)) << Name(image, corner);

    EXPECT_TRUE(Preview()->SelectedAtPos(Vec(150.0f, 90.0f)));
    EXPECT_FALSE(Preview()->SelectedAtPos(Vec(250.0f, 160.0f)));
    Preview()->GetStretchHandleData(Vec(200.0f * CanvasScale() / PixelRatio(), 130.0f * CanvasScale() / PixelRatio()),
                                    true);
    EXPECT_EQ(Preview()->DragItem(), bottom.Get());
    EXPECT_EQ(Preview()->DragHandle(), uint32_t(PreviewHandleFlags::BottomRight));

    // The frames drawn after the hit tests still show the selected item.
    image = Grab();
    EXPECT_TRUE(Near(image.pixelColor(left), red)) << Name(image, left);
}

// An item inside a group turned 60 degrees inside a group turned 30: its
// rotation knob points the way of all three turns (90 degrees, to the right
// of the item's top centre, whose edge now runs downwards), not the innermost
// group's alone, and the hit test finds the rotation handle where it is drawn.
TEST_F(PreviewDrawingChild, DISABLED_RotationKnobTurnsWithEveryGroupAnItemIsIn)
{
    VYNSourceAutoRelease outerSource = vyn_source_create("group", "Outer", nullptr, nullptr);
    vyn_sceneitem_t *outer = vyn_scene_add(scene, outerSource);
    ASSERT_TRUE(outer);
    VYNSourceAutoRelease innerSource = vyn_source_create("group", "Inner", nullptr, nullptr);
    vyn_sceneitem_t *inner = vyn_scene_add(vyn_group_from_source(outerSource), innerSource);
    ASSERT_TRUE(inner);
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_int(settings, "width", 60);
    vyn_data_set_int(settings, "height", 40);
    vyn_data_set_int(settings, "color", 0xff0000ff);
    VYNSourceAutoRelease rectSource = vyn_source_create("canvas_test_rect", "Turned", settings, nullptr);
    vyn_sceneitem_t *rect = vyn_scene_add(vyn_group_from_source(innerSource), rectSource);
    ASSERT_TRUE(rect);

    vec2 outerPos = Vec(200.0f, 30.0f);
    vyn_sceneitem_set_pos(outer, &outerPos);
    vyn_sceneitem_set_rot(outer, 30.0f);
    vyn_sceneitem_set_rot(inner, 60.0f);
    vyn_sceneitem_select(rect, true);

    // A point of the item's box on the canvas, through both groups.
    auto onCanvas = [&](float x, float y) {
        vec3 p;
        vec3_set(&p, x, y, 0.0f);
        matrix4 m;
        vyn_sceneitem_get_box_transform(rect, &m);
        vec3_transform(&p, &p, &m);
        for (vyn_sceneitem_t *group : {inner, outer}) {
            vyn_sceneitem_get_draw_transform(group, &m);
            vec3_transform(&p, &p, &m);
        }
        return p;
    };
    auto knobAt = [&](float degrees) {
        vec3 top = onCanvas(0.5f, 0.0f);
        QPoint centre = ToDisplay(top.x, top.y);
        float angle = RAD(degrees);
        return centre + QPoint(int(std::lround(32.0f * std::sin(angle))), int(std::lround(-32.0f * std::cos(angle))));
    };

    QImage image;
    ASSERT_TRUE(WaitFor([&](const QImage &grabbed) {
        image = grabbed;
        return AnyNear(grabbed, knobAt(90.0f), red, 2);
    })) << Name(image, knobAt(90.0f));
    // The frame keeps its width: a few pixels inside the top edge the item
    // shows, and where the innermost group's turn alone would put the knob
    // nothing is drawn.
    vec3 top = onCanvas(0.5f, 0.0f);
    QPoint insideTop = ToDisplay(top.x, top.y) + QPoint(-6, 0);
    EXPECT_TRUE(Near(image.pixelColor(insideTop), blue)) << Name(image, insideTop);
    EXPECT_FALSE(AnyNear(image, knobAt(60.0f), red, 2)) << Name(image, knobAt(60.0f));

    QPoint knob = knobAt(90.0f) - QPoint(OffsetX(), OffsetY());
    Preview()->GetStretchHandleData(Vec(float(knob.x()) / PixelRatio(), float(knob.y()) / PixelRatio()), true);
    EXPECT_EQ(Preview()->DragItem(), rect);
    EXPECT_EQ(Preview()->DragHandle(), uint32_t(PreviewHandleFlags::Rotate));
}

TEST(PreviewDrawing, OnX11)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (the test script runs the tests under Xvfb)";

    vyn_test::RunOnXServer("PreviewDrawingChild.DISABLED_*", 4);
}
