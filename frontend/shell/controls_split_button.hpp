#pragma once

// A checkable output button of the controls dock with an optional small
// square button beside it (the replay buffer's save, the virtual camera's
// configuration), kept in the dock's tab order.

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

class VYNBasic;

class ControlsSplitButton : public QHBoxLayout
{
    Q_OBJECT

public:
    using MainSlot = void (VYNBasic::*)();

    ControlsSplitButton(const QString &text, const QString &themeID, MainSlot clickedSlot);
    ~ControlsSplitButton() override;

    void addIcon(const QString &name, const QString &themeID, MainSlot clickedSlot);
    void removeIcon();
    void insert(int index);

    QPushButton *first() { return primaryButton; }
    QPushButton *second() { return sideButton; }

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    QPointer<QPushButton> primaryButton;
    QPointer<QPushButton> sideButton;
};
