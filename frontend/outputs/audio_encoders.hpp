#pragma once

// Which AAC encoder type serves each bit rate, decided once per run, and the
// creation of AAC encoders for the output handlers.

#include <map>
#include <string>

#include <vyn.hpp>

// Bit rate (kbit/s) to encoder type id, ascending; filled on first use.
using AACBitrateMap = std::map<int, std::string>;

const AACBitrateMap &GetAACEncoderBitrateMap();
// The encoder type mapped to exactly that bit rate, or null.
const char *GetAACEncoderForBitrate(int bitrate);
// The available bit rate closest to the request (the next higher one when
// there is one); 192 when nothing is available.
int FindClosestAvailableAACBitrate(int bitrate);
// Makes `res` an AAC encoder for the bit rate, keeping the existing one when
// the same type serves it; `id` remembers the type. False when no type
// serves the bit rate (the encoder is then released) or creation failed.
bool CreateAACEncoder(VYNEncoder &res, std::string &id, int bitrate, const char *name, size_t idx);
// The first registered encoder type of that codec, or null.
const char *FindAudioEncoderFromCodec(const char *type);

namespace aac_bitrate_map
{
// The fill and the lookup on a given map, as the program-wide map uses them.
void Populate(AACBitrateMap &map);
int FindClosest(const AACBitrateMap &map, int bitrate);
} // namespace aac_bitrate_map
