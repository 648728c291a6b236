/* Encoder-type registry and encoder objects. The built-in types stand for
 * the software, hardware and AAC encoders the program knows; hardware ones
 * are registered only where the machine has them (the stand-in setting
 * VYN_STANDIN_EXTRA_ENCODERS lists extra ids, or "all"; types are never
 * withdrawn). */

#include <encoder/encoder-internal.h>
#include <core/vyn-internal.h>

#include <cstdlib>
#include <cstring>

namespace
{

using EncoderRegistry = vyn_av::TypeRegistry<vyn_encoder_type_entry>;

EncoderRegistry &encoder_registry();

/* ------------------------------------------------------------------ */
/* Built-in types */

struct BuiltinEncoder {
    // The registry key. It is also the token extra_encoder_wanted searches for.
    const char *id;
    enum vyn_encoder_type type;
    const char *codec;
    const char *name;
    // VYN_ENCODER_CAP_* bits, copied unchanged into info.caps.
    uint32_t caps;
    bool always; /* present on every machine */
    // Reached through info.get_defaults. It fills defaults for both new encoders and
    // vyn_encoder_defaults.
    void (*defaults)(vyn_data_t *settings);
};

// Walks the null-terminated array with case-sensitive strcmp. "lowercase lossless" matches, but
// "LOSSLESS" would not.
bool valid_rate_control(const char *rc)
{
    static const char *const known[] = {"CBR", "VBR", "ABR", "CRF", "CQP", "ICQ", "lossless", "CQVBR", nullptr};
    for (const char *const *k = known; *k; k++)
        if (strcmp(*k, rc) == 0)
            return true;
    return false;
}

/* The data of a built-in encoder: it checks its settings when it starts. */
struct BuiltinData {
    // The only state kept. A non-null return from builtin_create is what makes
    // vyn_encoder_add_active succeed.
    bool video;
};

// Runs when an encoder becomes active and validates its settings. Returning null makes
// vyn_encoder_add_active fail. For example, CRF mode with crf 60 is rejected. CQP mode with
// bitrate 0 passes, because only CBR, VBR and ABR need a bitrate.
void *builtin_create(vyn_data_t *settings, vyn_encoder_t *encoder)
{
    bool video = vyn_encoder_get_type(encoder) == VYN_ENCODER_VIDEO;
    const char *rc = vyn_data_get_string(settings, "rate_control");
    long long bitrate = vyn_data_get_int(settings, "bitrate");
    if (video) {
        if (!valid_rate_control(rc)) {
            blog(LOG_WARNING, "encoder '%s': unknown rate control '%s'", vyn_encoder_get_name(encoder), rc);
            return nullptr;
        }
        bool needs_bitrate = strcmp(rc, "CBR") == 0 || strcmp(rc, "VBR") == 0 || strcmp(rc, "ABR") == 0;
        // A bitrate of 0 or below is refused only for bitrate-based modes.
        if (needs_bitrate && bitrate <= 0) {
            blog(LOG_WARNING, "encoder '%s': invalid bitrate %lld", vyn_encoder_get_name(encoder), bitrate);
            return nullptr;
        }
        long long crf = vyn_data_get_int(settings, "crf");
        if (strcmp(rc, "CRF") == 0 && (crf < 0 || crf > 51)) {
            blog(LOG_WARNING, "encoder '%s': invalid CRF %lld", vyn_encoder_get_name(encoder), crf);
            return nullptr;
        }
        // A negative keyframe interval is refused without a log line.
        if (vyn_data_get_int(settings, "keyint_sec") < 0)
            return nullptr;
    } else if (bitrate <= 0) {
        blog(LOG_WARNING, "encoder '%s': invalid bitrate %lld", vyn_encoder_get_name(encoder), bitrate);
        return nullptr;
    }
    // Allocated with new. It is freed by builtin_destroy, through either remove_active or
    // encoder_destroy.
    return new BuiltinData{video};
}

void builtin_destroy(void *data)
{
    delete static_cast<BuiltinData *>(data);
}

void x264_defaults(vyn_data_t *s)
{
    // A bitrate of 2500 with CBR passes builtin_create. buffer_size matches the bitrate unless
    // use_bufsize is ticked.
    vyn_data_set_default_int(s, "bitrate", 2500);
    vyn_data_set_default_bool(s, "use_bufsize", false);
    vyn_data_set_default_int(s, "buffer_size", 2500);
    vyn_data_set_default_int(s, "keyint_sec", 0);
    vyn_data_set_default_int(s, "crf", 23);
    vyn_data_set_default_string(s, "rate_control", "CBR");
    vyn_data_set_default_string(s, "preset", "veryfast");
    vyn_data_set_default_string(s, "profile", "");
    vyn_data_set_default_string(s, "tune", "");
    vyn_data_set_default_string(s, "x264opts", "");
}

void nvenc_defaults(vyn_data_t *s)
{
    vyn_data_set_default_int(s, "bitrate", 2500);
    vyn_data_set_default_int(s, "max_bitrate", 5000);
    vyn_data_set_default_int(s, "keyint_sec", 0);
    vyn_data_set_default_int(s, "cqp", 20);
    vyn_data_set_default_string(s, "rate_control", "CBR");
    // The values used here ("p5", "qres", "hq", "high") are entries of the lists in
    // nvenc_properties.
    vyn_data_set_default_string(s, "preset2", "p5");
    vyn_data_set_default_string(s, "multipass", "qres");
    vyn_data_set_default_string(s, "tune", "hq");
    vyn_data_set_default_string(s, "profile", "high");
    vyn_data_set_default_bool(s, "lookahead", false);
    vyn_data_set_default_int(s, "bf", 2);
}

void qsv_defaults(vyn_data_t *s)
{
    vyn_data_set_default_int(s, "bitrate", 2500);
    vyn_data_set_default_int(s, "keyint_sec", 0);
    vyn_data_set_default_string(s, "rate_control", "CBR");
    vyn_data_set_default_string(s, "target_usage", "balanced");
    vyn_data_set_default_string(s, "profile", "high");
    // All four quality values start at 23, inside their 1 to 51 range.
    vyn_data_set_default_int(s, "icq_quality", 23);
    vyn_data_set_default_int(s, "qpi", 23);
    vyn_data_set_default_int(s, "qpp", 23);
    vyn_data_set_default_int(s, "qpb", 23);
}

void amf_defaults(vyn_data_t *s)
{
    vyn_data_set_default_int(s, "bitrate", 2500);
    vyn_data_set_default_int(s, "keyint_sec", 0);
    vyn_data_set_default_int(s, "cqp", 20);
    vyn_data_set_default_string(s, "rate_control", "CBR");
    vyn_data_set_default_string(s, "preset", "quality");
    vyn_data_set_default_string(s, "profile", "high");
}

void vt_defaults(vyn_data_t *s)
{
    vyn_data_set_default_int(s, "bitrate", 2500);
    vyn_data_set_default_int(s, "keyint_sec", 0);
    vyn_data_set_default_double(s, "quality", 0.6);
    // ABR needs a positive bitrate, and the bitrate of 2500 set above satisfies it.
    vyn_data_set_default_string(s, "rate_control", "ABR");
    vyn_data_set_default_string(s, "profile", "high");
    vyn_data_set_default_bool(s, "bframes", true);
}

// Shared by every built-in audio type, including the opus one.
void aac_defaults(vyn_data_t *s)
{
    vyn_data_set_default_int(s, "bitrate", 128);
    vyn_data_set_default_string(s, "rate_control", "CBR");
    // A samplerate of 0 makes vyn_encoder_get_sample_rate report 48000.
    vyn_data_set_default_int(s, "samplerate", 0);
}

// fill_builtin_encoders visits these entries in this order. Entries with always false are
// registered only when VYN_STANDIN_EXTRA_ENCODERS names them or is "all".
const BuiltinEncoder builtin_encoders[] = {
    {"vyn_x264", VYN_ENCODER_VIDEO, "h264", "x264", 0, true, x264_defaults},
    {"com.apple.videotoolbox.videoencoder.ave.avc", VYN_ENCODER_VIDEO, "h264", "Apple VT H264 Hardware Encoder",
     VYN_ENCODER_CAP_DYN_BITRATE, true, vt_defaults},
    {"com.apple.videotoolbox.videoencoder.h264.gva", VYN_ENCODER_VIDEO, "h264", "Apple VT H264 Hardware Encoder",
     VYN_ENCODER_CAP_DYN_BITRATE, false, vt_defaults},
    {"com.apple.videotoolbox.videoencoder.h264", VYN_ENCODER_VIDEO, "h264", "Apple VT H264 Software Encoder",
     VYN_ENCODER_CAP_DYN_BITRATE, true, vt_defaults},
    {"vyn_qsv11", VYN_ENCODER_VIDEO, "h264", "QuickSync H.264", VYN_ENCODER_CAP_DYN_BITRATE, false, qsv_defaults},
    {"h264_texture_amf", VYN_ENCODER_VIDEO, "h264", "AMD HW H.264 (AVC)",
     VYN_ENCODER_CAP_PASS_TEXTURE | VYN_ENCODER_CAP_DYN_BITRATE, false, amf_defaults},
    {"h265_texture_amf", VYN_ENCODER_VIDEO, "hevc", "AMD HW H.265 (HEVC)",
     VYN_ENCODER_CAP_PASS_TEXTURE | VYN_ENCODER_CAP_DYN_BITRATE, false, amf_defaults},
    {"amd_amf_h264", VYN_ENCODER_VIDEO, "h264", "AMD Advanced Media Framework (H.264)", VYN_ENCODER_CAP_DEPRECATED,
     false, amf_defaults},
    {"zuk_nvenc", VYN_ENCODER_VIDEO, "h264", "NVIDIA NVENC H.264",
     VYN_ENCODER_CAP_PASS_TEXTURE | VYN_ENCODER_CAP_DYN_BITRATE | VYN_ENCODER_CAP_ROI, false, nvenc_defaults},
    {"ffmpeg_nvenc", VYN_ENCODER_VIDEO, "h264", "NVIDIA NVENC H.264 (FFmpeg)", VYN_ENCODER_CAP_DEPRECATED, false,
     nvenc_defaults},
    {"zuk_hevc_nvenc", VYN_ENCODER_VIDEO, "hevc", "NVIDIA NVENC HEVC",
     VYN_ENCODER_CAP_PASS_TEXTURE | VYN_ENCODER_CAP_DYN_BITRATE | VYN_ENCODER_CAP_ROI, false, nvenc_defaults},
    {"ffmpeg_hevc_nvenc", VYN_ENCODER_VIDEO, "hevc", "NVIDIA NVENC HEVC (FFmpeg)", VYN_ENCODER_CAP_DEPRECATED, false,
     nvenc_defaults},
    {"zuk_av1_nvenc", VYN_ENCODER_VIDEO, "av1", "NVIDIA NVENC AV1",
     VYN_ENCODER_CAP_PASS_TEXTURE | VYN_ENCODER_CAP_DYN_BITRATE | VYN_ENCODER_CAP_ROI, false, nvenc_defaults},
    {"ffmpeg_aac", VYN_ENCODER_AUDIO, "AAC", "FFmpeg AAC", 0, true, aac_defaults},
    {"CoreAudio_AAC", VYN_ENCODER_AUDIO, "AAC", "CoreAudio AAC", 0, true, aac_defaults},
    {"ffmpeg_opus", VYN_ENCODER_AUDIO, "opus", "FFmpeg Opus", 0, true, aac_defaults},
    {"mf_aac", VYN_ENCODER_AUDIO, "AAC", "MediaFoundation AAC Encoder", 0, false, aac_defaults},
    {"libfdk_aac", VYN_ENCODER_AUDIO, "AAC", "libfdk AAC", 0, false, aac_defaults},
};

const char *builtin_name(void *type_data)
{
    // type_data points at an entry of builtin_encoders, so the returned name lives as long as the
    // program.
    return static_cast<const BuiltinEncoder *>(type_data)->name;
}

bool extra_encoder_wanted(const char *id)
{
    // Read on every call, so a changed value takes effect on the next registry access.
    std::string extra = vyn_standin_setting("VYN_STANDIN_EXTRA_ENCODERS");
    if (extra.empty())
        return false;
    if (extra == "all")
        return true;
    // Wrapping in commas makes only whole items match. With "zuk_nvenc,vyn_qsv11", searching
    // ",vyn_qsv11," succeeds, while ",nvenc," does not. Spaces are kept, so "a, b" does not match
    // "b".
    std::string list = "," + extra + ",";
    return list.find(std::string(",") + id + ",") != std::string::npos;
}

void add_type(EncoderRegistry &reg, const struct vyn_encoder_info *info, size_t size)
{
    // add can return null, in which case nothing more is done.
    vyn_encoder_type_entry *entry = reg.add(info, size, "vyn_register_encoder");
    if (entry) {
        // The codec is copied into the entry and info.codec is repointed at that copy, so the
        // caller's string need not outlive registration. A null codec stays null.
        entry->codec = info->codec ? info->codec : "";
        entry->info.codec = info->codec ? entry->codec.c_str() : nullptr;
    }
}

void fill_builtin_encoders(EncoderRegistry &reg)
{
    for (const BuiltinEncoder &b : builtin_encoders) {
        // Skips ids already present, so repeated fills never add duplicates. A type registered
        // earlier under a built-in id keeps its place.
        if ((!b.always && !extra_encoder_wanted(b.id)) || reg.find(b.id))
            continue;
        struct vyn_encoder_info info = {};
        info.id = b.id;
        info.type = b.type;
        info.codec = b.codec;
        info.get_name = builtin_name;
        info.create = builtin_create;
        info.destroy = builtin_destroy;
        info.get_defaults = b.defaults;
        // May be null for an id that matches none of the tests.
        info.get_properties = vyn_builtin_encoder_properties_of(b.id, b.type);
        info.caps = b.caps;
        // const_cast is needed only because type_data is void*. builtin_name just reads through
        // it.
        info.type_data = const_cast<BuiltinEncoder *>(&b);
        add_type(reg, &info, sizeof(info));
    }
}

/* The registry, with the built-in types the machine has; extra encoders
 * named in the stand-in setting later are added when first looked at. */
EncoderRegistry &encoder_registry()
{
    // Function-local statics are initialised once, even with several threads, and fill_mutex
    // serialises the fills.
    static EncoderRegistry reg;
    static std::mutex fill_mutex;
    static bool filled = false;
    static std::string seen_extra;
    // Read before taking the lock. A changed value triggers another fill that adds newly named
    // types. Types added earlier are kept even if the setting later drops them.
    std::string extra = vyn_standin_setting("VYN_STANDIN_EXTRA_ENCODERS");
    std::lock_guard lock(fill_mutex);
    if (!filled || extra != seen_extra) {
        filled = true;
        seen_extra = extra;
        fill_builtin_encoders(reg);
    }
    return reg;
}

} // namespace

