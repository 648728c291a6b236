// The context bar under the preview: the selected source's icon and name,
// its properties, filters and interaction buttons, and one slot with the
// toolbar of the source's type or the media controls. The bar follows the
// window's width and can be hidden.

#include "main-window/window_basic_main.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>

#include <cstring>

#include <util/config-file.h>

#include "scene-editing/context_bar_controls.hpp"
#include "scene-editing/media_controls.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{

// Returns true when id equals any entry of ids, compared with strcmp, and false for an empty list.
// id must not be null, which is why UpdateContextBar replaces a null id with "" before any
// comparison.
bool IdIn(const char *id, std::initializer_list<const char *> ids)
{
    for (const char *candidate : ids)
        if (strcmp(id, candidate) == 0)
            return true;
    return false;
}

// The widget for the source's type; null when the type has none.
QWidget *CreateContextWidget(QWidget *parent, vyn_source_t *source, const char *id, uint32_t flags)
{
    // An ffmpeg_source with the controllable-media flag gets media controls only when its settings
    // have is_local_file set. Otherwise it falls through to the toolbar checks, and since no
    // branch below names "ffmpeg_source", the function returns null and the slot stays empty.
    bool media = (flags & VYN_SOURCE_CONTROLLABLE_MEDIA) != 0;
    if (media && strcmp(id, "ffmpeg_source") == 0) {
        VYNDataAutoRelease settings = vyn_source_get_settings(source);
        media = vyn_data_get_bool(settings, "is_local_file");
    }

    if (media) {
        auto *controls = new MediaControls(parent);
        controls->SetSource(VYNSource(source));
        return controls;
    }

    // ref is passed to whichever toolbar is built. Browser, device, game, image, color and text
    // toolbars are returned as soon as they are built; only the combo-select toolbars continue to
    // the Init call at the end.
    VYNSource ref(source);
    ComboSelectToolbar *combo = nullptr;
    if (strcmp(id, "browser_source") == 0)
        return new BrowserToolbar(parent, ref);
    if (IdIn(id, {"wasapi_input_capture", "wasapi_output_capture", "coreaudio_input_capture",
                  "coreaudio_output_capture", "pulse_input_capture", "pulse_output_capture", "alsa_input_capture"}))
        combo = new AudioCaptureToolbar(parent, ref);
    else if (strcmp(id, "wasapi_process_output_capture") == 0)
        combo = new ApplicationAudioCaptureToolbar(parent, ref);
    else if (IdIn(id, {"window_capture", "xcomposite_input"}))
        combo = new WindowCaptureToolbar(parent, ref);
    else if (IdIn(id, {"monitor_capture", "display_capture", "xshm_input"}))
        combo = new DisplayCaptureToolbar(parent, ref);
    else if (strcmp(id, "dshow_input") == 0)
        return new DeviceCaptureToolbar(parent, ref);
    else if (strcmp(id, "game_capture") == 0)
        return new GameCaptureToolbar(parent, ref);
    else if (strcmp(id, "image_source") == 0)
        return new ImageSourceToolbar(parent, ref);
    else if (strcmp(id, "color_source") == 0)
        return new ColorSourceToolbar(parent, ref);
    else if (IdIn(id, {"text_ft2_source", "text_gdiplus"}))
        return new TextSourceToolbar(parent, ref);

    // combo is still null when no branch matched, so any unlisted type id yields null.
    if (combo)
        combo->Init();
    return combo;
}

// Whether the slot already shows a toolbar or media controls of the source.
bool SlotShows(QLayout *layout, vyn_source_t *source)
{
    // The slot holds at most one widget, at index 0, because ClearContextBar empties it before
    // UpdateContextBar adds a new one.
    QLayoutItem *item = layout->itemAt(0);
    QWidget *widget = item ? item->widget() : nullptr;
    // qobject_cast yields null for a null widget or a widget of another class, so an empty slot or
    // a foreign widget counts as not showing the source.
    if (auto *toolbar = qobject_cast<SourceToolbar *>(widget))
        return toolbar->GetSource().Get() == source;
    if (auto *controls = qobject_cast<MediaControls *>(widget))
        return controls->GetSource().Get() == source;
    return false;
}

} // namespace

void VYNBasic::UpdateContextBarDeferred(bool force)
{
    // The queued call runs once control is back in the event loop, after the caller's current work
    // has finished.
    QMetaObject::invokeMethod(this, "UpdateContextBar", Qt::QueuedConnection, Q_ARG(bool, force));
}

