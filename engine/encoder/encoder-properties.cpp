/* Property lists of the built-in encoder types. */

#include <encoder/encoder-internal.h>

#include <core/vyn-properties.h>

#include <cstring>

namespace
{

// Wraps vyn_properties_add_list with string values and adds each item as a label/value pair in the
// order given. The property is not returned, so callers that need it look it up again by name.
void add_string_list(vyn_properties_t *props, const char *name, const char *description,
                     std::initializer_list<std::pair<const char *, const char *>> items)
{
    vyn_property_t *p = vyn_properties_add_list(props, name, description, VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
    for (const auto &item : items)
        vyn_property_list_add_string(p, item.first, item.second);
}

/* Shows the settings that the chosen rate control uses. */
bool rate_control_modified(vyn_properties_t *props, vyn_property_t *, vyn_data_t *settings)
{
    // The mode string decides which of the fields below are shown. For example, "CQP" shows cqp,
    // qpi, qpp and qpb and hides bitrate, max_bitrate, use_bufsize, buffer_size, crf, icq_quality
    // and quality. Modes not named here, such as "lossless", hide all of them.
    std::string rc = vyn_data_get_string(settings, "rate_control");
    // These are the same three modes that builtin_create requires a positive bitrate for.
    bool bitrate = rc == "CBR" || rc == "VBR" || rc == "ABR";
    struct Visibility {
        const char *name;
        bool visible;
    } rules[] = {
        {"bitrate", bitrate},         {"max_bitrate", rc == "VBR"},
        {"use_bufsize", bitrate},     {"buffer_size", bitrate && vyn_data_get_bool(settings, "use_bufsize")},
        {"crf", rc == "CRF"},         {"cqp", rc == "CQP"},
        {"icq_quality", rc == "ICQ"}, {"qpi", rc == "CQP"},
        {"qpp", rc == "CQP"},         {"qpb", rc == "CQP"},
        {"quality", rc == "CRF"},
    };
    // A single table serves every encoder type. Names a given list lacks are skipped through the
    // null check, so each list only needs the fields it actually has.
    for (const Visibility &v : rules)
        if (vyn_property_t *p = vyn_properties_get(props, v.name))
            vyn_property_set_visible(p, v.visible);
    // Returns true in every case.
    return true;
}

vyn_property_t *add_rate_control(vyn_properties_t *props,
                                 std::initializer_list<std::pair<const char *, const char *>> items)
{
    // The list is added first and the callback attached after, because the callback can only be
    // set on an existing property.
    add_string_list(props, "rate_control", "Rate Control", items);
    vyn_property_t *p = vyn_properties_get(props, "rate_control");
    // Changing the mode re-runs rate_control_modified, which keeps the visible fields in step with
    // the chosen mode.
    vyn_property_set_modified_callback(p, rate_control_modified);
    return p;
}

void add_bitrate(vyn_properties_t *props)
{
    // Range is 50 to 10000000 in steps of 50. The " Kbps" suffix marks the unit.
    vyn_property_t *p = vyn_properties_add_int(props, "bitrate", "Bitrate", 50, 10000000, 50);
    vyn_property_int_set_suffix(p, " Kbps");
}

void add_keyint(vyn_properties_t *props)
{
    // Range is 0 to 20 in steps of 1. The label says that 0 means automatic.
    vyn_property_t *p = vyn_properties_add_int(props, "keyint_sec", "Keyframe Interval (0=auto)", 0, 20, 1);
    vyn_property_int_set_suffix(p, " s");
}

// The keys and values here match what x264_defaults sets. The void* argument is ignored.
vyn_properties_t *x264_properties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    add_rate_control(props, {{"CBR", "CBR"}, {"ABR", "ABR"}, {"VBR", "VBR"}, {"CRF", "CRF"}});
    add_bitrate(props);
    // A second trigger for rate_control_modified, so ticking this box shows or hides buffer_size.
    vyn_property_t *bufsize = vyn_properties_add_bool(props, "use_bufsize", "Use Custom Buffer Size");
    vyn_property_set_modified_callback(bufsize, rate_control_modified);
    vyn_properties_add_int(props, "buffer_size", "Buffer Size", 0, 10000000, 1);
    // Range 0 to 51, the same range builtin_create enforces for CRF mode.
    vyn_properties_add_int(props, "crf", "CRF", 0, 51, 1);
    add_keyint(props);
    add_string_list(props, "preset", "CPU Usage Preset",
                    {{"ultrafast", "ultrafast"},
                     {"superfast", "superfast"},
                     {"veryfast", "veryfast"},
                     {"faster", "faster"},
                     {"fast", "fast"},
                     {"medium", "medium"},
                     {"slow", "slow"},
                     {"slower", "slower"},
                     {"veryslow", "veryslow"},
                     {"placebo", "placebo"}});
    // "(None)" maps to the empty string, which is the default x264_defaults sets for profile and
    // tune.
    add_string_list(props, "profile", "Profile",
                    {{"(None)", ""}, {"baseline", "baseline"}, {"main", "main"}, {"high", "high"}});
    add_string_list(props, "tune", "Tune",
                    {{"(None)", ""},
                     {"film", "film"},
                     {"animation", "animation"},
                     {"grain", "grain"},
                     {"stillimage", "stillimage"},
                     {"psnr", "psnr"},
                     {"ssim", "ssim"},
                     {"fastdecode", "fastdecode"},
                     {"zerolatency", "zerolatency"}});
    vyn_properties_add_text(props, "x264opts", "x264 Options (separated by space)", VYN_TEXT_DEFAULT);
    return props;
}

vyn_properties_t *nvenc_properties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    // The "Lossless" entry stores "lossless". valid_rate_control accepts it, and
    // rate_control_modified hides every rate field for it.
    add_rate_control(props, {{"CBR", "CBR"}, {"CQP", "CQP"}, {"VBR", "VBR"}, {"Lossless", "lossless"}});
    add_bitrate(props);
    // Shown only under VBR. nvenc_defaults sets it to 5000.
    vyn_properties_add_int(props, "max_bitrate", "Maximum Bitrate", 50, 300000, 50);
    vyn_properties_add_int(props, "cqp", "CQ Level", 1, 51, 1);
    add_keyint(props);
    // Stored under "preset2", not "preset". nvenc_defaults picks "p5".
    add_string_list(props, "preset2", "Preset",
                    {{"P1: Fastest (Lowest Quality)", "p1"},
                     {"P2: Faster (Lower Quality)", "p2"},
                     {"P3: Fast (Low Quality)", "p3"},
                     {"P4: Medium (Medium Quality)", "p4"},
                     {"P5: Slow (Good Quality)", "p5"},
                     {"P6: Slower (Better Quality)", "p6"},
                     {"P7: Slowest (Best Quality)", "p7"}});
    add_string_list(props, "tune", "Tuning",
                    {{"High Quality", "hq"}, {"Low Latency", "ll"}, {"Ultra Low Latency", "ull"}});
    add_string_list(props, "multipass", "Multipass Mode",
                    {{"Single Pass", "disabled"},
                     {"Two Passes (Quarter Resolution)", "qres"},
                     {"Two Passes (Full Resolution)", "fullres"}});
    add_string_list(props, "profile", "Profile", {{"high", "high"}, {"main", "main"}, {"baseline", "baseline"}});
    vyn_properties_add_bool(props, "lookahead", "Look-ahead");
    vyn_properties_add_int(props, "bf", "Max B-frames", 0, 4, 1);
    return props;
}

