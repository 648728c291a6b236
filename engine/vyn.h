#pragma once

/* The engine's public interface: every family header in one include. */

#include <util/c99defs.h>
#include <util/base.h>
#include <util/bmem.h>
#include <util/config-file.h>
#include <util/dstr.h>
#include <util/platform.h>
#include <util/threading.h>

#include <callback/calldata.h>
#include <callback/proc.h>
#include <callback/signal.h>

#include <data/vyn-data.h>

#include <graphics/graphics.h>
#include <graphics/matrix4.h>
#include <graphics/vec2.h>

#include <core/vyn-defs.h>
#include <core/vyn-core.h>
#include <core/vyn-hotkey.h>
#include <core/vyn-missing-files.h>
#include <core/vyn-module.h>
#include <core/vyn-properties.h>
#include <core/vyn-scene.h>
#include <core/vyn-source.h>
#include <core/vyn-transition.h>

#include <render/vyn-render.h>

#include <audio/vyn-audio.h>
#include <encoder/vyn-encoder.h>
#include <media/media-remux.h>
#include <output/vyn-output.h>
#include <service/vyn-service.h>
#include <video/vyn-video-levels.h>
