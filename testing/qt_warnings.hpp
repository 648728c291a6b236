/*
 * Collects Qt messages of warning level and above while the object lives. The constructor points
 * the static `current` at this object and installs Handler, and the destructor puts back the
 * handler that was there before. Handler records each message after the context last given to
 * Opening, then passes every message on to that earlier handler.
 */
#pragma once

// Collects Qt's messages of warning level and above while it lives, each
// after the context the test names (the window that was opening, say).

#include <QMessageLogContext>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace vyn_test
{

class QtWarnings
{
public:
    explicit QtWarnings(const QString &context = QString()) : context(context)
    {
        current = this;
        previous = qInstallMessageHandler(&QtWarnings::Handler);
    }
    ~QtWarnings()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QtWarnings(const QtWarnings &) = delete;
    QtWarnings &operator=(const QtWarnings &) = delete;

    void Opening(const QString &window)
    {
        QMutexLocker lock(&mutex);
        // Locked because Handler reads the context under the same mutex, on whichever thread logs.
        context = window;
    }

    QStringList Messages() const
    {
        QMutexLocker lock(&mutex);
        return messages;
    }

private:
    static void Handler(QtMsgType type, const QMessageLogContext &logContext, const QString &text)
    {
        // Debug and info messages are only passed on, never recorded. For example, qWarning("x")
        // after Opening("Settings") is stored as "Settings: x".
        if (current && type != QtDebugMsg && type != QtInfoMsg) {
            QMutexLocker lock(&current->mutex);
            current->messages << (current->context.isEmpty() ? text : current->context + ": " + text);
        }
        if (current && current->previous)
            current->previous(type, logContext, text);
    }

    // Static because a QtMessageHandler is a plain function with no object argument, so Handler
    // finds the collector through this pointer.
    static inline QtWarnings *current = nullptr;
    QtMessageHandler previous = nullptr;
    mutable QMutex mutex;
    QString context;
    QStringList messages;
};

} // namespace vyn_test
