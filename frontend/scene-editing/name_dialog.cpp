#include "scene-editing/name_dialog.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

NameDialog::NameDialog(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    label = new QLabel(this);
    layout->addWidget(label);
    userText = new QLineEdit(this);
    userText->setObjectName("userText");
    layout->addWidget(userText);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

static std::string TrimBlanks(const std::string &text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool NameDialog::AskForName(QWidget *parent, const QString &title, const QString &text, std::string &name,
                            const QString &placeHolder, int maxSize)
{
    if (maxSize <= 0 || maxSize > 32766)
        maxSize = 170;

    NameDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.label->setText(text);
    dialog.userText->setMaxLength(maxSize);
    dialog.userText->setText(placeHolder);
    dialog.userText->selectAll();

    if (dialog.exec() != DialogCode::Accepted)
        return false;

    name = TrimBlanks(dialog.userText->text().toUtf8().toStdString());
    return true;
}
