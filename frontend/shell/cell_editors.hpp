#pragma once

// A table cell is edited in an editor that its view opens and holds; the
// view alone decides for how long. It closes the editor on Return, Escape or
// when another cell becomes current, and lets it go with its row or with a
// reset. A line edit inside a composed editor can still end its editing after
// that, as it loses the focus to the view or is hidden, so such an editor
// writes into the model only while its view holds it.

class QAbstractItemDelegate;
class QAbstractItemView;
class QEvent;
class QModelIndex;
class QObject;
class QWidget;

// Remembers, as the editor is created, the cell it edits.
void SetEditedCell(QWidget *editor, const QModelIndex &index);

// Whether the editor sits in an item view that has closed it or let it go
// (an editor outside any view belongs to whoever took it from its delegate).
bool ViewLetGoOfEditor(QWidget *editor);

// Asks for the editor to be written into the model, unless its view has let
// it go.
void CommitHeldEditor(QAbstractItemDelegate *delegate, QWidget *editor);

// For the event filter of a delegate whose line edit commits its text as it
// ends its editing, which it does on Return itself: Return or Enter in the
// editor closes it without a second write and goes no further than the
// editor. True when the event was such a key.
bool CloseEditorOnReturn(QAbstractItemDelegate *delegate, QObject *editor, QEvent *event);

// Writes what the editor of the view's current cell holds into the model and
// closes it, as leaving the cell does. A dialog calls it before an action that
// reads or changes the rows, so that a text typed but not yet committed is
// taken, once, and no editor stays open to write into the rows afterwards.
void FinishEditing(QAbstractItemView *view);
