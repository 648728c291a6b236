#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

// The scene list of the scenes dock: a plain list or a grid of equal cells
// that stretch to the dock's width; its selection never becomes empty.
class SceneTree : public QListWidget
{
    Q_OBJECT
    Q_PROPERTY(int gridItemWidth READ GetGridItemWidth WRITE SetGridItemWidth DESIGNABLE true)
    Q_PROPERTY(int gridItemHeight READ GetGridItemHeight WRITE SetGridItemHeight DESIGNABLE true)

public:
    explicit SceneTree(QWidget *parent = nullptr);

    void SetGridMode(bool grid);
    bool GetGridMode() const { return gridMode; }

    // A style sheet may give any number; a size of 0 or less keeps the
    // default cell size.
    void SetGridItemWidth(int width) { maxWidth = width > 0 ? width : DefaultGridItemWidth; }
    void SetGridItemHeight(int height) { itemHeight = height > 0 ? height : DefaultGridItemHeight; }
    int GetGridItemWidth() const { return maxWidth; }
    int GetGridItemHeight() const { return itemHeight; }

signals:
    void scenesReordered();

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    static constexpr int DefaultGridItemWidth = 150;
    static constexpr int DefaultGridItemHeight = 24;

    void RelayoutWithCurrentSize();
    // Width left for the cells once the vertical scroll bar is accounted for.
    int AvailableGridWidth();
    static int GridColumns(int availableWidth, int itemWidth);
    // The grid cell under a point of the viewport.
    int HoverCell(const QPointF &pos);
    // Places the item at grid cell `cell`, counted row by row.
    void PlaceInCell(QListWidgetItem *item, int cell, int columns);
    // Without an event every unselected item goes back to its own cell; with
    // one the dragged item leaves a gap at the hovered cell.
    void RepositionGrid(QDragMoveEvent *event = nullptr);
    int FirstSelectedRow() const;

    bool gridMode = false;
    int maxWidth = DefaultGridItemWidth;
    int itemHeight = DefaultGridItemHeight;
};

// In-place rename editor of the scene list: the text starts selected, and
// Escape restores the text from before the typing.
class SceneRenameDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit SceneRenameDelegate(QObject *parent);
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *editor, QEvent *event) override;
};
