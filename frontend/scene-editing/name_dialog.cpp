/*
 * Builds a modal prompt from a label, a line edit, a check box and OK/Cancel buttons, and offers
 * two static helpers that each set one up on the stack, run it with exec() and copy the text out
 * only when the user accepts. AskForName hides the check box and selects the placeholder;
 * AskForNameWithOption labels the box and carries its state through the caller's bool. Both
 * convert the text to UTF-8 and trim it with CleanWhitespace.
 */
#include "scene-editing/name_dialog.hpp"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "shell/shortcut_filter.hpp"

namespace
{

// Used when a caller passes an out-of-range maximum, and always by AskForNameWithOption.
constexpr int DefaultMaxLength = 170;

// Only blanks and tabs at either end go; any other white space is part of the
// name.
void CleanWhitespace(std::string &str)
{
    // For " \tab \t" both loops leave "ab". A string of only blanks and tabs becomes empty and is
    // still returned as an accepted name.
    while (!str.empty() && (str.back() == ' ' || str.back() == '\t'))
        str.pop_back();
    while (!str.empty() && (str.front() == ' ' || str.front() == '\t'))
        str.erase(0, 1);
}

} // namespace

NameDialog::NameDialog(QWidget *parent) : QDialog(parent)
{
    // Hotkeys keep working while the dialog has the focus.
    installEventFilter(CreateShortcutFilter(this));
    // Removes the context-help button from the title bar.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);
    // Window-modal blocks input only to the parent's window, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(555);
    setMinimumHeight(100);

    auto *layout = new QVBoxLayout(this);
    label = new QLabel(this);
    label->setText("Set Text");
    layout->addWidget(label);

    userText = new QLineEdit(this);
    userText->setObjectName("userText");
    layout->addWidget(userText);

    checkbox = new QCheckBox(this);
    layout->addWidget(checkbox);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setCenterButtons(true);
    layout->addWidget(buttons);
    // exec() therefore returns Accepted only through OK.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool NameDialog::AskForName(QWidget *parent, const QString &title, const QString &text, std::string &name,
                            const QString &placeHolder, int maxSize)
{
    // Zero, negatives and anything above 32767 fall back to 170. For example, 0 and 40000 both
    // give 170, while 20 is kept.
    if (maxSize <= 0 || maxSize > 32767)
        maxSize = DefaultMaxLength;

    // The dialog and its child widgets are destroyed on return, after the text has been copied
    // out.
    NameDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.checkbox->setHidden(true);
    dialog.label->setText(text);
    dialog.userText->setMaxLength(maxSize);
    dialog.userText->setText(placeHolder);
    // With the placeholder selected, the first keystroke replaces it.
    dialog.userText->selectAll();

    // On Cancel or close, name keeps the caller's value.
    if (dialog.exec() != DialogCode::Accepted)
        return false;

    name = dialog.userText->text().toUtf8().toStdString();
    CleanWhitespace(name);
    return true;
}

bool NameDialog::AskForNameWithOption(QWidget *parent, const QString &title, const QString &text, std::string &name,
                                      const QString &optionLabel, bool &option, const QString &placeHolder)
{
    NameDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.label->setText(text);
    dialog.userText->setMaxLength(DefaultMaxLength);
    dialog.userText->setText(placeHolder);
    dialog.checkbox->setText(optionLabel);
    dialog.checkbox->setChecked(option);

    if (dialog.exec() != DialogCode::Accepted)
        return false;

    name = dialog.userText->text().toUtf8().toStdString();
    CleanWhitespace(name);
    // option is written only here, so a cancel leaves the caller's value unchanged.
    option = dialog.checkbox->isChecked();
    return true;
}
