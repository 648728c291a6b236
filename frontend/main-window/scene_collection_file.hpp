#pragma once

// The scene-collection file without the window around it: building the
// top-level record from its parts, the global audio devices, writing the
// file safely and reading it back with its backup.

#include <string>
#include <vector>

#include <vyn.h>

namespace SceneCollectionFile
{

// Output channels 1 to 6 hold the global audio devices; each is saved under
// its fixed key, whatever the language.
constexpr int AudioDeviceCount = 6;
extern const char *const AudioDeviceKeys[AudioDeviceCount];

// The record's keys 1 to 17 (the six devices, current and program scene,
// scene order, name, sources, groups, quick transitions, transitions, saved
// projectors, current transition, transition duration). Arrays may be null.
vyn_data_t *GenerateSaveData(vyn_data_array_t *sceneOrder, vyn_data_array_t *quickTransitions, int transitionDuration,
                             vyn_data_array_t *transitions, vyn_source_t *scene, vyn_source_t *currentProgramScene,
                             vyn_data_array_t *savedProjectors, const char *collectionName);

// Takes out of a loaded collection every top-level key the program reads or
// writes, leaving those of a newer version or another tool, which a save
// writes back as they were.
void EraseKnownKeys(vyn_data_t *data);

// The key under which the file holds the device of output channel `channel`
// (1 to 6): its fixed key, or, in files of older versions, the key's
// translation (`translatedKey`, may be null). Null when the file has none.
const char *AudioDeviceKeyIn(vyn_data_t *data, int channel, const char *translatedKey);

// Writes the record through a temporary file, keeping the previous file as
// ".bak". False (with the error logged) when it could not be written; the
// file and its backup are then as they were.
bool Write(vyn_data_t *data, const char *path);

// The collection's "name" as a full read of the file (or, when the file does
// not parse, of its backup) would give it, without building the collection;
// empty when neither has one.
std::string ReadName(const char *path);

// What reading a collection file found.
enum class ReadResult {
    Loaded,           // the file or, when it is missing, its backup
    LoadedFromBackup, // the file does not parse and was moved aside; its backup was read
    Absent,           // neither the file nor its backup exists
    Unreadable,       // they exist but neither parses; both were moved aside
};

// Reads the file, falling back to its backup. Files that exist but cannot be
// parsed are renamed with ".corrupt" (and a number when that name is taken)
// so that nothing written later under the name replaces them; `movedTo`
// receives their new paths.
vyn_data_t *Read(const char *path, ReadResult &result, std::vector<std::string> *movedTo = nullptr);

} // namespace SceneCollectionFile
