// The General page: language and theme, confirmations, outputs that follow
// streaming, snapping, projectors, the tray icon, the preview's overflow and
// helpers, studio mode and the multiview. Nearly everything lives in the
// global configuration; the statistics window at start-up is per profile.

#include "settings/window_basic_settings.hpp"

#include <QDir>

#include <set>

#include <util/config-file.h>

#include "canvas/window_projector.hpp"
#include "main-window/window_basic_main.hpp"
#include "shell/output_file_names.hpp"
#include "shell/platform.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_settings.h"

namespace
{

// The multiview layouts in the order the list shows them, with the number
// stored for each (the 18-scene layout is listed before the extended one).
const struct {
    const char *key;
    int layout;
} multiviewLayouts[] = {
    {"Basic.Settings.General.MultiviewLayout.Horizontal.Top", 0},
    {"Basic.Settings.General.MultiviewLayout.Horizontal.Bottom", 1},
    {"Basic.Settings.General.MultiviewLayout.Vertical.Left", 2},
    {"Basic.Settings.General.MultiviewLayout.Vertical.Right", 3},
    {"Basic.Settings.General.MultiviewLayout.Horizontal.18Scene.Top", 5},
    {"Basic.Settings.General.MultiviewLayout.Horizontal.Extended.Top", 4},
    {"Basic.Settings.General.MultiviewLayout.4Scene", 6},
    {"Basic.Settings.General.MultiviewLayout.9Scene", 7},
    {"Basic.Settings.General.MultiviewLayout.16Scene", 8},
    {"Basic.Settings.General.MultiviewLayout.25Scene", 9},
};

// The page's check boxes of the global configuration; the saver writes the
// same keys in the order the dependent calls need.
struct GlobalBox {
    QCheckBox *Ui_VYNBasicSettings::*box;
    const char *section;
    const char *key;
};

const GlobalBox globalBoxes[] = {
    {&Ui_VYNBasicSettings::enableAutoUpdates, "General", "EnableAutoUpdates"},
    {&Ui_VYNBasicSettings::recordWhenStreaming, "BasicWindow", "RecordWhenStreaming"},
    {&Ui_VYNBasicSettings::keepRecordStreamStops, "BasicWindow", "KeepRecordingWhenStreamStops"},
    {&Ui_VYNBasicSettings::replayWhileStreaming, "BasicWindow", "ReplayBufferWhileStreaming"},
    {&Ui_VYNBasicSettings::keepReplayStreamStops, "BasicWindow", "KeepReplayBufferStreamStops"},
    {&Ui_VYNBasicSettings::systemTrayEnabled, "BasicWindow", "SysTrayEnabled"},
    {&Ui_VYNBasicSettings::systemTrayWhenStarted, "BasicWindow", "SysTrayWhenStarted"},
    {&Ui_VYNBasicSettings::systemTrayAlways, "BasicWindow", "SysTrayMinimizeToTray"},
    {&Ui_VYNBasicSettings::saveProjectors, "BasicWindow", "SaveProjectors"},
    {&Ui_VYNBasicSettings::closeProjectors, "BasicWindow", "CloseExistingProjectors"},
    {&Ui_VYNBasicSettings::snappingEnabled, "BasicWindow", "SnappingEnabled"},
    {&Ui_VYNBasicSettings::screenSnapping, "BasicWindow", "ScreenSnapping"},
    {&Ui_VYNBasicSettings::centerSnapping, "BasicWindow", "CenterSnapping"},
    {&Ui_VYNBasicSettings::sourceSnapping, "BasicWindow", "SourceSnapping"},
    {&Ui_VYNBasicSettings::warnBeforeStreamStart, "BasicWindow", "WarnBeforeStartingStream"},
    {&Ui_VYNBasicSettings::previewSpacingHelpers, "BasicWindow", "SpacingHelpersEnabled"},
    {&Ui_VYNBasicSettings::warnBeforeStreamStop, "BasicWindow", "WarnBeforeStoppingStream"},
    {&Ui_VYNBasicSettings::warnBeforeRecordStop, "BasicWindow", "WarnBeforeStoppingRecord"},
    {&Ui_VYNBasicSettings::hideProjectorCursor, "BasicWindow", "HideProjectorCursor"},
    {&Ui_VYNBasicSettings::projectorAlwaysOnTop, "BasicWindow", "ProjectorAlwaysOnTop"},
    {&Ui_VYNBasicSettings::overflowHide, "BasicWindow", "OverflowHidden"},
    {&Ui_VYNBasicSettings::overflowAlwaysVisible, "BasicWindow", "OverflowAlwaysVisible"},
    {&Ui_VYNBasicSettings::overflowSelectionHide, "BasicWindow", "OverflowSelectionHidden"},
    {&Ui_VYNBasicSettings::previewSafeAreas, "BasicWindow", "ShowSafeAreas"},
    {&Ui_VYNBasicSettings::automaticSearch, "General", "AutomaticCollectionSearch"},
    {&Ui_VYNBasicSettings::doubleClickSwitch, "BasicWindow", "TransitionOnDoubleClick"},
    {&Ui_VYNBasicSettings::studioPortraitLayout, "BasicWindow", "StudioPortraitLayout"},
    {&Ui_VYNBasicSettings::prevProgLabelToggle, "BasicWindow", "StudioModeLabels"},
    {&Ui_VYNBasicSettings::multiviewMouseSwitch, "BasicWindow", "MultiviewMouseSwitch"},
    {&Ui_VYNBasicSettings::multiviewDrawNames, "BasicWindow", "MultiviewDrawNames"},
    {&Ui_VYNBasicSettings::multiviewDrawAreas, "BasicWindow", "MultiviewDrawAreas"},
};

// The base names of a folder's theme files, in the folder's own order.
QStringList ThemeFiles(const QString &folder)
{
    QStringList names;
    QDir dir(folder, "*.qss", QDir::Unsorted, QDir::Files);
    for (const QFileInfo &file : dir.entryInfoList())
        names << file.completeBaseName();
    return names;
}

} // namespace

