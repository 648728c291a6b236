#pragma once

// Lists whose rows are widgets (the source list, the filters dialog's lists).
// Qt presents an item view to screen readers as its cells, which leaves out
// the widgets set on them: the controls of a row (a source's eye and lock, a
// filter's enable box) could not be found at all. A list that opts in is
// presented as a list of its row widgets instead, each a list item named by
// its row (the model's accessible text or display text, else the row
// widget's accessible name), selected with its row, and holding the row's
// controls.

class QAbstractItemView;
class QAccessibleInterface;
class QObject;
class QString;

// Presents the view's rows (the widgets set on its column-0 indexes) to
// screen readers as list items holding their controls.
void ExposeRowWidgets(QAbstractItemView *view);

// The interface of a list that opted in, or of one of its row widgets; null
// for any other object. Asked by the program's accessibility factory.
QAccessibleInterface *RowWidgetsAccessible(const QString &classname, QObject *object);
