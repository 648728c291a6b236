#pragma once

// The encoders of the simple output mode: the name a profile keeps in
// [SimpleOutput] StreamEncoder and RecEncoder, and the engine's encoder types
// behind it. The simple output builds its encoders from this table, the
// settings page lists its rows, the start-up check and the settings page fall
// back from the encoders they cannot use, and the wizard recommends from it,
// so that all of them agree on what a name needs.

#include <functional>
#include <span>
#include <string>

struct SimpleEncoder {
    const char *name;
    // The engine's encoder type the name stands for.
    const char *id;
    // A newer type of the same encoder, taken instead where the engine has
    // it; or null.
    const char *preferredId;
    // An older type of the same encoder, taken where the engine has neither
    // of the above (profiles written for it keep working); or null.
    const char *legacyId;
    // The settings page's text of the name; null for the software encoders,
    // which the page lists apart.
    const char *textKey;
    // The name that stands in for this one where it cannot be used: the same
    // maker's H.264 encoder for its HEVC and AV1 ones, else the software
    // encoder; null for the software encoder itself.
    const char *fallback;
};

// The hardware encoders, in the order the settings page lists them.
std::span<const SimpleEncoder> SimpleHardwareEncoders();

// The entry of a name, or null for a name the table does not know.
const SimpleEncoder *FindSimpleEncoder(const char *name);

// Whether the engine has an encoder type for the name: the software names
// always, a hardware name when any of its types is registered, a name the
// table does not know never.
bool SimpleEncoderAvailable(const char *name);

// The engine's encoder type for a simple-mode encoder name: the first of its
// types the engine has, in the order preferred, main, legacy; its main type
// when the engine has none of them; "vyn_x264" for a name the table does not
// know.
const char *get_simple_output_encoder(const char *name);

// How a stored encoder is named: by a simple-mode name ("nvenc_hevc"), or by
// an engine encoder type as the advanced mode keeps it ("zuk_hevc_nvenc").
enum class EncoderNaming { Simple, EngineType };

// The encoder that takes the place of `stored` where it cannot be used, not
// being on this machine or refused by the service: the first of its
// fallbacks, in the table's order towards the software encoder, that
// `usable` accepts, named as `stored` is. The software encoder ("x264", or
// "vyn_x264" by type) answers when nothing closer is usable, and for a name
// the table does not know. Start-up and both modes of the settings page ask
// this one function, so that a profile carried to another machine ends with
// the same encoder whichever of them looks at it first.
std::string FallbackEncoder(const char *stored, EncoderNaming naming, const std::function<bool(const char *)> &usable);
