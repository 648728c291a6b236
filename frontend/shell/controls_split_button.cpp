#include "shell/controls_split_button.hpp"

#include <QEvent>

#include "main-window/window_basic_main.hpp"
#include "shell/vyn_app.hpp"

namespace
{

VYNBasic *MainWindow()
{
    return qobject_cast<VYNBasic *>(App()->GetMainWindow());
}

QBoxLayout *ButtonsLayout()
{
    VYNBasic *main = MainWindow();
    return main ? main->findChild<QBoxLayout *>("buttonsVLayout") : nullptr;
}

QWidget *FirstWidget(QLayoutItem *item)
{
    if (!item)
        return nullptr;
    if (item->widget())
        return item->widget();
    if (QLayout *layout = item->layout()) {
        for (int i = 0; i < layout->count(); i++)
            if (QWidget *widget = FirstWidget(layout->itemAt(i)))
                return widget;
    }
    return nullptr;
}

QWidget *LastWidget(QLayoutItem *item)
{
    if (!item)
        return nullptr;
    if (item->widget())
        return item->widget();
    if (QLayout *layout = item->layout()) {
        for (int i = layout->count() - 1; i >= 0; i--)
            if (QWidget *widget = LastWidget(layout->itemAt(i)))
                return widget;
    }
    return nullptr;
}

// Tab order only links widgets that already share a window.
void SetTabOrder(QWidget *first, QWidget *second)
{
    if (first && second && first->parentWidget() && second->parentWidget() && first->window() == second->window())
        QWidget::setTabOrder(first, second);
}

void ConnectToMain(QPushButton *button, ControlsSplitButton::MainSlot slot)
{
    VYNBasic *main = MainWindow();
    if (main && slot)
        QObject::connect(button, &QPushButton::clicked, main, [main, slot]() { (main->*slot)(); });
}

} // namespace

ControlsSplitButton::ControlsSplitButton(const QString &text, const QString &themeID, MainSlot clickedSlot)
{
    // The controls dock's layout owns it from insert() on; a layout cannot
    // be a child of the window itself without becoming its top-level layout.
    primaryButton = new QPushButton(text);
    primaryButton->setCheckable(true);
    primaryButton->setProperty("themeID", themeID);
    primaryButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    primaryButton->installEventFilter(this);
    ConnectToMain(primaryButton, clickedSlot);
    addWidget(primaryButton);
}

void ControlsSplitButton::addIcon(const QString &name, const QString &themeID, MainSlot clickedSlot)
{
    delete sideButton;
    sideButton = new QPushButton();
    sideButton->setAccessibleName(name);
    sideButton->setToolTip(name);
    sideButton->setChecked(false);
    sideButton->setProperty("themeID", themeID);
    ConnectToMain(sideButton, clickedSlot);
    addWidget(sideButton);

    SetTabOrder(primaryButton, sideButton);

    QBoxLayout *buttons = ButtonsLayout();
    if (!buttons)
        return;
    int index = buttons->indexOf(this);
    if (index >= 0 && index + 1 < buttons->count())
        if (QWidget *next = FirstWidget(buttons->itemAt(index + 1)))
            SetTabOrder(sideButton, next);
}

void ControlsSplitButton::removeIcon()
{
    delete sideButton;
    sideButton = nullptr;
}

void ControlsSplitButton::insert(int index)
{
    QBoxLayout *buttons = ButtonsLayout();
    if (!buttons)
        return;

    index = std::clamp(index, 0, buttons->count());
    buttons->insertLayout(index, this);

    if (index > 0)
        if (QWidget *prev = LastWidget(buttons->itemAt(index - 1)))
            SetTabOrder(prev, primaryButton);

    QWidget *last = primaryButton;
    if (sideButton) {
        SetTabOrder(primaryButton, sideButton);
        last = sideButton;
    }

    if (index + 1 < buttons->count())
        if (QWidget *next = FirstWidget(buttons->itemAt(index + 1)))
            SetTabOrder(last, next);
}

ControlsSplitButton::~ControlsSplitButton()
{
    // The buttons go with the layout. Inserted, they are children of the
    // dock's widget, which would keep them on show, outside any layout, over
    // the buttons that move up into their place. The main button stops being
    // filtered first: a widget sends its last events (losing focus, its
    // destruction) when it is no push button any more.
    if (primaryButton)
        primaryButton->removeEventFilter(this);
    delete sideButton;
    delete primaryButton;
}

bool ControlsSplitButton::eventFilter(QObject *obj, QEvent *event)
{
    // The type first: telling the main button apart reads it as a push
    // button, which a widget being destroyed no longer is.
    if (event->type() == QEvent::Resize && obj == primaryButton && sideButton) {
        int h = primaryButton->height();
        if (sideButton->width() != h || sideButton->height() != h) {
            sideButton->setMinimumSize(h, h);
            sideButton->setMaximumSize(h, h);
        }
    }
    return QHBoxLayout::eventFilter(obj, event);
}
