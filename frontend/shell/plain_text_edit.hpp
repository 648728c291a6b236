#pragma once

// Text editing widgets: a plain text view that keeps spaces (optionally in
// the system's fixed-width font), and a one-line-looking field that grows
// with its wrapped text and holds at most maxLength characters.

#include <QPlainTextEdit>
#include <QTextEdit>

class VYNPlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit VYNPlainTextEdit(QWidget *parent = nullptr, bool monospace = true);
};

class LineEditAutoResize : public QTextEdit
{
    Q_OBJECT
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)

public:
    LineEditAutoResize();

    int maxLength();
    void setMaxLength(int length);
    QString text();
    void setText(const QString &text);

signals:
    void returnPressed();

private slots:
    void checkTextLength();
    void resizeVertically(const QSizeF &newSize);
    void SetPlainText(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_maxLength = 0;
};
