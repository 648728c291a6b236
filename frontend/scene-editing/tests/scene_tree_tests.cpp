// The scene list widget on its own: list and grid layout, the live feedback
// while an item is dragged over the grid, the drop at the hovered cell and
// the selection that never becomes empty.

#include <gtest/gtest.h>

#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMimeData>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <memory>

#include <util/config-file.h>

#include "scene-editing/scene_tree.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Drag events reach a widget only through a drag the platform runs; the test
// hands them to the list's handlers itself.
class DraggedSceneTree : public SceneTree
{
public:
    using SceneTree::dragLeaveEvent;
    using SceneTree::dragMoveEvent;
    using SceneTree::dropEvent;
    using SceneTree::SceneTree;
};

class SceneTreeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!App()->GetTextLookup())
            App()->AppInit();

        frame = std::make_unique<QFrame>();
        auto *layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(0, 0, 0, 0);
        tree = new DraggedSceneTree(frame.get());
        tree->setFrameShape(QFrame::NoFrame);
        tree->setSpacing(0);
        layout->addWidget(tree);
        for (int i = 0; i < 6; i++)
            tree->addItem(QString("Scene %1").arg(i));
        tree->setCurrentRow(0);
    }

    void TearDown() override { config_remove_value(App()->GlobalConfigFile(), "BasicWindow", "gridMode"); }

    // A grid whose cells share `available` pixels: the width of the contents
    // less one, with no scroll bar shown.
    void ShowGrid(int available)
    {
        frame->resize(available + 1, 400);
        frame->show();
        tree->SetGridMode(true);
        QCoreApplication::processEvents();
        int border = available - (tree->contentsRect().right() - tree->contentsRect().left());
        frame->resize(available + 1 + border, 400);
        QCoreApplication::processEvents();
        ASSERT_EQ(tree->contentsRect().right() - tree->contentsRect().left(), available);
    }

    QPoint CellOrigin(int cell) const
    {
        QSize grid = tree->gridSize();
        return QPoint(cell % 3 * grid.width(), cell / 3 * grid.height());
    }

    QPoint PositionOf(int row) const { return tree->visualItemRect(tree->item(row)).topLeft(); }

    QPoint CellCentre(int cell) const
    {
        QSize grid = tree->gridSize();
        return CellOrigin(cell) + QPoint(grid.width() / 2, grid.height() / 2);
    }

    void DragOver(int cell)
    {
        QDragMoveEvent move(CellCentre(cell), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        tree->dragMoveEvent(&move);
    }

    void Leave()
    {
        QDragLeaveEvent leave;
        tree->dragLeaveEvent(&leave);
    }

    void Drop(int cell)
    {
        QDropEvent drop(QPointF(CellCentre(cell)), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        tree->dropEvent(&drop);
    }

    QStringList Order() const
    {
        QStringList names;
        for (int i = 0; i < tree->count(); i++)
            names << tree->item(i)->text();
        return names;
    }

    std::unique_ptr<QFrame> frame;
    DraggedSceneTree *tree = nullptr;
    QMimeData mime;
};

} // namespace

TEST_F(SceneTreeTest, GridCellsStretchToTheAvailableWidth)
{
    ShowGrid(400);
    EXPECT_EQ(tree->gridSize(), QSize(133, 24));
    EXPECT_EQ(tree->item(0)->sizeHint(), QSize(133, 24));
    EXPECT_TRUE(frame->property("gridMode").toBool());
    EXPECT_TRUE(config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "gridMode"));

    tree->SetGridMode(false);
    EXPECT_FALSE(tree->gridSize().isValid());
    EXPECT_FALSE(tree->item(0)->data(Qt::SizeHintRole).isValid());
    EXPECT_TRUE(tree->styleSheet().isEmpty());
    EXPECT_FALSE(config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "gridMode"));
}

