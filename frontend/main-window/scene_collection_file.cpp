/*
 * Builds, writes and reads a scene collection's top-level record. GenerateSaveData saves the six
 * global audio devices from output channels 1 to 6 under fixed keys. It then saves every other
 * non-group source and, separately, the groups, and fills each remaining key, using an empty array
 * when the caller passes null. Read tries the file and then its ".bak", and renames every existing
 * file that fails to parse to a free ".corrupt" name. ReadName streams the file through a SAX
 * reader that keeps only the top-level "name", falling back to the backup the same way.
 */
#include "scene_collection_file.hpp"

#include <util/bmem.h>
#include <util/json-numbers.h>
#include <util/platform.h>
#include <vyn.hpp>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "shell/bounded_file.hpp"

namespace SceneCollectionFile
{

// Index i holds the key of output channel i + 1, so channel 3 maps to "AuxAudioDevice1".
const char *const AudioDeviceKeys[AudioDeviceCount] = {"DesktopAudioDevice1", "DesktopAudioDevice2", "AuxAudioDevice1",
                                                       "AuxAudioDevice2",     "AuxAudioDevice3",     "AuxAudioDevice4"};

namespace
{

// Pointers of the device sources already saved under their own keys, so the later pass over all
// sources can skip them; a linear search is enough for at most six entries.
struct DeviceList {
    std::vector<vyn_source_t *> sources;

    bool Contains(vyn_source_t *source) const
    {
        for (vyn_source_t *device : sources) {
            if (device == source)
                return true;
        }
        return false;
    }
};

// An empty channel leaves its key unset and adds nothing to the list. The pointer is recorded
// before the auto-release drops this reference.
void SaveAudioDevice(const char *name, int channel, vyn_data_t *parent, DeviceList &devices)
{
    VYNSourceAutoRelease source = vyn_get_output_source(uint32_t(channel));
    if (!source)
        return;

    devices.sources.push_back(source);
    VYNDataAutoRelease data = vyn_save_source(source);
    vyn_data_set_obj(parent, name, data);
}

// Keeps a source for "sources" only when it is not a group and not a device, so each device
// appears once, under its own key.
bool SaveSourceFilter(void *data, vyn_source_t *source)
{
    auto *devices = static_cast<DeviceList *>(data);
    return !vyn_source_is_group(source) && !devices->Contains(source);
}

bool SaveGroupFilter(void *, vyn_source_t *source)
{
    return vyn_source_is_group(source);
}

// Returns the first free name: if "x.corrupt" and "x.corrupt.1" both exist, the result is
// "x.corrupt.2".
std::string FreeAsidePath(const std::string &path)
{
    std::string aside = path + ".corrupt";
    for (int n = 1; os_file_exists(aside.c_str()); n++)
        aside = path + ".corrupt." + std::to_string(n);
    return aside;
}

// Reads a whole collection file as a full read checks it (one object at the
// top, nesting within the settings' limit) but keeps only the top-level
// "name"; a later "name" key replaces an earlier one, as in a full read.
class NameReader : public nlohmann::json_sax<nlohmann::json>
{
public:
    std::string name;

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t &) override { return Value(); }
    bool string(string_t &val) override
    {
        if (nameKey)
            name = val;
        return Value();
    }
    bool binary(binary_t &) override { return false; }
    bool key(string_t &val) override
    {
        // Depth 1 is the top-level object, so "name" keys inside nested objects are ignored.
        // Clearing the name means a later "name" whose value is not a string leaves it empty
        // instead of keeping the earlier string.
        nameKey = depth == 1 && val == "name";
        if (nameKey)
            name.clear();
        return true;
    }
    bool start_object(std::size_t) override { return Open(); }
    bool end_object() override { return Close(); }
    // Requiring depth > 0 rejects an array at the top level, just as Value rejects a bare scalar,
    // so only a top-level object gets through.
    bool start_array(std::size_t) override { return depth > 0 && Open(); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &ex) override
    {
        numberPastRange = ex.id == 406; // nlohmann's "number overflow"
        return false;
    }

    // The read stopped at a number past the range of a double, which a full
    // read takes as the largest one.
    bool numberPastRange = false;

private:
    int depth = 0;
    bool nameKey = false;