vyn_properties_t *qsv_properties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    // Each QP field has the range 1 to 51. qsv_defaults sets all four to 23.
    add_rate_control(props, {{"CBR", "CBR"}, {"VBR", "VBR"}, {"CQP", "CQP"}, {"ICQ", "ICQ"}});
    add_bitrate(props);
    vyn_properties_add_int(props, "icq_quality", "ICQ Quality", 1, 51, 1);
    vyn_properties_add_int(props, "qpi", "QPI", 1, 51, 1);
    vyn_properties_add_int(props, "qpp", "QPP", 1, 51, 1);
    vyn_properties_add_int(props, "qpb", "QPB", 1, 51, 1);
    add_keyint(props);
    add_string_list(props, "target_usage", "Target Usage",
                    {{"Quality", "quality"}, {"Balanced", "balanced"}, {"Speed", "speed"}});
    add_string_list(props, "profile", "Profile", {{"high", "high"}, {"main", "main"}, {"baseline", "baseline"}});
    return props;
}

vyn_properties_t *amf_properties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    add_rate_control(props, {{"CBR", "CBR"}, {"CQP", "CQP"}, {"VBR", "VBR"}});
    add_bitrate(props);
    vyn_properties_add_int(props, "cqp", "CQP", 0, 51, 1);
    add_keyint(props);
    add_string_list(props, "preset", "Preset", {{"Quality", "quality"}, {"Balanced", "balanced"}, {"Speed", "speed"}});
    add_string_list(props, "profile", "Profile", {{"high", "high"}, {"main", "main"}, {"baseline", "baseline"}});
    return props;
}

vyn_properties_t *vt_properties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    // The labels differ from the stored values. "Constant Quality" stores "CRF", which is what
    // shows the quality slider.
    add_rate_control(props, {{"Constant Bitrate", "CBR"}, {"Average Bitrate", "ABR"}, {"Constant Quality", "CRF"}});
    add_bitrate(props);
    // A float from 0 to 1 in steps of 0.01. vt_defaults sets 0.6.
    vyn_properties_add_float_slider(props, "quality", "Quality", 0.0, 1.0, 0.01);
    add_keyint(props);
    add_string_list(props, "profile", "Profile", {{"baseline", "baseline"}, {"main", "main"}, {"high", "high"}});
    vyn_properties_add_bool(props, "bframes", "Allow B-frames");
    return props;
}

/* The bit rates an audio encoder offers, as a list of numbers. */
vyn_properties_t *audio_properties(void *)
{
    vyn_properties_t *props = vyn_properties_create();
    // An integer list whose labels are the decimal text of each value, for example "128" for 128.
    // There are 13 values from 32 to 320. aac_defaults' 128 is one of them.
    vyn_property_t *p = vyn_properties_add_list(props, "bitrate", "Bitrate", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_INT);
    for (int kbps : {32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 288, 320})
        vyn_property_list_add_int(p, std::to_string(kbps).c_str(), kbps);
    return props;
}

} // namespace

// Chooses a callback by id. Exact matches and substring tests are checked in this order, and the
// first hit wins. For example, "zuk_hevc_nvenc" hits the nvenc test, and "amd_amf_h264" hits the
// amf test. A null id becomes "". An unmatched audio type gets the bit-rate list; any other
// unmatched id gets null.
vyn_properties_t *(*vyn_builtin_encoder_properties_of(const char *id, enum vyn_encoder_type type))(void *)
{
    std::string name = id ? id : "";
    if (name == "vyn_x264")
        return x264_properties;
    if (name.find("nvenc") != std::string::npos)
        return nvenc_properties;
    if (name == "vyn_qsv11")
        return qsv_properties;
    if (name.find("amf") != std::string::npos)
        return amf_properties;
    // rfind with position 0 is a prefix test. It matches all three videotoolbox ids.
    if (name.rfind("com.apple.videotoolbox", 0) == 0)
        return vt_properties;
    if (type == VYN_ENCODER_AUDIO)
        return audio_properties;
    return nullptr;
}