TEST_F(SceneTreeTest, CellSizesOfZeroOrLessFromAStyleSheetKeepTheDefaults)
{
    struct {
        int width, height;
        QSize expected;
    } cases[] = {{0, 0, {150, 24}}, {-5, -1, {150, 24}}, {100, 30, {100, 30}}};

    for (const auto &c : cases) {
        tree->SetGridItemWidth(c.width);
        tree->SetGridItemHeight(c.height);
        EXPECT_EQ(QSize(tree->GetGridItemWidth(), tree->GetGridItemHeight()), c.expected) << c.width;
    }

    // The properties are what a theme sets; a grid laid out with them divides
    // by neither.
    tree->setProperty("gridItemWidth", 0);
    tree->setProperty("gridItemHeight", -3);
    ShowGrid(400);
    EXPECT_EQ(tree->gridSize(), QSize(133, 24));
}

TEST_F(SceneTreeTest, DraggingOverTheGridOpensAGapAtTheHoveredCell)
{
    ShowGrid(400);
    for (int row = 0; row < tree->count(); row++)
        ASSERT_EQ(PositionOf(row), CellOrigin(row)) << row;

    // From the first cell to the fourth: the second to fourth items move one
    // cell back and the fourth cell stays free.
    DragOver(3);
    EXPECT_EQ(PositionOf(0), CellOrigin(0)); // the dragged item stays
    EXPECT_EQ(PositionOf(1), CellOrigin(0));
    EXPECT_EQ(PositionOf(2), CellOrigin(1));
    EXPECT_EQ(PositionOf(3), CellOrigin(2));
    EXPECT_EQ(PositionOf(4), CellOrigin(4));
    EXPECT_EQ(PositionOf(5), CellOrigin(5));

    Leave();
    for (int row = 1; row < tree->count(); row++)
        EXPECT_EQ(PositionOf(row), CellOrigin(row)) << row;

    // From the fourth cell to the second: the second and third items move one
    // cell on and the second cell stays free.
    tree->setCurrentRow(3);
    DragOver(1);
    EXPECT_EQ(PositionOf(0), CellOrigin(0));
    EXPECT_EQ(PositionOf(1), CellOrigin(2));
    EXPECT_EQ(PositionOf(2), CellOrigin(3));
    EXPECT_EQ(PositionOf(4), CellOrigin(4));
}

TEST_F(SceneTreeTest, DropPutsTheDraggedItemIntoTheHoveredCellAndReportsTheNewOrder)
{
    ShowGrid(400);
    QSignalSpy reordered(tree, &SceneTree::scenesReordered);

    DragOver(3);
    Drop(3);
    EXPECT_EQ(Order(), (QStringList{"Scene 1", "Scene 2", "Scene 3", "Scene 0", "Scene 4", "Scene 5"}));
    EXPECT_EQ(tree->currentItem()->text(), "Scene 0");
    for (int row = 0; row < tree->count(); row++)
        EXPECT_EQ(PositionOf(row), CellOrigin(row)) << row;

    // The notice comes once the drop is over, not during it.
    EXPECT_EQ(reordered.count(), 0);
    ASSERT_TRUE(reordered.wait(5000));
    EXPECT_EQ(reordered.count(), 1);

    // A drop past the last cell puts the item last.
    tree->setCurrentRow(0);
    Drop(8);
    EXPECT_EQ(Order().last(), "Scene 1");
}

TEST_F(SceneTreeTest, AHiddenGridHasNoColumnsAndDividesByNothing)
{
    tree->resize(1, 1);
    tree->SetGridMode(true);
    EXPECT_FALSE(tree->gridSize().isValid());

    DragOver(3);
    Leave();
    Drop(3);
    EXPECT_EQ(tree->count(), 6);
}

TEST_F(SceneTreeTest, TheSelectionNeverBecomesEmptyUnlessTheListIsBeingCleared)
{
    tree->setCurrentRow(2);
    tree->item(2)->setSelected(false);
    EXPECT_TRUE(tree->item(2)->isSelected());

    tree->setProperty("clearing", true);
    tree->item(2)->setSelected(false);
    EXPECT_TRUE(tree->selectedItems().isEmpty());
}