    // Any value ends a pending "name" key. At depth 0 it is a bare top-level scalar, and returning
    // false stops the parse.
    bool Value()
    {
        nameKey = false;
        return depth > 0;
    }
    bool Open()
    {
        nameKey = false;
        // With a limit of N, the (N+1)th nested open returns false and the parse fails.
        return ++depth <= VYN_DATA_MAX_DEPTH;
    }
    bool Close()
    {
        // No check is needed here because the parser only reports closes that balance earlier
        // opens.
        depth--;
        return true;
    }
};

// False when the file is not read, does not parse, or the parser throws; `name` is then left
// untouched.
bool ReadNameOf(const std::string &path, std::string &name)
{
    // Every collection is read at start for its name: a file past the limit
    // of a collection, or no regular file, is not read.
    std::string text;
    if (ReadBoundedFile(path, kMaxCollectionFileBytes, text, "Scene collection file") != BoundedRead::Read)
        return false;
    NameReader reader;
    try {
        // sax_parse returns false both on a parse error and when a handler returns false.
        if (!nlohmann::json::sax_parse(text, &reader)) {
            // Read again as the full read does; that read names the number.
            std::unique_ptr<char, decltype(&bfree)> inRange(
                reader.numberPastRange ? json_numbers_in_range(text.data(), text.size(), nullptr, nullptr) : nullptr,
                bfree);
            // A fresh reader is needed because the first pass may have stopped partway with its
            // depth and name set.
            reader = NameReader();
            // A second parse happens only when the first one stopped at an out-of-range number and
            // the rewritten text could be produced.
            if (!inRange || !nlohmann::json::sax_parse(inRange.get(), &reader))
                return false;
        }
    } catch (const std::exception &) {
        return false;
    }
    name = std::move(reader.name);
    return true;
}

} // namespace

// The backup is tried only when the file fails. A file that parses but has no "name" gives an
// empty result without trying the backup.
std::string ReadName(const char *path)
{
    std::string name;
    if (!ReadNameOf(path, name))
        ReadNameOf(std::string(path) + ".bak", name);
    return name;
}

// Returns a new record owned by the caller. Null scene names and a null collection name are stored
// as empty strings.
vyn_data_t *GenerateSaveData(vyn_data_array_t *sceneOrder, vyn_data_array_t *quickTransitions, int transitionDuration,
                             vyn_data_array_t *transitions, vyn_source_t *scene, vyn_source_t *currentProgramScene,
                             vyn_data_array_t *savedProjectors, const char *collectionName)
{
    vyn_data_t *saveData = vyn_data_create();
    DeviceList devices;

    for (int i = 0; i < AudioDeviceCount; i++)
        SaveAudioDevice(AudioDeviceKeys[i], i + 1, saveData, devices);

    // The devices are released below; the filters only compare pointers
    // while they are still held by their channels.
    VYNDataArrayAutoRelease sourcesArray = vyn_save_sources_filtered(SaveSourceFilter, &devices);
    VYNDataArrayAutoRelease groupsArray = vyn_save_sources_filtered(SaveGroupFilter, nullptr);

    // Output channel 0 holds the transition, whose name is stored as "current_transition".
    VYNSourceAutoRelease transition = vyn_get_output_source(0);
    const char *sceneName = vyn_source_get_name(scene);
    const char *programName = vyn_source_get_name(currentProgramScene);

    vyn_data_set_string(saveData, "current_scene", sceneName ? sceneName : "");
    vyn_data_set_string(saveData, "current_program_scene", programName ? programName : "");
    // An empty array replaces a null argument so that every array key is present in the record.
    VYNDataArrayAutoRelease emptyOrder = sceneOrder ? nullptr : vyn_data_array_create();
    vyn_data_set_array(saveData, "scene_order", sceneOrder ? sceneOrder : emptyOrder.Get());
    vyn_data_set_string(saveData, "name", collectionName ? collectionName : "");
    vyn_data_set_array(saveData, "sources", sourcesArray);
    vyn_data_set_array(saveData, "groups", groupsArray);
    VYNDataArrayAutoRelease emptyQuick = quickTransitions ? nullptr : vyn_data_array_create();
    vyn_data_set_array(saveData, "quick_transitions", quickTransitions ? quickTransitions : emptyQuick.Get());
    VYNDataArrayAutoRelease emptyTransitions = transitions ? nullptr : vyn_data_array_create();
    vyn_data_set_array(saveData, "transitions", transitions ? transitions : emptyTransitions.Get());
    VYNDataArrayAutoRelease emptyProjectors = savedProjectors ? nullptr : vyn_data_array_create();
    vyn_data_set_array(saveData, "saved_projectors", savedProjectors ? savedProjectors : emptyProjectors.Get());
    const char *transitionName = vyn_source_get_name(transition);
    vyn_data_set_string(saveData, "current_transition", transitionName ? transitionName : "");
    vyn_data_set_int(saveData, "transition_duration", transitionDuration);

    return saveData;
}

