#pragma once

// While a window of the program has the focus the engine does not see the
// keyboard, so each window hands its key and mouse-button events to the
// engine's hotkeys through this filter.

#include <QObject>

#include <functional>

class QEvent;

class VYNEventFilter : public QObject
{
    Q_OBJECT

public:
    using EventFilterFunc = std::function<bool(QObject *obj, QEvent *event)>;

    explicit VYNEventFilter(EventFilterFunc filter_, QObject *parent = nullptr)
        : QObject(parent), filter(std::move(filter_))
    {
    }

protected:
    bool eventFilter(QObject *obj, QEvent *event) override { return filter(obj, event); }

private:
    EventFilterFunc filter;
};

// A new shortcut filter; the caller installs it on its window and owns it
// (directly or through parent).
VYNEventFilter *CreateShortcutFilter(QObject *parent = nullptr);
