/*
 * Implements the scene list's list and grid layouts and grid-aware drag reordering. SetGridMode
 * saves the choice and switches the view mode. Mode changes, row insertions and drops all re-run
 * resizeEvent, which in grid mode splits the usable width into equal cells no wider than maxWidth
 * and sizes every item to one cell. During a drag, RepositionGrid lays the unselected items around
 * a gap at HoverCell; the drop moves the item there and emits scenesReordered from a short timer.
 * SceneRenameDelegate selects the editor's text when it opens and undoes typing on Escape.
 */
#include "scene-editing/scene_tree.hpp"

#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <util/config-file.h>

#include "shell/vyn_app.hpp"

SceneTree::SceneTree(QWidget *parent) : QListWidget(parent)
{
    installEventFilter(this);
    // Items can be dragged only within this list.
    setDragDropMode(InternalMove);
    setMovement(QListView::Snap);
}

void SceneTree::SetGridMode(bool grid)
{
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "gridMode", grid);
    // The mode is mirrored on the parent as a dynamic property, which style sheets can match.
    if (parentWidget())
        parentWidget()->setProperty("gridMode", grid);
    gridMode = grid;

    if (gridMode) {
        setResizeMode(QListView::Adjust);
        setViewMode(QListView::IconMode);
        setUniformItemSizes(true);
        setStyleSheet("*{padding: 0; margin: 0;}");
    } else {
        setViewMode(QListView::ListMode);
        // Fixed resize mode stops list mode from re-laying out items on every resize.
        setResizeMode(QListView::Fixed);
        setStyleSheet("");
    }

    // Sizes the cells for the new mode without waiting for a real resize.
    RelayoutWithCurrentSize();
}

bool SceneTree::eventFilter(QObject *obj, QEvent *event)
{
    return QObject::eventFilter(obj, event);
}

void SceneTree::RelayoutWithCurrentSize()
{
    // A synthetic event whose old and new sizes are equal, used only to rerun the cell sizing.
    QResizeEvent event(size(), size());
    SceneTree::resizeEvent(&event);
}

int SceneTree::AvailableGridWidth()
{
    int scrollWidth = 0;
    // If the last item's bottom fits, the bar is turned off and costs no width; otherwise it is
    // forced on and its width is subtracted. An empty list takes the second branch. Either way,
    // this query changes the scroll-bar policy as a side effect.
    if (count() > 0 && visualItemRect(item(count() - 1)).bottom() + 1 < height()) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scrollWidth = -verticalScrollBar()->sizeHint().width();
    }
    return contentsRect().right() - contentsRect().left() + scrollWidth;
}

int SceneTree::GridColumns(int availableWidth, int itemWidth)
{
    if (availableWidth <= 0 || itemWidth <= 0)
        return 0;
    // Rounding up keeps cells no wider than itemWidth. For example, 299 px at 150 gives 2 columns
    // of 149 px, and 301 gives 3 columns of 100.
    return (int)std::ceil((float)availableWidth / (float)itemWidth);
}

void SceneTree::resizeEvent(QResizeEvent *event)
{
    if (gridMode) {
        int width = AvailableGridWidth();
        int columns = GridColumns(width, maxWidth);
        // Without room for a column (a hidden list) there is no grid: the
        // list view itself divides by a grid's width.
        QSize cell = columns > 0 ? QSize(width / columns, itemHeight) : QSize();
        setGridSize(cell);
        // Every item gets the cell size as its size hint, matching the uniform-size setting.
        for (int i = 0; i < count(); i++)
            item(i)->setSizeHint(cell);
    } else {
        // Clears the grid and every item's size hint so list mode measures items itself.
        setGridSize(QSize());
        for (int i = 0; i < count(); i++)
            item(i)->setData(Qt::SizeHintRole, QVariant());
    }

    QListWidget::resizeEvent(event);
}

int SceneTree::FirstSelectedRow() const
{
    QModelIndexList selected = selectedIndexes();
    // Returns -1 when nothing is selected, which turns off the gap in RepositionGrid and the grid
    // move in dropEvent.
    return selected.isEmpty() ? -1 : selected.front().row();
}

int SceneTree::HoverCell(const QPointF &pos)
{
    // An empty list, or a view too narrow for one column, maps every point to cell 0.
    if (count() == 0)
        return 0;

    int width = AvailableGridWidth();
    int columns = GridColumns(width, maxWidth);
    if (columns == 0)
        return 0;

    QPoint point = pos.toPoint();
    // The first item's top goes negative as the view scrolls, so its absolute value is added to y.
    // For example, with 30 px scrolled, y 20 and a height of 24, the point falls on grid row 2.
    int scrolled = std::abs(visualItemRect(item(0)).top());
    int line = (scrolled + point.y()) / itemHeight;
    // The column is the point's fraction of the width times the column count. For example, x 200
    // of width 299 with 2 columns gives column 1.
    int column = (int)((float)point.x() / (float)width * (float)columns);
    // Cells are counted row by row. A point below the last item gives a cell past count()-1, which
    // dropEvent clamps.
    return columns * line + column;
}

