/*
 * Two text widgets. One keeps runs of spaces and can use the system's fixed-width font. The other
 * grows in height with its wrapped text and caps its length: keystrokes at the limit are refused,
 * and anything that still gets past it is cut back on textChanged. Enter becomes returnPressed,
 * and setText applies its text only on a later pass of the event loop.
 */
#include "shell/plain_text_edit.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QKeyEvent>

VYNPlainTextEdit::VYNPlainTextEdit(QWidget *parent, bool monospace) : QPlainTextEdit(parent)
{
    // white-space: pre keeps repeated spaces and line breaks in HTML content.
    document()->setDefaultStyleSheet("font { white-space: pre; }");

    if (monospace) {
        QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        setStyleSheet(QString("font-family: %1; font-size: %2pt;")
                          .arg(fixedFont.family(), QString::number(fixedFont.pointSize())));
    }
}

LineEditAutoResize::LineEditAutoResize()
{
    connect(this, &LineEditAutoResize::textChanged, this, &LineEditAutoResize::checkTextLength);
    // Each change of the document's laid-out size resets the maximum height, so the field follows
    // its wrapped lines.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &LineEditAutoResize::resizeVertically);
}

int LineEditAutoResize::maxLength()
{
    return m_maxLength;
}

void LineEditAutoResize::setMaxLength(int length)
{
    m_maxLength = length;
}

void LineEditAutoResize::checkTextLength()
{
    QString text = toPlainText();
    // With the default maxLength of 0 every character is cut away, so setMaxLength must come
    // first. Setting the trimmed text fires textChanged again, which then finds the text within
    // the limit and stops.
    if (text.length() > m_maxLength) {
        setPlainText(text.left(m_maxLength));
        QTextCursor cursor = textCursor();
        // The cursor goes to the end of the kept text, e.g. position 10 for a limit of 10.
        cursor.setPosition(m_maxLength);
        setTextCursor(cursor);
    }
}

void LineEditAutoResize::resizeVertically(const QSizeF &newSize)
{
    QMargins margins = contentsMargins();
    setMaximumHeight(int(newSize.height() + margins.top() + margins.bottom()));
}

void LineEditAutoResize::keyPressEvent(QKeyEvent *event)
{
    // Shortcuts (anything held besides Shift) pass through untouched.
    if (event->modifiers() & ~Qt::KeyboardModifiers(Qt::ShiftModifier)) {
        QTextEdit::keyPressEvent(event);
        return;
    }

    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        QTextEdit::keyPressEvent(event);
        return;
    case Qt::Key_Enter:
    case Qt::Key_Return:
        emit returnPressed();
        // Ignoring the event keeps the newline out of the text and lets the parent see the key.
        event->ignore();
        return;
    default:
        break;
    }

    // Example with a limit of 10 and 10 characters present: a plain "a" is refused, but with 3
    // characters selected it replaces them and the text becomes 8 long. Shift-typed characters
    // pass and are trimmed afterwards.
    if (toPlainText().length() >= m_maxLength && event->modifiers() == Qt::NoModifier && !textCursor().hasSelection())
        event->ignore();
    else
        QTextEdit::keyPressEvent(event);
}

QString LineEditAutoResize::text()
{
    return toPlainText();
}

void LineEditAutoResize::setText(const QString &text)
{
    // Queued, so the text appears only once control returns to the event loop; text() read right
    // after still gives the old content.
    QMetaObject::invokeMethod(this, "SetPlainText", Qt::QueuedConnection, Q_ARG(const QString &, text));
}

void LineEditAutoResize::SetPlainText(const QString &text)
{
    setPlainText(text);
}