const vyn_encoder_type_entry *vyn_find_encoder_type(const char *id)
{
    return encoder_registry().find(id);
}

void vyn_register_encoder_s(const struct vyn_encoder_info *info, size_t size)
{
    add_type(encoder_registry(), info, size);
}

bool vyn_enum_encoder_types(size_t idx, const char **id)
{
    return encoder_registry().at(idx, id);
}

enum vyn_encoder_type vyn_get_encoder_type(const char *id)
{
    const vyn_encoder_type_entry *t = vyn_find_encoder_type(id);
    // An unknown id reports VYN_ENCODER_AUDIO, not an error.
    return t ? t->info.type : VYN_ENCODER_AUDIO;
}

uint32_t vyn_get_encoder_caps(const char *encoder_id)
{
    const vyn_encoder_type_entry *t = vyn_find_encoder_type(encoder_id);
    return t ? t->info.caps : 0;
}

const char *vyn_get_encoder_codec(const char *id)
{
    const vyn_encoder_type_entry *t = vyn_find_encoder_type(id);
    // Points into the entry's own codec string, which was set in add_type.
    return t ? t->info.codec : nullptr;
}

const char *vyn_encoder_get_display_name(const char *id)
{
    const vyn_encoder_type_entry *t = vyn_find_encoder_type(id);
    return t && t->info.get_name ? t->info.get_name(t->info.type_data) : nullptr;
}

