/*
 * Keeps a label's text equal to a source's name through the source's signal handler. The
 * constructor connects the three static callbacks with the label as data. The rename callback sets
 * the text directly on the label's thread and queues it from any other, then emits Renamed; remove
 * and destroy emit Removed and Destroyed. The destroy callback and the destructor both disconnect
 * all three.
 */
#include "shell/source_label.hpp"

#include <QMetaObject>
#include <QThread>

VYNSourceLabel::VYNSourceLabel(const vyn_source_t *source, QWidget *parent, Qt::WindowFlags f)
    : QLabel(vyn_source_get_name(source), parent, f)
{
    // Plain text, so a name containing markup is shown as typed.
    setTextFormat(Qt::PlainText);
    signal_handler_t *handler = vyn_source_get_signal_handler(source);
    onRename.Connect(handler, "rename", &VYNSourceLabel::SourceRenamed, this);
    onRemove.Connect(handler, "remove", &VYNSourceLabel::SourceRemoved, this);
    onDestroy.Connect(handler, "destroy", &VYNSourceLabel::SourceDestroyed, this);
}

VYNSourceLabel::~VYNSourceLabel()
{
    onDestroy.Disconnect();
    onRemove.Disconnect();
    onRename.Disconnect();
}

void VYNSourceLabel::SourceRenamed(void *data, calldata_t *params)
{
    auto *label = static_cast<VYNSourceLabel *>(data);
    const char *name = calldata_string(params, "new_name");
    QString text = QString::fromUtf8(name);

    if (QThread::currentThread() == label->thread())
        label->setText(text);
    else
        QMetaObject::invokeMethod(label, "setText", Qt::QueuedConnection, Q_ARG(QString, text));

    emit label->Renamed(name);
}

void VYNSourceLabel::SourceRemoved(void *data, calldata_t *)
{
    emit static_cast<VYNSourceLabel *>(data)->Removed();
}

void VYNSourceLabel::SourceDestroyed(void *data, calldata_t *)
{
    auto *label = static_cast<VYNSourceLabel *>(data);
    emit label->Destroyed();

    label->onDestroy.Disconnect();
    label->onRemove.Disconnect();
    label->onRename.Disconnect();
}
