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

    void SetGridItemWidth(int width) { maxWidth = width; }
    void SetGridItemHeight(int height) { itemHeight = height; }
    int GetGridItemWidth() const { return maxWidth; }
    int GetGridItemHeight() const { return itemHeight; }

signals:
    void scenesReordered();

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    void RelayoutWithCurrentSize();
    // Width left for the cells once the vertical scroll bar is accounted for.
    int AvailableGridWidth();

    bool gridMode = false;
    int maxWidth = 150;
    int itemHeight = 24;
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
