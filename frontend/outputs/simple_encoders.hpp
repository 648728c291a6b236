#pragma once

// The encoders of the simple output mode: the name a profile keeps in
// [SimpleOutput] StreamEncoder and RecEncoder, and the engine's encoder types
// behind it. The simple output builds its encoders from this table, the
// settings page lists its rows, the start-up check falls back from the names
// the engine cannot serve, and the wizard recommends from it, so that all of
// them agree on what a name needs.

#include <span>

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