void VYNBasic::UpdateContextBar(bool force)
{
    // A hidden bar is left alone unless forced. ShowContextBar, HideContextBar and the toggle
    // always force, so the bar is brought up to date even as it is hidden.
    if (!ui->contextContainer->isVisible() && !force)
        return;

    VYNSceneItem item = GetCurrentSceneItem();

    if (item) {
        vyn_source_t *source = vyn_sceneitem_get_source(item);
        // This is checked before anything is cleared, so reselecting the same source keeps its
        // existing toolbar instead of rebuilding it on every call.
        bool sourceChanged = !SlotShows(ui->emptySpace->layout(), source);

        const char *id = vyn_source_get_unversioned_id(source);
        // A null id becomes "" so the strcmp calls here and in CreateContextWidget never see null.
        if (!id)
            id = "";
        uint32_t flags = vyn_source_get_output_flags(source);
        ui->sourceInteractButton->setVisible((flags & VYN_SOURCE_INTERACTION) != 0);

        // At Medium or Wide width the slot is rebuilt only for a new source or a forced update. At
        // Narrow width it is always emptied, and after a later widening SlotShows finds it empty,
        // so the widget is built again.
        if (contextBarWidthClass != ContextBarWidthClass::Narrow) {
            if (sourceChanged || force) {
                ClearContextBar();
                if (QWidget *widget = CreateContextWidget(ui->emptySpace, source, id, flags))
                    ui->emptySpace->layout()->addWidget(widget);
            }
        } else {
            ClearContextBar();
        }

        QIcon icon;
        // Scenes and groups use their own icons; every other source gets the icon for its type id.
        if (strcmp(id, "scene") == 0)
            icon = GetSceneIcon();
        else if (strcmp(id, "group") == 0)
            icon = GetGroupIcon();
        else
            icon = GetSourceIcon(id);
        ui->contextSourceIcon->setPixmap(icon.pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off));
        ui->contextSourceIconSpacer->hide();
        ui->contextSourceIcon->show();

        ui->contextSourceLabel->setTextFormat(Qt::PlainText);
        ui->contextSourceLabel->setText(QString::fromUtf8(vyn_source_get_name(source)));

        ui->sourceFiltersButton->setEnabled(true);
        // Filters are always available for a selected source, but Properties only when the source
        // reports it is configurable.
        ui->sourcePropertiesButton->setEnabled(vyn_source_configurable(source));
    } else {
        ClearContextBar();
        ui->contextSourceIcon->hide();
        ui->contextSourceIconSpacer->show();
        ui->contextSourceLabel->setText(QTStr("ContextBar.NoSelectedSource"));

        ui->sourceFiltersButton->setEnabled(false);
        ui->sourcePropertiesButton->setEnabled(false);
        ui->sourceInteractButton->setVisible(false);
    }

    // Button captions appear only at Wide width; at Medium and Narrow the buttons show just their
    // icons.
    bool wide = contextBarWidthClass == ContextBarWidthClass::Wide;
    ui->sourcePropertiesButton->setText(wide ? QTStr("Properties") : QString());
    ui->sourceFiltersButton->setText(wide ? QTStr("Filters") : QString());
    ui->sourceInteractButton->setText(wide ? QTStr("Interact") : QString());
}

void VYNBasic::UpdateContextBarVisibility()
{
    int width = ui->centralwidget->width();
    // The thresholds split the width like this: 740 or more is Wide, 600 through 739 is Medium,
    // and 599 or less is Narrow. For example, 700 is Medium.
    ContextBarWidthClass widthClass = width > 739   ? ContextBarWidthClass::Wide
                                      : width > 599 ? ContextBarWidthClass::Medium
                                                    : ContextBarWidthClass::Narrow;
    // Resizes that stay within the same width class return here, so they neither rebuild nor
    // requeue the bar.
    if (widthClass == contextBarWidthClass)
        return;

    contextBarWidthClass = widthClass;
    // The update is queued with force false, so it still does nothing while the bar is hidden.
    QMetaObject::invokeMethod(this, "UpdateContextBar", Qt::QueuedConnection, Q_ARG(bool, false));
}

void VYNBasic::ClearContextBar()
{
    // Only the item at index 0 is removed. Its widget pointer is taken before the layout item is
    // deleted, and a null widget, as for a spacer item, is a no-op to delete.
    QLayout *layout = ui->emptySpace->layout();
    QLayoutItem *item = layout->itemAt(0);
    if (!item)
        return;

    QWidget *widget = item->widget();
    layout->removeItem(item);
    delete item;
    delete widget;
}

void VYNBasic::ShowContextBar()
{
    // The choice is stored in the global config under BasicWindow/ShowContextToolbars before the
    // container is shown.
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "ShowContextToolbars", true);
    ui->contextContainer->show();
    UpdateContextBar(true);
}

void VYNBasic::HideContextBar()
{
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "ShowContextToolbars", false);
    ui->contextContainer->hide();
    UpdateContextBar(true);
}

void VYNBasic::on_toggleContextBar_toggled(bool visible)
{
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "ShowContextToolbars", visible);
    ui->contextContainer->setVisible(visible);
    UpdateContextBar(true);
}
