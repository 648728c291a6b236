#pragma once

// A label showing a source's name that follows renames and reports when the
// source is removed or destroyed.

#include <QLabel>

#include <vyn.hpp>

class VYNSourceLabel : public QLabel
{
    Q_OBJECT

public:
    VYNSourceLabel(const vyn_source_t *source, QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~VYNSourceLabel() override;

signals:
    void Renamed(const char *name);
    void Removed();
    void Destroyed();

private:
    static void SourceRenamed(void *data, calldata_t *params);
    static void SourceRemoved(void *data, calldata_t *params);
    static void SourceDestroyed(void *data, calldata_t *params);

    VYNSignal onRename;
    VYNSignal onRemove;
    VYNSignal onDestroy;
};
