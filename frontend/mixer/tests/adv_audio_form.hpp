#pragma once

// The advanced audio dialog's form, for tests that work its controls.

#include "ui_window_basic_adv_audio.h"