vyn_properties_t *vyn_get_encoder_properties(const char *id)
{
    const vyn_encoder_type_entry *t = vyn_find_encoder_type(id);
    if (!t || !t->info.get_properties)
        return nullptr;
    // No instance exists here, so the callback receives null data.
    return t->info.get_properties(nullptr);
}

vyn_data_t *vyn_encoder_defaults(const char *id)
{
    const vyn_encoder_type_entry *t = vyn_find_encoder_type(id);
    if (!t)
        return nullptr;
    // Builds fresh defaults with no user settings applied on top.
    return vyn_av::settings_with_defaults(t->info.get_defaults, nullptr);
}

/* ------------------------------------------------------------------ */
/* Encoder objects */

static void encoder_destroy(vyn_encoder_t *encoder)
{
    // context.data is non-null only while the encoder is active. This branch frees it only when
    // the last reference goes away without a matching remove_active.
    if (encoder->context.data && encoder->type->info.destroy)
        encoder->type->info.destroy(encoder->context.data);
    // Drops the reference that encoder_create took on hotkey_data.
    vyn_data_release(encoder->hotkey_data);
    vyn_av::context_free(encoder->context);
    delete encoder;
}

static void encoder_release_context(vyn_context_data *context)
{
    // The cast back assumes the context pointer passed here is the encoder's own address.
    vyn_encoder_release(reinterpret_cast<vyn_encoder_t *>(context));
}

