#include "shell/dialog_buttons.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

void KeepReturnOff(QPushButton *button)
{
    if (!button)
        return;
    button->setDefault(false);
    button->setAutoDefault(false);
}

void SetReturnButton(QDialog *dialog, QPushButton *confirm, QWidget *content)
{
    for (QDialogButtonBox *box : dialog->findChildren<QDialogButtonBox *>()) {
        for (QAbstractButton *button : box->buttons()) {
            QDialogButtonBox::ButtonRole role = box->buttonRole(button);
            if (role == QDialogButtonBox::ResetRole || role == QDialogButtonBox::DestructiveRole)
                KeepReturnOff(qobject_cast<QPushButton *>(button));
        }
    }

    confirm->setDefault(true);

    // A window that opens takes the focus its focus widget was given before;
    // without one it gives it to the first control of its tab order, which
    // in a form whose buttons come before its content is a reset button.
    bool contentTakesFocus =
        content && content->isEnabled() && content->isVisibleTo(dialog) && (content->focusPolicy() & Qt::TabFocus);
    (contentTakesFocus ? content : confirm)->setFocus(Qt::OtherFocusReason);
}
