#pragma once

// Tells a window tied to one source when that source leaves the scene
// collection: it is removed, or the last item that shows it in the
// collection's scenes (and the groups inside them) goes, which the engine
// does not signal while the window still holds the source. Removing a source
// from the main window, undoing its addition, redoing its removal and
// ungrouping all end this way. Every window that holds a source (filters,
// properties, interaction, projectors of a source) closes or lets go on it.

#include <QObject>

#include <memory>
#include <unordered_set>

#include <vyn.hpp>

struct SourceCollectionScenes;

class SourceCollectionWatch : public QObject
{
    Q_OBJECT

public:
    // Watches `source` from the GUI thread; a null source never leaves.
    SourceCollectionWatch(vyn_source_t *source, QObject *parent);
    ~SourceCollectionWatch() override;

signals:
    // Emitted once, on the GUI thread, when the source has left; for a
    // source already removed, from the event loop after the constructor.
    void LeftCollection();

private slots:
    void Leave();

private:
    friend struct SourceCollectionScenes;

    static void SourceRemoved(void *data, calldata_t *params);
    // Looks again after the collection's scenes changed: `shown` holds every
    // source an item of the collection shows.
    void Recheck(const std::unordered_set<vyn_source_t *> &shown);

    VYNWeakSource source;
    VYNSignal removedSignal;
    std::shared_ptr<SourceCollectionScenes> scenes;
    // In the collection when last looked at: a source that never was (an
    // audio device, a transition, a source a window has before its item is
    // added) leaves only when removed.
    bool present = false;
    bool left = false;
};
