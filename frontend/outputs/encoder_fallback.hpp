#pragma once

// An advanced-mode encoder that the profile names and this machine or the
// chosen service does not offer. The Output page shows another encoder in its
// place and the output handler builds the outputs with that one; both ask
// these functions, so that the outputs run with what the page shows while the
// profile keeps the stored encoder until the page is saved.

#include <functional>
#include <string>

#include <vyn.hpp>

// Encoder types the lists never offer: deprecated or internal ones.
bool EncoderHiddenFromLists(const char *type);

// Whether a service that takes `codecs` (null: any codec) takes the
// encoder's codec.
bool ServiceAcceptsEncoder(const char **codecs, const char *type);

// Whether the advanced mode's stream encoder list offers the type: a video
// encoder this machine has, for H.264 or HEVC, not hidden from the lists and
// taken by a service of `codecs`.
bool AdvancedStreamEncoderOffered(const char *type, const char **codecs);

// The encoder type that stands in for `stored`: the fallback of the encoder
// table (FallbackEncoder, by engine type) where `offered` takes it, else the
// first type of the engine's list that `offered` takes; empty when it takes
// none.
std::string ReplacementEncoderType(const char *stored, const std::function<bool(const char *)> &offered);

// Gives `settings` of `encoder` the stored values of the settings that mean
// the same to every video encoder (bit rate, rate control, keyframe
// interval), each where the encoder has that setting and offers the value:
// NVENC's constant-QP rate control, say, is not one of x264's.
void CarrySharedEncoderSettings(vyn_data_t *settings, const char *encoder, vyn_data_t *stored);
