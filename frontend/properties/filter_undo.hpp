#pragma once

// The filters dialog's entries in the main window's undo history: adding,
// deleting and renaming a filter and changing its settings. The entries hold
// no engine handles; every step finds the source and its filter again by name.

#include <string>

#include <vyn.hpp>

// Update callback of the dialog's properties view (obj is the filter): opens
// the history again, records one entry for the whole change and applies the
// new settings.
void FilterChangeUndoRedo(void *vp, vyn_data_t *oldSettings, vyn_data_t *newSettings);

// Preview callback of the dialog's properties view: holds the history back
// until the change is recorded, and applies the settings at once.
void FilterPreviewUpdate(void *vp, vyn_data_t *newSettings);

// Recorded before the filter named `name` of type `id` is added to source.
void RecordFilterAdd(vyn_source_t *source, const char *id, const char *name);

// Recorded before filter is removed from source.
void RecordFilterDelete(vyn_source_t *source, vyn_source_t *filter);

// Recorded after a filter of source was renamed from prevName to newName.
void RecordFilterRename(vyn_source_t *source, const std::string &prevName, const std::string &newName);
