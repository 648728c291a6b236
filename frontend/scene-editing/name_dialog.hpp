#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;

// A modal one-line prompt for a name.
class NameDialog : public QDialog
{
    Q_OBJECT

public:
    explicit NameDialog(QWidget *parent);

    // True when the user accepts; name then holds the text without leading and
    // trailing blanks and tabs (it may be empty). A maximum length outside
    // 1..32766 means 170.
    static bool AskForName(QWidget *parent, const QString &title, const QString &text, std::string &name,
                           const QString &placeHolder = QString(), int maxSize = 170);

private:
    QLabel *label;
    QLineEdit *userText;
};
