#include "scene-editing/scene_tree.hpp"

#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

#include <util/config-file.h>

#include "shell/vyn_app.hpp"

SceneTree::SceneTree(QWidget *parent) : QListWidget(parent)
{
    installEventFilter(this);
    setDragDropMode(InternalMove);
    setMovement(QListView::Snap);
}

void SceneTree::SetGridMode(bool grid)
{
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "gridMode", grid);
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
        setResizeMode(QListView::Fixed);
        setStyleSheet("");
    }

    RelayoutWithCurrentSize();
}

bool SceneTree::eventFilter(QObject *obj, QEvent *event)
{
    return QObject::eventFilter(obj, event);
}

void SceneTree::RelayoutWithCurrentSize()
{
    QResizeEvent event(size(), size());
    SceneTree::resizeEvent(&event);
}

int SceneTree::AvailableGridWidth()
{
    int scrollWidth = 0;
    if (count() > 0 && visualItemRect(item(count() - 1)).bottom() + 1 < height()) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scrollWidth = -verticalScrollBar()->sizeHint().width();
    }
    return contentsRect().right() - contentsRect().left() + scrollWidth;
}

void SceneTree::resizeEvent(QResizeEvent *event)
{
    if (gridMode) {
        int width = AvailableGridWidth();
        int columns = width > 0 ? (int)std::ceil((float)width / (float)maxWidth) : 0;
        int cellWidth = columns > 0 ? width / columns : 0;
        QSize cell(cellWidth, itemHeight);
        setGridSize(cell);
        for (int i = 0; i < count(); i++)
            item(i)->setSizeHint(cell);
    } else {
        setGridSize(QSize());
        for (int i = 0; i < count(); i++)
            item(i)->setData(Qt::SizeHintRole, QVariant());
    }

    QListWidget::resizeEvent(event);
}

void SceneTree::dropEvent(QDropEvent *event)
{
    if (event->source() != this) {
        QListWidget::dropEvent(event);
        return;
    }

    QListWidget::dropEvent(event);
    RelayoutWithCurrentSize();
    QTimer::singleShot(100, this, [this]() { emit scenesReordered(); });
}

void SceneTree::rowsInserted(const QModelIndex &parent, int start, int end)
{
    RelayoutWithCurrentSize();
    QListWidget::rowsInserted(parent, start, end);
}

void SceneTree::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (selected.count() == 0 && deselected.count() > 0 && !property("clearing").toBool())
        setCurrentRow(deselected.indexes().front().row());
    QListWidget::selectionChanged(selected, deselected);
}

SceneRenameDelegate::SceneRenameDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void SceneRenameDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    QStyledItemDelegate::setEditorData(editor, index);
    if (auto *lineEdit = qobject_cast<QLineEdit *>(editor))
        lineEdit->selectAll();
}

bool SceneRenameDelegate::eventFilter(QObject *editor, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *lineEdit = qobject_cast<QLineEdit *>(editor);
        if (key->key() == Qt::Key_Escape && lineEdit)
            lineEdit->undo();
    }
    return QStyledItemDelegate::eventFilter(editor, event);
}