void SceneTree::PlaceInCell(QListWidgetItem *item, int cell, int columns)
{
    QSize grid = gridSize();
    // For example, cell 5 with 2 columns of 149×24 lands at (149, 48).
    QPoint position(cell % columns * grid.width(), cell / columns * grid.height());
    setPositionForIndex(position, indexFromItem(item));
}

void SceneTree::RepositionGrid(QDragMoveEvent *event)
{
    int columns = GridColumns(AvailableGridWidth(), maxWidth);
    if (columns == 0)
        return;

    int dragged = FirstSelectedRow();
    int hover = event ? HoverCell(event->position()) : 0;

    for (int row = 0; row < count(); row++) {
        QListWidgetItem *entry = item(row);
        // Selected items keep their position; only the others move around the gap.
        if (entry->isSelected())
            continue;

        // Taking out the dragged row shifts later rows back by one, and opening the gap shifts
        // cells at or after the hovered one forward. For example, dragging row 1 over cell 3 puts
        // rows 0, 2 and 3 in cells 0, 1 and 2 and row 4 in cell 4, leaving cell 3 empty.
        int cell = row;
        if (event && dragged >= 0) {
            if (row > dragged)
                cell--;
            if (cell >= hover)
                cell++;
        }
        PlaceInCell(entry, cell, columns);
    }
}

void SceneTree::dragMoveEvent(QDragMoveEvent *event)
{
    if (gridMode)
        RepositionGrid(event);
    // The base handler runs after the repositioning and still decides whether the drag is
    // accepted.
    QListWidget::dragMoveEvent(event);
}

void SceneTree::dragLeaveEvent(QDragLeaveEvent *event)
{
    // With no event, every item returns to its own cell and the gap closes.
    if (gridMode)
        RepositionGrid();
    QListWidget::dragLeaveEvent(event);
}

void SceneTree::dropEvent(QDropEvent *event)
{
    // Drags from other applications never get this far: the internal-move
    // mode refuses them when they enter.
    if (event->source() && event->source() != this) {
        // A drag from another widget of this application gets only the default drop handling.
        QListWidget::dropEvent(event);
        return;
    }

    int dragged = FirstSelectedRow();
    if (gridMode && dragged >= 0) {
        // The target is clamped to the last row, so a drop past the end of the grid moves the item
        // to the end.
        int target = std::min(HoverCell(event->position()), count() - 1);
        QListWidgetItem *moved = takeItem(dragged);
        insertItem(target, moved);
        setCurrentItem(moved);
        RelayoutWithCurrentSize();
    }

    QListWidget::dropEvent(event);
    // The layout is redone after the default handling so the cells follow the final order.
    RelayoutWithCurrentSize();
    // The signal fires after 100 ms from the event loop. Because this is the context object, it is
    // dropped if the tree is destroyed first.
    QTimer::singleShot(100, this, [this]() { emit scenesReordered(); });
}

void SceneTree::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // New rows get grid cell sizes before the base class handles them.
    RelayoutWithCurrentSize();
    QListWidget::rowsInserted(parent, start, end);
}

void SceneTree::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // A change that only deselects re-selects the first row it deselected, so the selection stays
    // non-empty. Setting a true "clearing" property lets a deliberate clear through.
    if (selected.count() == 0 && deselected.count() > 0 && !property("clearing").toBool())
        setCurrentRow(deselected.indexes().front().row());
    QListWidget::selectionChanged(selected, deselected);
}

SceneRenameDelegate::SceneRenameDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void SceneRenameDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    QStyledItemDelegate::setEditorData(editor, index);
    // Selecting after the base class fills in the name means typing replaces the old name.
    if (auto *lineEdit = qobject_cast<QLineEdit *>(editor))
        lineEdit->selectAll();
}

bool SceneRenameDelegate::eventFilter(QObject *editor, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *lineEdit = qobject_cast<QLineEdit *>(editor);
        // Escape undoes the typing in the line edit, and the base filter still receives the key
        // afterwards.
        if (key->key() == Qt::Key_Escape && lineEdit)
            lineEdit->undo();
    }
    return QStyledItemDelegate::eventFilter(editor, event);
}
