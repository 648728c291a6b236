#pragma once

// The filters dialog's generated form, for tests that look at its widgets.

#include "ui_window_basic_filters.h"