static const char *encoder_context_id(vyn_context_data *context)
{
    return reinterpret_cast<vyn_encoder_t *>(context)->type->id.c_str();
}

// Checks come in this order: null id, known type, matching kind, then the forced-failure test,
// which applies only to video. No type create call happens here; that waits for
// vyn_encoder_add_active.
static vyn_encoder_t *encoder_create(const char *id, const char *name, vyn_data_t *settings, size_t mixer_idx,
                                     vyn_data_t *hotkey_data, enum vyn_encoder_type kind, const char *func)
{
    VYN_CHECK_PTR(id, "id", nullptr);
    const vyn_encoder_type_entry *type = vyn_find_encoder_type(id);
    if (!type) {
        blog(LOG_ERROR, "%s: encoder '%s' not found", func, id);
        return nullptr;
    }
    if (type->info.type != kind) {
        blog(LOG_ERROR, "%s: encoder '%s' is not a%s encoder", func, id,
             kind == VYN_ENCODER_VIDEO ? " video" : "n audio");
        return nullptr;
    }
    if (kind == VYN_ENCODER_VIDEO && vyn_test_should_fail(VYN_TEST_FAIL_ENCODER_CREATE)) {
        blog(LOG_ERROR, "%s: encoder '%s' could not be created", func, id);
        return nullptr;
    }
    vyn_encoder_t *encoder = new vyn_encoder;
    vyn_av::context_init(encoder->context, VYN_OBJ_TYPE_ENCODER, name, false);
    encoder->context.release = encoder_release_context;
    encoder->context.get_id = encoder_context_id;
    encoder->type = type;
    encoder->mixer_idx = mixer_idx;
    // The given settings are layered over the type's defaults. A null settings argument leaves
    // only the defaults.
    encoder->context.settings = vyn_av::settings_with_defaults(type->info.get_defaults, settings);
    if (hotkey_data) {
        // A reference is taken here and dropped in encoder_destroy.
        vyn_data_addref(hotkey_data);
        encoder->hotkey_data = hotkey_data;
    }
    static const char *signals[] = {"void reconfigure(ptr encoder)", nullptr};
    signal_handler_add_array(encoder->context.signals, signals);
    blog(LOG_DEBUG, "encoder '%s' (%s) created", encoder->context.name.c_str(), id);
    return encoder;
}