// Fills the language list from GetLocaleNames, selects the entry whose id equals the running
// locale, and then sorts the list by its displayed names.
void VYNBasicSettings::LoadLanguageList()
{
    const char *currentLang = App()->GetLocale();

    ui->language->clear();

    // GetLocaleNames signals failure by throwing a C string; the warning is logged and the list
    // stays empty instead of the settings dialog aborting.
    std::vector<std::pair<std::string, std::string>> locales;
    try {
        locales = GetLocaleNames();
    } catch (const char *error) {
        blog(LOG_WARNING, "Settings: %s", error);
    }

    for (const auto &[id, name] : locales) {
        // The display text is the locale's name and the item data is its id, which the saver later
        // writes as General/Language.
        ui->language->addItem(QString::fromStdString(name), QString::fromStdString(id));
        if (id == currentLang)
            ui->language->setCurrentIndex(ui->language->count() - 1);
    }

    // Sorting happens after the current row is chosen, so the order the locales arrive in has no
    // effect on what is shown.
    ui->language->model()->sort(0);
}

// User themes come first and hide program themes of the same name.
void VYNBasicSettings::LoadThemeList()
{
    // The theme that is running is recorded before the list is rebuilt, and the saver overwrites
    // it when the theme combo changes.
    savedTheme = App()->GetThemeName();

    ui->theme->clear();

    std::set<QString> userThemes;
    char userPath[512];
    // GetConfigPath returns a positive length on success; when it fails, only program themes are
    // listed.
    if (GetConfigPath(userPath, sizeof(userPath), "Kelbo/themes/") > 0) {
        for (const QString &name : ThemeFiles(QString::fromUtf8(userPath))) {
            // For user themes the shown text and the stored data are both the file's base name.
            ui->theme->addItem(name, name);
            userThemes.insert(name);
        }
    }

    std::string programPath;
    GetDataFilePath("themes/", programPath);
    for (const QString &name : ThemeFiles(QString::fromStdString(programPath))) {
        // The text shown can differ from the stored name, but the item data always stays the bare
        // base name that the saver writes.
        QString text = name;
        // The program theme "Ostrel" is shown with the translated word for "Default" appended, for
        // example "Ostrel Default", while its data stays "Ostrel".
        if (name == "Ostrel")
            text += " " + QTStr("Default");
        // A program theme is dropped when a user theme has the same base name, or when its
        // displayed text is exactly "Default" (a program file named Default.qss).
        if (userThemes.count(name) || text == "Default")
            continue;
        ui->theme->addItem(text, name);
    }

    // The running theme is found by its stored name, not its label; if it is not in the list, the
    // combo keeps its first item.
    int index = ui->theme->findData(QString::fromUtf8(App()->GetThemeName()), Qt::UserRole, Qt::MatchExactly);
    if (index != -1)
        ui->theme->setCurrentIndex(index);
}

