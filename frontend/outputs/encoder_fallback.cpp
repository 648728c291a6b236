/*
 * Decides which advanced-mode encoder stands in for one that the machine or the service does not
 * offer, and carries portable settings over to it. The offer tests combine encoder kind,
 * capability flags, codec and the service's codec list. ReplacementEncoderType first walks the
 * encoder table's fallback chain, then all registered types, using the caller's offer test.
 */
#include "outputs/encoder_fallback.hpp"

#include <cstring>

#include "outputs/simple_encoders.hpp"

namespace
{

// A type that carries either flag is hidden from the lists.
constexpr uint32_t HiddenEncoderCaps = VYN_ENCODER_CAP_DEPRECATED | VYN_ENCODER_CAP_INTERNAL;

// The settings that mean the same to every video encoder.
const char *const sharedEncoderSettings[] = {"bitrate", "rate_control", "keyint_sec"};

bool IsStreamCodec(const char *codec)
{
    return codec && (strcmp(codec, "h264") == 0 || strcmp(codec, "hevc") == 0);
}

} // namespace

bool EncoderHiddenFromLists(const char *type)
{
    return type && *type && (vyn_get_encoder_caps(type) & HiddenEncoderCaps) != 0;
}

// `codecs` is a null-terminated list. A null list accepts every encoder, while an encoder with no
// codec is refused by any list.
bool ServiceAcceptsEncoder(const char **codecs, const char *type)
{
    if (!codecs)
        return true;
    const char *codec = vyn_get_encoder_codec(type);
    for (; codec && *codecs; codecs++)
        if (strcmp(*codecs, codec) == 0)
            return true;
    return false;
}

bool AdvancedStreamEncoderOffered(const char *type, const char **codecs)
{
    return type && vyn_get_encoder_type(type) == VYN_ENCODER_VIDEO && !EncoderHiddenFromLists(type) &&
           IsStreamCodec(vyn_get_encoder_codec(type)) && ServiceAcceptsEncoder(codecs, type);
}

// The table's answer may be the software type itself, so it is tested against `offered` too before
// the walk over every registered type.
std::string ReplacementEncoderType(const char *stored, const std::function<bool(const char *)> &offered)
{
    std::string fallback = FallbackEncoder(stored, EncoderNaming::EngineType, offered);
    if (offered(fallback.c_str()))
        return fallback;

    const char *type;
    for (size_t idx = 0; vyn_enum_encoder_types(idx, &type); idx++)
        if (offered(type))
            return type;
    return std::string();
}

// An integer is copied only when it lies inside the new property's range, and a string only when
// it names an item of the new list. Settings without a user value in `stored` are left alone.
void CarrySharedEncoderSettings(vyn_data_t *settings, const char *encoder, vyn_data_t *stored)
{
    VYNProperties props = vyn_get_encoder_properties(encoder);
    for (const char *name : sharedEncoderSettings) {
        vyn_property_t *property = vyn_properties_get(props, name);
        if (!property || !vyn_data_has_user_value(stored, name))
            continue;
        if (vyn_property_get_type(property) == VYN_PROPERTY_INT) {
            const long long value = vyn_data_get_int(stored, name);
            if (value >= vyn_property_int_min(property) && value <= vyn_property_int_max(property))
                vyn_data_set_int(settings, name, value);
        } else if (vyn_property_get_type(property) == VYN_PROPERTY_LIST &&
                   vyn_property_list_format(property) == VYN_COMBO_FORMAT_STRING) {
            const char *value = vyn_data_get_string(stored, name);
            for (size_t i = 0; i < vyn_property_list_item_count(property); i++) {
                if (strcmp(vyn_property_list_item_string(property, i), value) == 0) {
                    vyn_data_set_string(settings, name, value);
                    break;
                }
            }
        }
    }
}