vyn_encoder_t *vyn_video_encoder_create(const char *id, const char *name, vyn_data_t *settings, vyn_data_t *hotkey_data)
{
    // Video encoders always get mixer index 0.
    return encoder_create(id, name, settings, 0, hotkey_data, VYN_ENCODER_VIDEO, __func__);
}

vyn_encoder_t *vyn_audio_encoder_create(const char *id, const char *name, vyn_data_t *settings, size_t mixer_idx,
                                        vyn_data_t *hotkey_data)
{
    // Valid indices run from 0 to MAX_AUDIO_MIXES minus one.
    if (mixer_idx >= MAX_AUDIO_MIXES) {
        blog(LOG_ERROR, "%s: mixer index %zu out of range", __func__, mixer_idx);
        return nullptr;
    }
    return encoder_create(id, name, settings, mixer_idx, hotkey_data, VYN_ENCODER_AUDIO, __func__);
}

vyn_encoder_t *vyn_encoder_get_ref(vyn_encoder_t *encoder)
{
    if (!encoder)
        return nullptr;
    // Returns null instead of the encoder when try_addref refuses.
    return vyn_av::try_addref(encoder->context.control) ? encoder : nullptr;
}

void vyn_encoder_release(vyn_encoder_t *encoder)
{
    if (!encoder)
        return;
    // Only the call that reports the last release destroys the encoder.
    if (vyn_av::release(encoder->context.control))
        encoder_destroy(encoder);
}

