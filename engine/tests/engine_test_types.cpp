/* Source types the object-model tests create. */

#include "engine_test_env.hpp"

namespace engine_test
{
namespace
{

const char *Name(void *type_data)
{
    return static_cast<const char *>(type_data);
}

// Copies width, height, text and file from the settings into the instance. Create, Update and
// CompositeUpdate all go through here, so every settings change overwrites all four fields,
// including missing_path, which MissingFiles reads.
void ReadSize(TestSourceData *d, vyn_data_t *settings)
{
    d->width = (uint32_t)vyn_data_get_int(settings, "width");
    d->height = (uint32_t)vyn_data_get_int(settings, "height");
    d->last_text = vyn_data_get_string(settings, "text");
    d->missing_path = vyn_data_get_string(settings, "file");
}

// Allocates the per-instance data and keeps the engine's source pointer, which MissingFiles,
// CompositeUpdate, EnumChildren and CutCreateHook pass back to the engine. The instance lives
// until Destroy deletes it.
void *Create(vyn_data_t *settings, vyn_source_t *source)
{
    auto *d = new TestSourceData();
    d->source = source;
    ReadSize(d, settings);
    return d;
}

// Drops the reference to the composite's child that CompositeUpdate holds, then frees the
// instance.
void Destroy(void *data)
{
    auto *d = static_cast<TestSourceData *>(data);
    vyn_source_release(d->child);
    delete d;
}

// Counts every settings update so tests can check how often an update reached the instance.
// CreateComposite sets this back to zero after its own internal call.
void Update(void *data, vyn_data_t *settings)
{
    auto *d = static_cast<TestSourceData *>(data);
    d->updates++;
    ReadSize(d, settings);
}

// Instances without settings come out 100x50 with text "hello". "file" gets no default, so
// missing_path starts empty and MissingFiles reports nothing.
void Defaults(void *, vyn_data_t *settings)
{
    vyn_data_set_default_int(settings, "width", 100);
    vyn_data_set_default_int(settings, "height", 50);
    vyn_data_set_default_string(settings, "text", "hello");
}

uint32_t Width(void *data)
{
    return static_cast<TestSourceData *>(data)->width;
}

uint32_t Height(void *data)
{
    return static_cast<TestSourceData *>(data)->height;
}

// These counters let tests check how many times the engine ran each lifecycle callback.
void Activate(void *data)
{
    static_cast<TestSourceData *>(data)->activations++;
}
void Deactivate(void *data)
{
    static_cast<TestSourceData *>(data)->deactivations++;
}
void Show(void *data)
{
    static_cast<TestSourceData *>(data)->shows++;
}
void Hide(void *data)
{
    static_cast<TestSourceData *>(data)->hides++;
}
// Besides counting, writes "saved_by_type" = 1 into the settings being saved, so a test can see
// that data written by the type reached the saved settings.
void Save(void *data, vyn_data_t *settings)
{
    static_cast<TestSourceData *>(data)->saves++;
    vyn_data_set_int(settings, "saved_by_type", 1);
}
void Load(void *data, vyn_data_t *)
{
    static_cast<TestSourceData *>(data)->loads++;
}

// Only the input type registers this, in line with its interaction flag.
void MouseClick(void *data, const struct vyn_mouse_event *, int32_t, bool, uint32_t)
{
    static_cast<TestSourceData *>(data)->mouse_clicks++;
}

// Replacement callback for a missing file. src is the source pointer that MissingFiles stored with
// the entry. It sends the new path as "file" through vyn_source_update, which reaches Update and
// ReadSize and so replaces missing_path. The temporary settings are released when the auto-release
// wrapper goes out of scope.
void ReplaceFile(void *src, const char *new_path, void *)
{
    vyn_source_t *source = static_cast<vyn_source_t *>(src);
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "file", new_path);
    vyn_source_update(source, settings);
}

// Always returns a list. The list holds one entry only when the "file" setting starts with
// "missing:" (rfind at position 0 tests for a prefix). For example "missing:a.png" gives one entry
// and "a.png" gives an empty list.
vyn_missing_files_t *MissingFiles(void *data)
{
    auto *d = static_cast<TestSourceData *>(data);
    vyn_missing_files_t *files = vyn_missing_files_create();
    if (!d->missing_path.empty() && d->missing_path.rfind("missing:", 0) == 0) {
        vyn_missing_file_t *file =
            vyn_missing_file_create(d->missing_path.c_str(), ReplaceFile, VYN_MISSING_FILE_SOURCE, d->source, nullptr);
        vyn_missing_files_add_file(files, file);
    }
    return files;
}

/* The composite shows the source named in its "child" setting. */
void CompositeUpdate(void *data, vyn_data_t *settings)
{
    auto *d = static_cast<TestSourceData *>(data);
    // Runs the plain Update first, so the size, text and update count change just as they do for
    // other types. Then the child is looked up by the name in "child".
    Update(data, settings);
    vyn_source_t *child = vyn_get_source_by_name(vyn_data_get_string(settings, "child"));
    // The child has not changed, which also covers no child before and after. The extra reference
    // from the lookup is dropped and the held one is kept.
    if (child == d->child) {
        vyn_source_release(child);
        return;
    }
    // If the engine refuses the new child, the old child stays linked and only the lookup's
    // reference is dropped.
    if (child && !vyn_source_add_active_child(d->source, child)) {
        vyn_source_release(child);
        return;
    }
    // The lookup's reference now belongs to d->child, and Destroy or the next change releases it.
    // The old child, which may be null, is unlinked and released only after the new one is stored.
    vyn_source_t *old = d->child;
    d->child = child;
    vyn_source_remove_active_child(d->source, old);
    vyn_source_release(old);
}

// Reports the single child, if there is one. The composite uses this for both its active and its
// full enumeration.
void EnumChildren(void *data, vyn_source_enum_proc_t cb, void *param)
{
    auto *d = static_cast<TestSourceData *>(data);
    if (d->child)
        cb(d->source, d->child, param);
}

void CutCreateHook(TestSourceData *d)
{
    // Turns on fixed mode for the cut transition, with a duration of 0.
    vyn_transition_enable_fixed(d->source, true, 0);
}

void *CreateComposite(vyn_data_t *settings, vyn_source_t *source)
{
    // Create reads the size and text. CompositeUpdate then links the child named in the initial
    // settings.
    auto *d = static_cast<TestSourceData *>(Create(settings, source));
    CompositeUpdate(d, settings);
    // CompositeUpdate also ran Update, which counted one update. Zeroing the count makes updates
    // mean only the updates after creation.
    d->updates = 0;
    return d;
}

void *CreateCut(vyn_data_t *settings, vyn_source_t *source)
{
    auto *d = static_cast<TestSourceData *>(Create(settings, source));
    CutCreateHook(d);
    return d;
}

void MediaPlayPause(void *data, bool pause)
{
    // Pausing or playing only records the state. The media time is left alone.
    static_cast<TestSourceData *>(data)->media_state = pause ? VYN_MEDIA_STATE_PAUSED : VYN_MEDIA_STATE_PLAYING;
}
void MediaStop(void *data)
{
    auto *d = static_cast<TestSourceData *>(data);
    d->media_state = VYN_MEDIA_STATE_STOPPED;
    d->media_time = 0;
}
void MediaRestart(void *data)
{
    auto *d = static_cast<TestSourceData *>(data);
    d->media_state = VYN_MEDIA_STATE_PLAYING;
    d->media_time = 0;
}
enum vyn_media_state MediaState(void *data)
{
    return static_cast<TestSourceData *>(data)->media_state;
}
// Every media instance reports a fixed length of 60000 ms.
int64_t MediaDuration(void *)
{
    return 60000;
}
int64_t MediaTime(void *data)
{
    return static_cast<TestSourceData *>(data)->media_time;
}
void MediaSetTime(void *data, int64_t ms)
{
    // Clamps to the 60000 ms length: -5 becomes 0, 70000 becomes 60000, and 30000 stays as it is.
    static_cast<TestSourceData *>(data)->media_time = ms < 0 ? 0 : (ms > 60000 ? 60000 : ms);
}

// Fills in the callbacks every test type shares. type_data points at the id, so Name reports the
// id as the display name. Callers override single fields before registering.
vyn_source_info BaseInfo(const char *id, enum vyn_source_type type, uint32_t flags)
{
    vyn_source_info info{};
    info.id = id;
    info.type = type;
    info.output_flags = flags;
    info.type_data = const_cast<char *>(id);
    info.get_name = Name;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_defaults = Defaults;
    info.get_width = Width;
    info.get_height = Height;
    info.activate = Activate;
    info.deactivate = Deactivate;
    info.show = Show;
    info.hide = Hide;
    info.save = Save;
    info.load = Load;
    info.missing_files = MissingFiles;
    info.icon_type = VYN_ICON_TYPE_CUSTOM;
    return info;
}

} // namespace

