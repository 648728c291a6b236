// The windows of single sources opened from the main window: properties,
// filters and interaction. At most one of each kind is open.

#include "main-window/window_basic_main.hpp"
#include "properties/window_basic_filters.hpp"
#include "properties/window_basic_interaction.hpp"
#include "properties/window_basic_properties.hpp"

#include "ui_window_basic_main.h"

// Closes the open window of the kind (false when it refuses) and opens a new
// one for the source.
template <typename Window>
static bool ReplaceSourceWindow(QPointer<Window> &window, VYNBasic *main, vyn_source_t *source)
{
    // A null source opens nothing and leaves any open window of this kind in place.
    if (!source)
        return false;

    // close() runs the window's close handling. When it refuses, the old window stays and no new
    // one is made, which keeps at most one window of the kind. A window that was already deleted
    // has left the QPointer null, so this check is skipped for it.
    if (window && !window->close())
        return false;

    // The new window is parented to the main window and initialised before being marked to delete
    // on close. Once the user closes it, the QPointer becomes null again.
    window = new Window(main, VYNSource(source));
    window->Init();
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    return true;
}

void VYNBasic::CreatePropertiesWindow(vyn_source_t *source)
{
    ReplaceSourceWindow(properties, this, source);
}

void VYNBasic::CreateInteractionWindow(vyn_source_t *source)
{
    ReplaceSourceWindow(interaction, this, source);
}

void VYNBasic::CreateFiltersWindow(vyn_source_t *source)
{
    ReplaceSourceWindow(filtersDialog, this, source);
}

// An empty source falls back to the selected row. When neither exists, nothing opens.
void VYNBasic::OpenProperties(VYNSource source)
{
    if (!source)
        source = SelectedSource();
    if (source)
        CreatePropertiesWindow(source);
}

void VYNBasic::OpenInteraction(VYNSource source)
{
    if (!source)
        source = SelectedSource();
    if (source)
        CreateInteractionWindow(source);
}

void VYNBasic::OpenFilters(VYNSource source)
{
    if (!source)
        source = SelectedSource();
    if (source)
        CreateFiltersWindow(source);
}

// Opens the filters window for the current scene's own source rather than for a scene item.
void VYNBasic::OpenSceneFilters()
{
    VYNSource scene = GetCurrentSceneSource();
    if (scene)
        CreateFiltersWindow(scene);
}

void VYNBasic::on_actionSourceProperties_triggered()
{
    VYNSource source = SelectedSource();
    if (source)
        CreatePropertiesWindow(source);
}

void VYNBasic::on_actionInteract_triggered()
{
    VYNSource source = SelectedSource();
    if (source)
        CreateInteractionWindow(source);
}

void VYNBasic::on_sourcePropertiesButton_clicked()
{
    on_actionSourceProperties_triggered();
}

void VYNBasic::on_sourceInteractButton_clicked()
{
    on_actionInteract_triggered();
}

void VYNBasic::on_sourceFiltersButton_clicked()
{
    OpenFilters();
}