vyn_weak_encoder_t *vyn_encoder_get_weak_encoder(vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    return static_cast<vyn_weak_encoder_t *>(vyn_av::weak_addref(encoder->context.control));
}

vyn_encoder_t *vyn_weak_encoder_get_encoder(vyn_weak_encoder_t *weak)
{
    if (!weak || !vyn_av::try_addref(weak))
        return nullptr;
    // The weak reference keeps the object pointer. A successful try_addref gives the caller a
    // strong reference.
    return reinterpret_cast<vyn_encoder_t *>(weak->object);
}

void vyn_weak_encoder_addref(vyn_weak_encoder_t *weak)
{
    vyn_av::weak_addref(weak);
}

void vyn_weak_encoder_release(vyn_weak_encoder_t *weak)
{
    vyn_av::weak_release(weak);
}

bool vyn_weak_encoder_references_encoder(vyn_weak_encoder_t *weak, vyn_encoder_t *encoder)
{
    // A weak reference from another encoder, or with no live strong references left, yields false.
    return weak && encoder && encoder->context.control == weak && weak->refs.load() > 0;
}

const char *vyn_encoder_get_name(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    std::lock_guard lock(encoder->mutex);
    // The returned pointer points into the encoder's name string, which vyn_encoder_set_name
    // replaces.
    return encoder->context.name.c_str();
}

void vyn_encoder_set_name(vyn_encoder_t *encoder, const char *name)
{
    VYN_CHECK_PTR(encoder, "encoder", );
    std::lock_guard lock(encoder->mutex);
    encoder->context.name = name ? name : "";
    // A null name stores "" and records that no name was given.
    encoder->context.has_name = name != nullptr;
}

const char *vyn_encoder_get_id(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    return encoder->type->id.c_str();
}

enum vyn_encoder_type vyn_encoder_get_type(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", VYN_ENCODER_AUDIO);
    return encoder->type->info.type;
}

const char *vyn_encoder_get_codec(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    return encoder->type->info.codec;
}

uint32_t vyn_encoder_get_caps(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", 0);
    return encoder->type->info.caps;
}

