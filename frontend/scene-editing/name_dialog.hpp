#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;

// A modal one-line prompt for a name, with an optional check box. The dialog
// only collects and trims the text; the callers judge it.
class NameDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NameDialog(QWidget *parent);

    // True when the user accepts; name then holds the text without leading and
    // trailing blanks and tabs (it may be empty) and is left alone otherwise.
    // A maximum length outside 1..32767 means 170.
    static bool AskForName(QWidget *parent, const QString &title, const QString &text, std::string &name,
                           const QString &placeHolder = QString(), int maxSize = 170);

    // As AskForName with a maximum length of 170 and the text not selected;
    // option gives the check box its first state and receives its last one
    // when the user accepts.
    static bool AskForNameWithOption(QWidget *parent, const QString &title, const QString &text, std::string &name,
                                     const QString &optionLabel, bool &option, const QString &placeHolder = QString());

private:
    QLabel *label;
    QLineEdit *userText;
    QCheckBox *checkbox;
};