void VYNBasicSettings::LoadGeneralSettings()
{
    // While `loading` is raised, the setters below do not count as user changes that mark the page
    // dirty.
    loading = true;

    LoadLanguageList();
    LoadThemeList();

    config_t *global = App()->GlobalConfigFile();
    // Each table entry's member pointer is applied to the generated UI object to reach its check
    // box, which is then set from section/key in the global configuration.
    for (const GlobalBox &entry : globalBoxes)
        (ui.get()->*entry.box)->setChecked(config_get_bool(global, entry.section, entry.key));
    // This box alone is read from the profile's configuration, not the global one.
    ui->openStatsOnStartup->setChecked(config_get_bool(main->Config(), "General", "OpenStatsOnStartup"));
    ui->snapDistance->setValue(config_get_double(global, "BasicWindow", "SnapDistance"));

    // The layout list is rebuilt on each load, and each item stores the layout number instead of
    // its row.
    ui->multiviewLayout->clear();
    for (const auto &layout : multiviewLayouts)
        ui->multiviewLayout->addItem(QTStr(layout.key), layout.layout);
    int layout = int(config_get_int(global, "BasicWindow", "MultiviewLayout"));
    // The row is found by the stored number, not by position: a stored 4 selects the sixth row
    // (Extended), and a stored 5 selects the fifth (18 scenes). An unknown number leaves the first
    // row selected.
    int index = ui->multiviewLayout->findData(layout);
    if (index != -1)
        ui->multiviewLayout->setCurrentIndex(index);

    // Records the language row as loaded, after the list has been filled and sorted.
    prevLangIndex = ui->language->currentIndex();

    // The locale is chosen at start-up; it cannot change under a running output.
    if (vyn_video_active())
        ui->language->setEnabled(false);

    // Lowered only after every widget holds its stored value.
    loading = false;
}