void vyn_encoder_update(vyn_encoder_t *encoder, vyn_data_t *settings)
{
    VYN_CHECK_PTR(encoder, "encoder", );
    if (!settings)
        return;
    // Merges into the stored settings. The type's update is called only while the encoder is
    // active, when data is non-null.
    vyn_data_apply(encoder->context.settings, settings);
    void *data;
    {
        std::lock_guard lock(encoder->mutex);
        // Read under mutex because add_active and remove_active set and clear it there.
        data = encoder->context.data;
    }
    if (data && encoder->type->info.update)
        encoder->type->info.update(data, encoder->context.settings);
}

vyn_data_t *vyn_encoder_get_settings(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    // The caller receives its own reference and must release it.
    vyn_data_addref(encoder->context.settings);
    return encoder->context.settings;
}

vyn_data_t *vyn_encoder_get_defaults(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    return vyn_av::settings_with_defaults(encoder->type->info.get_defaults, nullptr);
}

vyn_properties_t *vyn_encoder_properties(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    if (!encoder->type->info.get_properties)
        return nullptr;
    // Passes the instance data, which is null while the encoder is inactive.
    return encoder->type->info.get_properties(encoder->context.data);
}

void vyn_encoder_set_video(vyn_encoder_t *encoder, video_t *video)
{
    VYN_CHECK_PTR(encoder, "encoder", );
    if (encoder->type->info.type != VYN_ENCODER_VIDEO) {
        blog(LOG_WARNING, "%s: encoder '%s' is not a video encoder", __func__, encoder->context.name.c_str());
        return;
    }
    std::lock_guard lock(encoder->mutex);
    encoder->video = video;
}

void vyn_encoder_set_audio(vyn_encoder_t *encoder, audio_t *audio)
{
    VYN_CHECK_PTR(encoder, "encoder", );
    if (encoder->type->info.type != VYN_ENCODER_AUDIO) {
        blog(LOG_WARNING, "%s: encoder '%s' is not an audio encoder", __func__, encoder->context.name.c_str());
        return;
    }
    std::lock_guard lock(encoder->mutex);
    encoder->audio = audio;
}

video_t *vyn_encoder_video(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    std::lock_guard lock(encoder->mutex);
    return encoder->video;
}

audio_t *vyn_encoder_audio(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    std::lock_guard lock(encoder->mutex);
    return encoder->audio;
}

void vyn_encoder_set_scaled_size(vyn_encoder_t *encoder, uint32_t width, uint32_t height)
{
    VYN_CHECK_PTR(encoder, "encoder", );
    // The size cannot change while any output uses the encoder.
    if (encoder->active_refs.load() > 0) {
        blog(LOG_WARNING, "%s: encoder '%s' is active, cannot set the scaled size", __func__,
             encoder->context.name.c_str());
        return;
    }
    std::lock_guard lock(encoder->mutex);
    encoder->scaled_width = width;
    encoder->scaled_height = height;
}

bool vyn_encoder_scaling_enabled(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", false);
    std::lock_guard lock(encoder->mutex);
    // Both sides must be non-zero. For example, 1280 by 0 reports false.
    return encoder->scaled_width && encoder->scaled_height;
}

uint32_t vyn_encoder_get_width(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", 0);
    std::lock_guard lock(encoder->mutex);
    return encoder->scaled_width;
}

uint32_t vyn_encoder_get_height(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", 0);
    std::lock_guard lock(encoder->mutex);
    return encoder->scaled_height;
}

void vyn_encoder_set_preferred_video_format(vyn_encoder_t *encoder, enum video_format format)
{
    VYN_CHECK_PTR(encoder, "encoder", );
    std::lock_guard lock(encoder->mutex);
    encoder->preferred_format = format;
}

enum video_format vyn_encoder_get_preferred_video_format(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", VIDEO_FORMAT_NONE);
    std::lock_guard lock(encoder->mutex);
    return encoder->preferred_format;
}

