#pragma once

// Closes every modal dialog that opens while the object lives, remembering
// the title, text and text format of message boxes, so code that asks the
// user can run inside a test. An optional chooser picks the button to press.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace vyn_test
{

class ModalWatcher
{
public:
    using Chooser = std::function<QAbstractButton *(QMessageBox *)>;
    // Deals with a dialog that is not a message box; false leaves it to be
    // rejected.
    using DialogHandler = std::function<bool(QDialog *)>;

    explicit ModalWatcher(Chooser chooser = nullptr, DialogHandler dialogHandler = nullptr)
        : choose(std::move(chooser)), handleDialog(std::move(dialogHandler))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { CloseActive(); });
        timer.start(5);
    }

    const QStringList &Titles() const { return titles; }
    const QStringList &Texts() const { return texts; }
    const QList<Qt::TextFormat> &Formats() const { return formats; }

private:
    void CloseActive()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;

        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            titles << box->windowTitle();
            texts << box->text();
            formats << box->textFormat();
            QAbstractButton *button = choose ? choose(box) : nullptr;
            if (!button)
                button =
                    box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton()) : box->escapeButton();
            if (button) {
                button->click();
                return;
            }
        }
        if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            if (!handleDialog || !handleDialog(dialog))
                dialog->reject();
        } else
            modal->close();
    }

    Chooser choose;
    DialogHandler handleDialog;
    QTimer timer;
    QStringList titles;
    QStringList texts;
    QList<Qt::TextFormat> formats;
};

} // namespace vyn_test
