#include "shell/cell_editors.hpp"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace
{
const char *const EditedCellProperty = "editedCell";

QAbstractItemView *ViewOf(QWidget *editor)
{
    for (QWidget *up = editor ? editor->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (auto *view = qobject_cast<QAbstractItemView *>(up))
            return view;
    }
    return nullptr;
}
} // namespace

void SetEditedCell(QWidget *editor, const QModelIndex &index)
{
    editor->setProperty(EditedCellProperty, QVariant::fromValue(QPersistentModelIndex(index)));
}

bool ViewLetGoOfEditor(QWidget *editor)
{
    QAbstractItemView *view = ViewOf(editor);
    if (!view)
        return false;
    // A view that closed or released an editor no longer finds it for any
    // cell, and a removed row leaves the editor without a cell.
    QPersistentModelIndex cell = editor->property(EditedCellProperty).value<QPersistentModelIndex>();
    return !cell.isValid() || view->indexWidget(cell) != editor;
}

void CommitHeldEditor(QAbstractItemDelegate *delegate, QWidget *editor)
{
    if (!ViewLetGoOfEditor(editor))
        emit delegate->commitData(editor);
}

bool CloseEditorOnReturn(QAbstractItemDelegate *delegate, QObject *editor, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;

    // The line edit has written its text already, and that write may have
    // removed the row and the editor with it.
    auto *widget = qobject_cast<QWidget *>(editor);
    if (widget && !ViewLetGoOfEditor(widget))
        emit delegate->closeEditor(widget, QAbstractItemDelegate::SubmitModelCache);
    return true;
}

void FinishEditing(QAbstractItemView *view)
{
    if (!view)
        return;
    QModelIndex current = view->currentIndex();
    QWidget *editor = view->indexWidget(current);
    QAbstractItemDelegate *delegate = editor ? view->itemDelegateForIndex(current) : nullptr;
    // A widget put into a cell for good (a button) has no edited cell.
    if (!delegate || ViewLetGoOfEditor(editor))
        return;

    // The write may remove the row, and the editor with it.
    QPointer<QWidget> held = editor;
    emit delegate->commitData(editor);
    if (held && !ViewLetGoOfEditor(held))
        emit delegate->closeEditor(held, QAbstractItemDelegate::NoHint);
}