size_t vyn_encoder_get_mixer_index(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", 0);
    return encoder->mixer_idx;
}

uint32_t vyn_encoder_get_sample_rate(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", 0);
    long long rate = vyn_data_get_int(encoder->context.settings, "samplerate");
    // A value of 0 or below, as in aac_defaults, falls back to 48000.
    return rate > 0 ? (uint32_t)rate : 48000;
}

bool vyn_encoder_active(const vyn_encoder_t *encoder)
{
    // A null encoder reports inactive without logging.
    return encoder && encoder->active_refs.load() > 0;
}

vyn_encoder_t *vyn_encoder_get_paired_encoder(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    std::lock_guard lock(encoder->mutex);
    // Returns a new strong reference, or null if there is no pairing. The caller must release it.
    return vyn_encoder_get_ref(encoder->paired);
}

signal_handler_t *vyn_encoder_get_signal_handler(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    return encoder->context.signals;
}

proc_handler_t *vyn_encoder_get_proc_handler(const vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    return encoder->context.procs;
}

void *vyn_encoder_get_type_data(vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(encoder, "encoder", nullptr);
    // For built-in types this is their entry in builtin_encoders.
    return encoder->type->info.type_data;
}

/* ------------------------------------------------------------------ */
/* Use by outputs */

bool vyn_encoder_add_active(vyn_encoder_t *encoder)
{
    // A null encoder counts as success, so an output lacking one encoder can still start.
    if (!encoder)
        return true;
    // use_mutex keeps two outputs starting together from both calling create.
    std::lock_guard lock(encoder->use_mutex);
    // Only the first user creates the data. A type without create still has its count incremented.
    if (encoder->active_refs.load() == 0 && encoder->type->info.create) {
        void *data = encoder->type->info.create(encoder->context.settings, encoder);
        if (!data) {
            blog(LOG_ERROR, "encoder '%s' (%s) failed to initialize", encoder->context.name.c_str(),
                 encoder->type->id.c_str());
            // On failure the count is left unchanged.
            return false;
        }
        // Stored under mutex so vyn_encoder_update reads either null or the finished data.
        std::lock_guard data_lock(encoder->mutex);
        encoder->context.data = data;
    }
    encoder->active_refs.fetch_add(1);
    return true;
}

void vyn_encoder_remove_active(vyn_encoder_t *encoder)
{
    if (!encoder)
        return;
    std::lock_guard lock(encoder->use_mutex);
    // fetch_sub returns the old count. Only the user that brings it from 1 to 0 tears down.
    if (encoder->active_refs.fetch_sub(1) != 1)
        return;
    void *data;
    {
        std::lock_guard data_lock(encoder->mutex);
        data = encoder->context.data;
        // Cleared under the lock before destroy runs outside it.
        encoder->context.data = nullptr;
    }
    if (data && encoder->type->info.destroy)
        encoder->type->info.destroy(data);
}

// Each encoder's mutex is taken separately, never both at once. The pointers are borrowed and no
// references are taken.
void vyn_encoder_pair(vyn_encoder_t *video, vyn_encoder_t *audio)
{
    if (!video || !audio)
        return;
    {
        std::lock_guard lock(video->mutex);
        video->paired = audio;
    }
    std::lock_guard lock(audio->mutex);
    audio->paired = video;
}

void vyn_encoder_unpair(vyn_encoder_t *video, vyn_encoder_t *audio)
{
    if (video) {
        std::lock_guard lock(video->mutex);
        // Cleared only if it still names this partner, so a stale unpair leaves a newer pairing
        // alone. Null arguments are tolerated.
        if (video->paired == audio)
            video->paired = nullptr;
    }
    if (audio) {
        std::lock_guard lock(audio->mutex);
        if (audio->paired == video)
            audio->paired = nullptr;
    }
}

long long vyn_encoder_setting_int(const vyn_encoder_t *encoder, const char *name)
{
    // A null encoder yields 0.
    return encoder ? vyn_data_get_int(encoder->context.settings, name) : 0;
}
