// Theme loading for the application object.

#include "shell/vyn_app.hpp"

bool VYNApp::InitTheme()
{
    // Until a theme is chosen the toolkit's own look applies.
    defaultPalette = palette();
    emit StyleChanged();
    return true;
}
