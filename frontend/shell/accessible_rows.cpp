/*
 * Presents an item view that opted in to screen readers as a list of its row widgets.
 * ExposeRowWidgets marks a view with a dynamic property, and RowWidgetsAccessible, asked by the
 * accessibility factory, returns a list interface for a marked view or a list-item interface for a
 * widget set on one of its rows. Both interfaces work the rows out again from the model on each
 * call, through RowWidgets and ListOfRow. Nothing is cached between calls, so rows added, removed
 * or moved show up at once.
 */
#include "shell/accessible_rows.hpp"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QItemSelectionModel>
#include <QList>
#include <QString>
#include <QWidget>

namespace
{

// A dynamic property: a view on which it was never set reads an invalid QVariant, which toBool
// turns into false.
constexpr const char *RowWidgetsProperty = "accessibleRowWidgets";

bool ExposesRows(const QObject *object)
{
    return object && object->property(RowWidgetsProperty).toBool();
}

// Row widgets sit on column 0 under the view's root. Without a model the result is an invalid
// index.
QModelIndex RowIndex(const QAbstractItemView *view, int row)
{
    return view->model() ? view->model()->index(row, 0, view->rootIndex()) : QModelIndex();
}

// The row widgets of a list, in row order.
QList<QWidget *> RowWidgets(const QAbstractItemView *view)
{
    // Rows without a widget are skipped, so child positions count only rows that have one: with
    // widgets on rows 0 and 2, the row-2 widget is child 1.
    QList<QWidget *> rows;
    int count = view->model() ? view->model()->rowCount(view->rootIndex()) : 0;
    for (int row = 0; row < count; row++) {
        if (QWidget *widget = view->indexWidget(RowIndex(view, row)))
            rows << widget;
    }
    return rows;
}

// The list that shows the widget on one of its rows, and that row; null when
// the widget is no row of a list that opted in.
QAbstractItemView *ListOfRow(const QWidget *widget, int *row)
{
    // Index widgets are children of the view's viewport, so the view is the viewport's parent. The
    // viewport() check keeps out a widget whose grandparent is a view but which sits elsewhere in
    // it.
    QWidget *viewport = widget->parentWidget();
    auto *view = viewport ? qobject_cast<QAbstractItemView *>(viewport->parentWidget()) : nullptr;
    if (!view || view->viewport() != viewport || !ExposesRows(view) || !view->model())
        return nullptr;

    // The row under the widget first; every row when the list has not placed
    // it yet.
    QModelIndex under = view->indexAt(widget->geometry().center());
    // The row at the widget's centre is accepted only if that row's index widget is this widget,
    // so a widget the geometry places over another row falls through to the scan.
    if (under.isValid() && view->indexWidget(RowIndex(view, under.row())) == widget) {
        if (row)
            *row = under.row();
        return view;
    }
    // A linear scan over all rows, needed before the view has laid the widget out.
    int count = view->model()->rowCount(view->rootIndex());
    for (int candidate = 0; candidate < count; candidate++) {
        if (view->indexWidget(RowIndex(view, candidate)) == widget) {
            if (row)
                *row = candidate;
            return view;
        }
    }
    return nullptr;
}

class RowWidgetsListAccessible : public QAccessibleWidget
{
public:
    // Role List, so a screen reader reads the children below as list items.
    explicit RowWidgetsListAccessible(QAbstractItemView *view) : QAccessibleWidget(view, QAccessible::List) {}

    // Rebuilds the row list on each call, so the cost grows with the number of rows.
    int childCount() const override { return int(RowWidgets(View()).size()); }

    QAccessibleInterface *child(int index) const override
    {
        QList<QWidget *> rows = RowWidgets(View());
        // An index outside the current rows yields null, not an interface.
        return index >= 0 && index < rows.size() ? QAccessible::queryAccessibleInterface(rows[index]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        QObject *object = child ? child->object() : nullptr;
        // -1 when the child is no widget or not one of the current row widgets.
        return int(RowWidgets(View()).indexOf(qobject_cast<QWidget *>(object)));
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // x and y are screen coordinates; indexAt takes viewport coordinates, hence the mapping.
        QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
        QWidget *row = index.isValid() ? View()->indexWidget(RowIndex(View(), index.row())) : nullptr;
        return row ? QAccessible::queryAccessibleInterface(row) : nullptr;
    }

private:
    // The static_cast holds because this interface is only ever built from a view.
    QAbstractItemView *View() const { return static_cast<QAbstractItemView *>(widget()); }
};

class RowWidgetAccessible : public QAccessibleWidget
{
public:
    explicit RowWidgetAccessible(QWidget *row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QAccessibleInterface *parent() const override
    {
        // The parent is the list's interface, matching what the list reports as its children. Once
        // the widget is no longer a row, it gets its plain widget parent.
        QAbstractItemView *view = ListOfRow(widget(), nullptr);
        return view ? QAccessible::queryAccessibleInterface(view) : QAccessibleWidget::parent();
    }

    QString text(QAccessible::Text t) const override
    {
        int row = -1;
        // Only the Name text comes from the model; every other text, and a Name when the widget is
        // no row, comes from QAccessibleWidget.
        QAbstractItemView *view = t == QAccessible::Name ? ListOfRow(widget(), &row) : nullptr;
        if (view) {
            QModelIndex index = RowIndex(view, row);
            // The accessible text is tried first, then the display text. When both are empty, the
            // widget's own accessible name is used.
            QString name = index.data(Qt::AccessibleTextRole).toString();
            if (name.isEmpty())
                name = index.data(Qt::DisplayRole).toString();
            if (!name.isEmpty())
                return name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        int row = -1;
        // Selection and focus states are only set while the widget is still a row of a marked
        // list.
        if (QAbstractItemView *view = ListOfRow(widget(), &row)) {
            QModelIndex index = RowIndex(view, row);
            state.selectable = true;
            state.selected = view->selectionModel() && view->selectionModel()->isSelected(index);
            state.focusable = true;
            // Focus stays on the view itself, so a row counts as focused only when the view has
            // focus and its current index is on this row.
            state.focused = view->hasFocus() && view->currentIndex().row() == row;
        }
        return state;
    }
};

} // namespace

void ExposeRowWidgets(QAbstractItemView *view)
{
    view->setProperty(RowWidgetsProperty, true);
}

QAccessibleInterface *RowWidgetsAccessible(const QString &classname, QObject *object)
{
    // Asked once per object, with its own class first.
    if (!object || !object->isWidgetType() || classname != QLatin1String(object->metaObject()->className()))
        return nullptr;

    auto *widget = static_cast<QWidget *>(object);
    // A marked view is checked first, so a marked list placed as a row widget of another marked
    // list is presented as a list.
    if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && ExposesRows(view))
        return new RowWidgetsListAccessible(view);
    // Any other object gets null, which leaves it to the other accessibility factories.
    if (ListOfRow(widget, nullptr))
        return new RowWidgetAccessible(widget);
    return nullptr;
}