void VYNBasicSettings::SaveGeneralSettings()
{
    config_t *global = App()->GlobalConfigFile();

    // Writes a box only when the user changed it, and returns whether it wrote so the caller can
    // refresh only what actually changed.
    auto saveBox = [&](QCheckBox *box, const char *section, const char *key) {
        if (!WidgetChanged(box))
            return false;
        config_set_bool(global, section, key, box->isChecked());
        return true;
    };

    if (WidgetChanged(ui->language)) {
        // Saves the locale id held in the item data, not the displayed name.
        QString language = ui->language->currentData().toString();
        config_set_string(global, "General", "Language", language.toUtf8().constData());
    }
    if (WidgetChanged(ui->theme)) {
        // savedTheme tracks the stored theme name (the item data), so "Ostrel" is saved, not
        // "Ostrel Default".
        savedTheme = ui->theme->currentData().toString().toStdString();
        config_set_string(global, "General", "CurrentTheme3", savedTheme.c_str());
    }

    saveBox(ui->enableAutoUpdates, "General", "EnableAutoUpdates");
    // The loader reads this key from the profile's configuration, so it goes through SaveCheckBox
    // instead of the global saveBox.
    SaveCheckBox(ui->openStatsOnStartup, "General", "OpenStatsOnStartup");

    saveBox(ui->snappingEnabled, "BasicWindow", "SnappingEnabled");
    saveBox(ui->screenSnapping, "BasicWindow", "ScreenSnapping");
    saveBox(ui->centerSnapping, "BasicWindow", "CenterSnapping");
    saveBox(ui->sourceSnapping, "BasicWindow", "SourceSnapping");
    if (WidgetChanged(ui->snapDistance))
        config_set_double(global, "BasicWindow", "SnapDistance", ui->snapDistance->value());

    saveBox(ui->overflowAlwaysVisible, "BasicWindow", "OverflowAlwaysVisible");
    saveBox(ui->overflowHide, "BasicWindow", "OverflowHidden");
    saveBox(ui->overflowSelectionHide, "BasicWindow", "OverflowSelectionHidden");
    // The preview redraws its safe areas only when the box was actually written.
    if (saveBox(ui->previewSafeAreas, "BasicWindow", "ShowSafeAreas"))
        main->UpdatePreviewSafeAreas();
    if (saveBox(ui->previewSpacingHelpers, "BasicWindow", "SpacingHelpersEnabled"))
        main->UpdatePreviewSpacingHelpers();
    saveBox(ui->doubleClickSwitch, "BasicWindow", "TransitionOnDoubleClick");
    saveBox(ui->automaticSearch, "General", "AutomaticCollectionSearch");

    // The confirmations are written on every save of the page.
    config_set_bool(global, "BasicWindow", "WarnBeforeStartingStream", ui->warnBeforeStreamStart->isChecked());
    config_set_bool(global, "BasicWindow", "WarnBeforeStoppingStream", ui->warnBeforeStreamStop->isChecked());
    config_set_bool(global, "BasicWindow", "WarnBeforeStoppingRecord", ui->warnBeforeRecordStop->isChecked());

    if (saveBox(ui->hideProjectorCursor, "BasicWindow", "HideProjectorCursor"))
        main->UpdateProjectorHideCursor();
    if (saveBox(ui->projectorAlwaysOnTop, "BasicWindow", "ProjectorAlwaysOnTop"))
        main->UpdateProjectorAlwaysOnTop(ui->projectorAlwaysOnTop->isChecked());

    saveBox(ui->recordWhenStreaming, "BasicWindow", "RecordWhenStreaming");
    saveBox(ui->keepRecordStreamStops, "BasicWindow", "KeepRecordingWhenStreamStops");
    saveBox(ui->replayWhileStreaming, "BasicWindow", "ReplayBufferWhileStreaming");
    saveBox(ui->keepReplayStreamStops, "BasicWindow", "KeepReplayBufferStreamStops");

    if (saveBox(ui->systemTrayEnabled, "BasicWindow", "SysTrayEnabled"))
        main->SystemTray(false);
    saveBox(ui->systemTrayWhenStarted, "BasicWindow", "SysTrayWhenStarted");
    saveBox(ui->systemTrayAlways, "BasicWindow", "SysTrayMinimizeToTray");
    saveBox(ui->saveProjectors, "BasicWindow", "SaveProjectors");
    saveBox(ui->closeProjectors, "BasicWindow", "CloseExistingProjectors");

    // Each of the two studio-mode boxes that changed triggers its own ResetUI call.
    if (saveBox(ui->studioPortraitLayout, "BasicWindow", "StudioPortraitLayout"))
        main->ResetUI();
    if (saveBox(ui->prevProgLabelToggle, "BasicWindow", "StudioModeLabels"))
        main->ResetUI();

    // The open multiviews are rebuilt once, whatever of them changed.
    bool multiview = saveBox(ui->multiviewMouseSwitch, "BasicWindow", "MultiviewMouseSwitch");
    // `|=` rather than `||` makes every saveBox run, so a later box is still written after an
    // earlier one has already reported a change.
    multiview |= saveBox(ui->multiviewDrawNames, "BasicWindow", "MultiviewDrawNames");
    multiview |= saveBox(ui->multiviewDrawAreas, "BasicWindow", "MultiviewDrawAreas");
    if (WidgetChanged(ui->multiviewLayout)) {
        // Stores the layout number from the item data, for example 5 for the 18-scene row, not the
        // row index 4.
        config_set_int(global, "BasicWindow", "MultiviewLayout", ui->multiviewLayout->currentData().toInt());
        multiview = true;
    }
    // All open multiview projectors are rebuilt once from the values just written.
    if (multiview)
        VYNProjector::UpdateMultiviewProjectors();
}