// Besides the keys GenerateSaveData writes, this also erases the preview, scaling, virtual-camera
// and modules keys, plus all six device keys.
void EraseKnownKeys(vyn_data_t *data)
{
    static const char *const known[] = {
        "current_scene",
        "current_program_scene",
        "scene_order",
        "name",
        "sources",
        "groups",
        "quick_transitions",
        "transitions",
        "saved_projectors",
        "current_transition",
        "transition_duration",
        "preview_locked",
        "scaling_enabled",
        "scaling_level",
        "scaling_off_x",
        "scaling_off_y",
        "virtual-camera",
        "modules",
    };
    for (const char *key : known)
        vyn_data_erase(data, key);
    for (const char *key : AudioDeviceKeys)
        vyn_data_erase(data, key);
}

const char *AudioDeviceKeyIn(vyn_data_t *data, int channel, const char *translatedKey)
{
    // Rejects any channel outside 1 to 6 before it is used as an index.
    if (channel < 1 || channel > AudioDeviceCount)
        return nullptr;

    const char *key = AudioDeviceKeys[channel - 1];
    // When both are present, the fixed key wins over the translated one.
    if (vyn_data_has_user_value(data, key))
        return key;
    // Older files keyed the devices by the language active when they were
    // written.
    if (translatedKey && *translatedKey && vyn_data_has_user_value(data, translatedKey))
        return translatedKey;
    return nullptr;
}

bool Write(vyn_data_t *data, const char *path)
{
    // The "tmp" and "bak" arguments are the suffixes of the temporary file and the kept backup.
    if (!vyn_data_save_json_safe(data, path, "tmp", "bak")) {
        blog(LOG_ERROR, "Could not save scene data to %s", path);
        return false;
    }
    return true;
}

// Outcomes: the file parses gives Loaded. The file is missing and the backup parses gives Loaded.
// Both are missing gives Absent. The file is bad and the backup parses gives LoadedFromBackup,
// with the file moved aside. Otherwise the result is Unreadable, and each existing file is moved
// aside.
vyn_data_t *Read(const char *path, ReadResult &result, std::vector<std::string> *movedTo)
{
    std::string file = path;
    std::string backup = file + ".bak";
    bool fileExists = os_file_exists(file.c_str());

    vyn_data_t *data = fileExists ? vyn_data_create_from_json_file(path) : nullptr;
    if (data) {
        result = ReadResult::Loaded;
        return data;
    }
    // The backup is read even when the file exists, so that a file that failed to parse can still
    // be recovered from its backup.
    data = vyn_data_create_from_json_file(backup.c_str());
    if (data && !fileExists) {
        result = ReadResult::Loaded;
        return data;
    }
    if (!fileExists && !os_file_exists(backup.c_str())) {
        result = ReadResult::Absent;
        return nullptr;
    }

    // Keep what could not be read where nothing written later replaces it:
    // the next saves rotate the backup, and would otherwise drop the file.
    result = data ? ReadResult::LoadedFromBackup : ReadResult::Unreadable;
    for (const std::string &existing : {file, backup}) {
        // A backup that was loaded stays in place, and missing files are skipped.
        if ((data && existing == backup) || !os_file_exists(existing.c_str()))
            continue;
        std::string aside = FreeAsidePath(existing);
        // If the rename fails, the error is logged but the result and the returned data do not
        // change.
        if (os_rename(existing.c_str(), aside.c_str()) == 0) {
            blog(LOG_WARNING, "Unreadable scene collection file '%s' moved to '%s'", existing.c_str(), aside.c_str());
            if (movedTo)
                movedTo->push_back(aside);
        } else {
            blog(LOG_ERROR, "Could not move unreadable scene collection file '%s' aside", existing.c_str());
        }
    }
    if (data)
        blog(LOG_WARNING, "Loaded scene collection backup '%s'", backup.c_str());
    return data;
}

} // namespace SceneCollectionFile