// Registers eight types in all: input, composite, filter, transition, cut, media, scene and a
// versioned input. All are built from BaseInfo, each with its own kind and output flags.
void RegisterTestTypes()
{
    vyn_source_info input =
        BaseInfo(kInput, VYN_SOURCE_TYPE_INPUT, VYN_SOURCE_VIDEO | VYN_SOURCE_AUDIO | VYN_SOURCE_INTERACTION);
    input.mouse_click = MouseClick;
    vyn_register_source(&input);

    vyn_source_info composite = BaseInfo(kComposite, VYN_SOURCE_TYPE_INPUT, VYN_SOURCE_VIDEO);
    composite.create = CreateComposite;
    composite.update = CompositeUpdate;
    // The same child is reported whether the engine asks for active sources or all sources.
    composite.enum_active_sources = EnumChildren;
    composite.enum_all_sources = EnumChildren;
    /* Items may name sources that load later: the link is made again at
     * the load stage. */
    composite.load = [](void *data, vyn_data_t *settings) {
        // Load runs first so the load counter moves just as for other types. CompositeUpdate then
        // retries the child lookup.
        Load(data, settings);
        CompositeUpdate(data, settings);
    };
    vyn_register_source(&composite);

    vyn_source_info filter = BaseInfo(kFilter, VYN_SOURCE_TYPE_FILTER, VYN_SOURCE_VIDEO);
    vyn_register_source(&filter);

    vyn_source_info transition = BaseInfo(kTransition, VYN_SOURCE_TYPE_TRANSITION, VYN_SOURCE_VIDEO);
    // Clearing the size callbacks leaves this transition without a size of its own.
    transition.get_width = nullptr;
    transition.get_height = nullptr;
    vyn_register_source(&transition);

    vyn_source_info cut = BaseInfo(kCut, VYN_SOURCE_TYPE_TRANSITION, VYN_SOURCE_VIDEO);
    // Differs from the plain transition only in its create hook, which switches on fixed mode.
    cut.create = CreateCut;
    vyn_register_source(&cut);

    vyn_source_info media =
        BaseInfo(kMedia, VYN_SOURCE_TYPE_INPUT, VYN_SOURCE_ASYNC_VIDEO | VYN_SOURCE_CONTROLLABLE_MEDIA);
    media.media_play_pause = MediaPlayPause;
    media.media_stop = MediaStop;
    media.media_restart = MediaRestart;
    media.media_get_state = MediaState;
    media.media_get_duration = MediaDuration;
    media.media_get_time = MediaTime;
    media.media_set_time = MediaSetTime;
    // Counts video ticks so tests can see that the engine ticks this asynchronous source.
    media.video_tick = [](void *data, float) { static_cast<TestSourceData *>(data)->ticks++; };
    vyn_register_source(&media);

    vyn_source_info scene = BaseInfo(kScene, VYN_SOURCE_TYPE_SCENE, VYN_SOURCE_VIDEO | VYN_SOURCE_COMPOSITE);
    vyn_register_source(&scene);

    /* A versioned type: "test_versioned" in its second version. */
    vyn_source_info versioned = BaseInfo("test_versioned", VYN_SOURCE_TYPE_INPUT, VYN_SOURCE_VIDEO);
    // Registers the id with version 2.
    versioned.version = 2;
    vyn_register_source(&versioned);
}

// Reads a size straight from the source's current settings. For "color_source", the instance data
// is the source itself. The settings reference from vyn_source_get_settings is released before
// returning.
static uint32_t ColourSetting(void *data, const char *name)
{
    vyn_data_t *settings = vyn_source_get_settings(static_cast<vyn_source_t *>(data));
    auto value = (uint32_t)vyn_data_get_int(settings, name);
    vyn_data_release(settings);
    return value;
}

// Registers "color_source" as a video input with custom drawing. Create returns the source pointer
// as the data, so destroy has nothing to free, and the size comes from the "width" and "height"
// settings.
void RegisterColourType()
{
    vyn_source_info color = {};
    color.id = "color_source";
    color.type = VYN_SOURCE_TYPE_INPUT;
    color.output_flags = VYN_SOURCE_VIDEO | VYN_SOURCE_CUSTOM_DRAW;
    color.get_name = [](void *) { return "Colour"; };
    color.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    color.destroy = [](void *) {};
    color.get_width = [](void *data) { return ColourSetting(data, "width"); };
    color.get_height = [](void *data) { return ColourSetting(data, "height"); };
    vyn_register_source(&color);
}

} // namespace engine_test
