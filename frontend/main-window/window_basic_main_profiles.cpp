// The Profile menu: listing, creating, duplicating, renaming, removing,
// switching, importing and exporting profiles, and the restart question when
// a switch changes settings that only take effect on a new start.
#include "main-window/window_basic_main.hpp"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QVariant>

#include <initializer_list>
#include <string>

#include <util/config-file.h>
#include <util/platform.h>
#include <util/util.hpp>

#include "autoconfig/auth_base.hpp"
#include "autoconfig/window_autoconfig.hpp"
#include "main-window/vyn_studio_api.hpp"
#include "outputs/simple_encoders.hpp"
#include "scene-editing/name_dialog.hpp"
#include "shell/command_line.hpp"
#include "shell/output_file_names.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{
// Printed around profile events to set them apart in the log.
const char *const separator = "------------------------------------------------";

// The files an exported or imported profile consists of.
const char *const profileFiles[] = {"basic.ini", "service.json", "streamEncoder.json", "recordEncoder.json"};

// The path ends in '/', so callers can append a folder name directly, as CreateProfile does.
bool GetProfilesPath(char *path, size_t size)
{
    if (GetConfigPath(path, size, "Kelbo/basic/profiles/") <= 0) {
        blog(LOG_WARNING, "Failed to get profiles config path");
        return false;
    }
    return true;
}

// The directory name of the profile with exactly that display name.
bool GetProfileDir(const char *findName, const char *&profileDir)
{
    // Static because profileDir must outlive this call. Every call overwrites it, so the pointer
    // is valid only until the next call.
    static std::string dir;
    bool found = false;
    // Display names are compared with strcmp, which is exact and case-sensitive. The first match
    // stops the enumeration.
    EnumProfiles([&](const char *name, const char *path) {
        if (strcmp(name, findName) == 0) {
            found = true;
            const char *slash = strrchr(path, '/');
            dir = slash ? slash + 1 : path;
            return false;
        }
        return true;
    });
    profileDir = found ? dir.c_str() : nullptr;
    return found;
}

// Looks profiles up by display name, not by folder name.
bool ProfileExists(const char *findName)
{
    const char *dir = nullptr;
    return GetProfileDir(findName, dir);
}

// Copies every regular file of folder fromPartial, inside the profiles folder, into folder to.
// Subfolders are skipped. A failed copy is logged and the loop goes on.
void CopyProfile(const char *fromPartial, const char *to)
{
    char path[514];
    char dir[512];
    if (GetConfigPath(dir, sizeof(dir), "Kelbo/basic/profiles/") <= 0) {
        blog(LOG_WARNING, "Failed to get profiles config path");
        return;
    }

    snprintf(path, sizeof(path), "%s%s/*", dir, fromPartial);
    os_glob_t *glob;
    if (os_glob(path, 0, &glob) != 0) {
        blog(LOG_WARNING, "Failed to glob profile '%s'", fromPartial);
        return;
    }

    for (size_t i = 0; i < glob->gl_pathc; i++) {
        const char *filePath = glob->gl_pathv[i].path;
        if (glob->gl_pathv[i].directory)
            continue;
        // Each copy keeps the source file's own name.
        snprintf(path, sizeof(path), "%s/%s", to, strrchr(filePath, '/') + 1);
        if (os_copyfile(filePath, path) != 0)
            blog(LOG_WARNING, "CopyProfile: Failed to copy file %s to %s", filePath, path);
    }
    os_globfree(glob);
}

// The profiles folder for import and export.
bool GetProfileConfigPath(char *path, size_t size)
{
    if (GetConfigPath(path, size, "Kelbo/basic/profiles/") <= 0) {
        blog(LOG_WARNING, "Failed to get profile config path");
        return false;
    }
    return true;
}

// Offers to start the program again for settings that changed with the
// profile.
void AskForRestart(VYNBasic *window, const QString &settings)
{
    QMessageBox::StandardButton button =
        VYNMessageBox::question(window, QTStr("Restart"), QTStr("LoadProfileNeedsRestart").arg(settings));
    if (button == QMessageBox::Yes) {
        restart = true;
        window->close();
    }
}

// Returns the last path component, or the whole string when there is no '/'.
QString ProfileFolderName(const char *path)
{
    const char *slash = strrchr(path, '/');
    return QString::fromUtf8(slash ? slash + 1 : path);
}
} // namespace

// Calls cb(display name, folder path) for each folder in the profiles folder that holds a
// basic.ini that opens, in glob order. A folder without one is not treated as a profile. Returning
// false from cb stops the walk.
void EnumProfiles(const std::function<bool(const char *, const char *)> &cb)
{
    char path[512];
    if (GetConfigPath(path, sizeof(path), "Kelbo/basic/profiles/*") <= 0) {
        blog(LOG_WARNING, "Failed to get profiles config path");
        return;
    }

    os_glob_t *glob;
    if (os_glob(path, 0, &glob) != 0) {
        blog(LOG_WARNING, "Failed to glob profiles");
        return;
    }

    for (size_t i = 0; i < glob->gl_pathc; i++) {
        const char *filePath = glob->gl_pathv[i].path;
        const char *dirName = strrchr(filePath, '/') + 1;

        if (!glob->gl_pathv[i].directory)
            continue;
        if (strcmp(dirName, ".") == 0 || strcmp(dirName, "..") == 0)
            continue;

        std::string file = filePath;
        file += "/basic.ini";

        // A new file is opened for each folder and closed at the end of the iteration. name points
        // into it, so cb must copy name and path if it keeps them, as callers here do into
        // std::string.
        ConfigFile config;
        // CONFIG_OPEN_EXISTING keeps the walk from creating basic.ini in folders that are not
        // profiles.
        if (config.Open(file.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
            continue;

        const char *name = config_get_string(config, "General", "Name");
        // A basic.ini without a Name is listed under its folder name.
        if (!name)
            name = dirName;

        if (!cb(name, filePath))
            break;
    }
    os_globfree(glob);
}

// Compares the channel setup and sample rate of the old and new files. Each setting that differs
// adds "\n" plus its translated label to settings, e.g. 44100 against 48000 adds the sample-rate
// label and returns true. With no oldConfig, the main window's current file is used; if there is
// none, the result is false.
bool ProfileNeedsRestart(config_t *newConfig, QString &settings, config_t *oldConfig)
{
    if (!oldConfig) {
        VYNBasic *main = VYNBasic::Get();
        oldConfig = main ? main->Config() : nullptr;
    }
    if (!oldConfig)
        return false;

    bool needsRestart = false;

    const char *oldSpeakers = config_get_string(oldConfig, "Audio", "ChannelSetup");
    const char *newSpeakers = config_get_string(newConfig, "Audio", "ChannelSetup");
    // A key missing from either file (null string, or 0 for the rate) counts as no change.
    if (oldSpeakers && newSpeakers) {
        if (strcmp(oldSpeakers, newSpeakers) != 0) {
            needsRestart = true;
            settings += "\n" + QTStr("Basic.Settings.Audio.Channels");
        }
    }

    uint64_t oldSampleRate = config_get_uint(oldConfig, "Audio", "SampleRate");
    uint64_t newSampleRate = config_get_uint(newConfig, "Audio", "SampleRate");
    if (oldSampleRate && newSampleRate) {
        if (oldSampleRate != newSampleRate) {
            needsRestart = true;
            settings += "\n" + QTStr("Basic.Settings.Audio.SampleRate");
        }
    }

    return needsRestart;
}

// Repeats the name dialog until the name is non-empty and used by no profile; cancelling returns
// false. init_text fills the field, so a rename starts from the current name and must be changed
// before it is accepted.
bool VYNBasic::AddProfile(bool create_new, const char *title, const char *text, const char *init_text, bool rename)
{
    std::string name;

    for (;;) {
        if (!NameDialog::AskForName(this, QString::fromUtf8(title), QString::fromUtf8(text), name,
                                    QString::fromUtf8(init_text ? init_text : ""), 170))
            return false;

        if (name.empty()) {
            VYNMessageBox::warning(this, QTStr("NoNameEntered.Title"), QTStr("NoNameEntered.Text"));
            continue;
        }
        if (ProfileExists(name.c_str())) {
            VYNMessageBox::warning(this, QTStr("NameExists.Title"), QTStr("NameExists.Text"));
            continue;
        }
        break;
    }

    return CreateProfile(name, create_new, false, rename);
}

// Creates a profile folder and switches to it. A blank profile starts empty, while a duplicate or
// a rename starts as a copy of the current folder. The steps run in a fixed order: old folder
// read, files copied, global.ini updated, old file saved, then swapped.
bool VYNBasic::CreateProfile(const std::string &newName, bool create_new, bool showWizardChecked, bool rename)
{
    if (ProfileExists(newName.c_str())) {
        blog(LOG_WARNING, "Profile '%s' exists", newName.c_str());
        return false;
    }

    std::string newDir;
    if (!GetFileSafeName(newName.c_str(), newDir)) {
        blog(LOG_WARNING, "Failed to create safe file name for '%s'", newName.c_str());
        return false;
    }

    char path[512];
    if (!GetProfilesPath(path, sizeof(path)))
        return false;

    newDir.insert(0, path);
    if (!GetClosestUnusedFileName(newDir, nullptr)) {
        blog(LOG_WARNING, "Failed to get closest file name for %s", newDir.c_str());
        return false;
    }
    newDir.erase(0, strlen(path));

    if (create_new)
        config_set_bool(App()->GlobalConfigFile(), "Basic", "ConfigOnNewProfile", showWizardChecked);

    std::string curDir = config_get_string(App()->GlobalConfigFile(), "Basic", "ProfileDir");

    if (!GetProfilesPath(path, sizeof(path)))
        return false;
    std::string newPath = std::string(path) + newDir;

    if (os_mkdir(newPath.c_str()) < 0) {
        blog(LOG_WARNING, "Failed to create profile directory '%s'", newDir.c_str());
        return false;
    }

    if (!create_new)
        CopyProfile(curDir.c_str(), newPath.c_str());

    ConfigFile config;
    // CONFIG_OPEN_ALWAYS is needed for a blank profile, whose basic.ini does not exist yet.
    if (config.Open((newPath + "/basic.ini").c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
        blog(LOG_ERROR, "Failed to open new config file '%s'", newDir.c_str());
        return false;
    }

    // A rename sends none of the changing or changed events; its caller sends
    // VYN_FE_PROFILE_RENAMED instead.
    if (!rename)
        api->on_event(VYN_FE_PROFILE_CHANGING);

    config_set_string(App()->GlobalConfigFile(), "Basic", "Profile", newName.c_str());
    config_set_string(App()->GlobalConfigFile(), "Basic", "ProfileDir", newDir.c_str());

    Auth::Save();

    // A copy must not share the browser panels' cookie store with the
    // profile it came from: with browser support it gets a copy of the
    // store, without it its own identifier when it is opened.
    if (create_new) {
        auth.reset();
        DestroyPanelCookieManager();
    } else if (!rename) {
        if (cef)
            DuplicateCurrentCookieProfile(config);
        else
            config_remove_value(config, "Panels", "CookieId");
    }

    // The old file is saved before Take so its pending changes are kept. The new file is saved
    // with its Name so EnumProfiles lists it correctly.
    config_set_string(config, "General", "Name", newName.c_str());
    basicConfig.SaveSafe("tmp");
    config.SaveSafe("tmp");
    basicConfig.Take(config);

    // Migrations and defaults are applied to the new file before the menu is rebuilt.
    InitBasicConfigDefaults();
    InitBasicConfigDefaults2();
    RefreshProfiles();

    // Only a blank profile rebuilds video, service, outputs and hotkeys; a copy starts with the
    // same settings as the running ones.
    if (create_new)
        ResetProfileData();

    blog(LOG_INFO, "Created profile '%s' (%s, %s)", newName.c_str(), create_new ? "clean" : "duplicate",
         newDir.c_str());
    blog(LOG_INFO, "%s", separator);

    // Saving global.ini persists the new Profile and ProfileDir.
    config_save_safe(App()->GlobalConfigFile(), "tmp", nullptr);
    UpdateTitleBar();
    UpdateVolumeControlsDecayRate();
    Auth::Load();

    // The wizard opens only for a blank profile with the box checked; exec blocks until it closes.
    if (create_new && showWizardChecked) {
        AutoConfig wizard(this);
        wizard.setModal(true);
        wizard.show();
        wizard.exec();
    }

    if (!rename) {
        api->on_event(VYN_FE_PROFILE_LIST_CHANGED);
        api->on_event(VYN_FE_PROFILE_CHANGED);
    }
    return true;
}

// Entry point taking a name directly, with no dialog and no wizard. NewProfile creates a blank
// profile and DuplicateProfile copies the current one.
void VYNBasic::NewProfile(const QString &name)
{
    CreateProfile(name.toStdString(), true, false, false);
}

void VYNBasic::DuplicateProfile(const QString &name)
{
    CreateProfile(name.toStdString(), false, false, false);
}

// Deletes the folder's regular files, then removes the folder. It does not touch global.ini or the
// menu, which are left to the callers.
void VYNBasic::DeleteProfile(const char *profileName, const char *profileDir)
{
    char profilePath[512];
    char basePath[512];

    if (GetConfigPath(basePath, sizeof(basePath), "Kelbo/basic/profiles") <= 0) {
        blog(LOG_WARNING, "Failed to get profiles config path");
        return;
    }

    if (snprintf(profilePath, sizeof(profilePath), "%s/%s/*", basePath, profileDir) < 1) {
        blog(LOG_WARNING, "Failed to get path for profile dir '%s'", profileDir);
        return;
    }

    os_glob_t *glob;
    if (os_glob(profilePath, 0, &glob) != 0) {
        blog(LOG_WARNING, "Failed to glob profile dir '%s'", profileDir);
        return;
    }

    for (size_t i = 0; i < glob->gl_pathc; i++) {
        if (!glob->gl_pathv[i].directory)
            os_unlink(glob->gl_pathv[i].path);
    }
    os_globfree(glob);

    if (snprintf(profilePath, sizeof(profilePath), "%s/%s", basePath, profileDir) < 1) {
        blog(LOG_WARNING, "Failed to get path for profile dir '%s'", profileDir);
        return;
    }
    os_rmdir(profilePath);

    blog(LOG_INFO, "%s", separator);
    blog(LOG_INFO, "Removed profile '%s' (%s)", profileName, profileDir);
    blog(LOG_INFO, "%s", separator);
}

// Deleting the current profile goes through the remove action with confirmation skipped, because
// another profile must be switched to first. For any other profile, the folder is found by display
// name and deleted, and the menu is rebuilt.
void VYNBasic::DeleteProfile(QString profileName)
{
    std::string name = profileName.toStdString();
    const char *curName = config_get_string(App()->GlobalConfigFile(), "Basic", "Profile");

    if (curName && name == curName) {
        on_actionRemoveProfile_triggered(true);
        return;
    }

    bool found = false;
    std::string dir;
    EnumProfiles([&](const char *enumName, const char *path) {
        if (name == enumName) {
            found = true;
            dir = ProfileFolderName(path).toStdString();
            return false;
        }
        return true;
    });

    if (!found) {
        blog(LOG_WARNING, "Profile '%s' not found", name.c_str());
        return;
    }
    if (dir.empty()) {
        blog(LOG_WARNING, "Failed to get profile dir for profile '%s'", name.c_str());
        return;
    }

    DeleteProfile(name.c_str(), dir.c_str());
    RefreshProfiles();
    config_save_safe(App()->GlobalConfigFile(), "tmp", nullptr);
    api->on_event(VYN_FE_PROFILE_LIST_CHANGED);
}

// Only actions that carry a file_name property are profile entries, so the menu's fixed actions
// survive. Each profile gets a checkable entry, checked when its name equals global.ini's Profile.
void VYNBasic::RefreshProfiles()
{
    for (QAction *action : ui->profileMenu->actions()) {
        if (!action->property("file_name").isNull())
            delete action;
    }

    const char *curName = config_get_string(App()->GlobalConfigFile(), "Basic", "Profile");
    int count = 0;

    EnumProfiles([&](const char *name, const char *path) {
        auto *action = new QAction(QString::fromUtf8(name), this);
        action->setProperty("file_name", QString::fromUtf8(path));
        connect(action, &QAction::triggered, this, &VYNBasic::ChangeProfile);
        action->setCheckable(true);
        action->setChecked(curName && strcmp(name, curName) == 0);
        ui->profileMenu->addAction(action);
        count++;
        return true;
    });

    // Removing needs another profile to switch to, so it is enabled only when more than one
    // profile exists.
    ui->actionRemoveProfile->setEnabled(count > 1);
}

// Rebuilds the running state from basicConfig. Clearing service before InitService makes it load
// the new profile's service.
void VYNBasic::ResetProfileData()
{
    ResetVideo();
    service = nullptr;
    InitService();
    RebuildOutputs();
    ClearHotkeys();
    CreateHotkeys();

    if (vyn_audio_monitoring_available()) {
        const char *device_name = config_get_string(basicConfig, "Audio", "MonitoringDeviceName");
        const char *device_id = config_get_string(basicConfig, "Audio", "MonitoringDeviceId");

        vyn_set_audio_monitoring_device(device_name, device_id);

        blog(LOG_INFO, "Audio monitoring device:\n\tname: %s\n\tid: %s", device_name, device_id);
    }
}

// The order matters: the content moves into basicConfig, migrations and defaults run, unavailable
// encoders are replaced, and only then are outputs rebuilt.
void VYNBasic::SwitchToProfile(ConfigFile &config)
{
    basicConfig.Take(config);
    InitBasicConfigDefaults();
    InitBasicConfigDefaults2();
    // Before the outputs are built from the profile: an encoder this machine
    // does not offer would make building them fail.
    CheckForSimpleModeX264Fallback();
    ResetProfileData();
}

// Slot of the profile menu entries. The sender's file_name property gives the folder to switch to.
void VYNBasic::ChangeProfile()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;

    std::string path = action->property("file_name").value<QString>().toStdString();
    if (path.empty())
        return;

    const char *oldName = config_get_string(App()->GlobalConfigFile(), "Basic", "Profile");
    // Choosing the current profile unchecks its checkable entry, so it is checked again and
    // nothing else happens.
    if (oldName && action->text().toStdString() == oldName) {
        action->setChecked(true);
        return;
    }

    std::string iniPath = path + "/basic.ini";
    ConfigFile config;
    if (config.Open(iniPath.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
        blog(LOG_ERROR, "ChangeProfile: Failed to load file '%s'", iniPath.c_str());
        return;
    }

    api->on_event(VYN_FE_PROFILE_CHANGING);

    const char *name = config_get_string(config, "General", "Name");
    std::string newName = name ? name : "";
    std::string newDir = ProfileFolderName(path.c_str()).toStdString();

    QString settingsRequiringRestart;
    // Compared before the switch, while basicConfig still holds the old profile.
    bool needsRestart = ProfileNeedsRestart(config, settingsRequiringRestart, basicConfig);

    config_set_string(App()->GlobalConfigFile(), "Basic", "Profile", newName.c_str());
    config_set_string(App()->GlobalConfigFile(), "Basic", "ProfileDir", newDir.c_str());

    Auth::Save();
    auth.reset();
    DestroyPanelCookieManager();
    SwitchToProfile(config);
    RefreshProfiles();
    config_save_safe(App()->GlobalConfigFile(), "tmp", nullptr);
    UpdateTitleBar();
    UpdateVolumeControlsDecayRate();
    Auth::Load();

    blog(LOG_INFO, "Switched to profile '%s' (%s)", newName.c_str(), newDir.c_str());
    blog(LOG_INFO, "%s", separator);

    api->on_event(VYN_FE_PROFILE_CHANGED);

    // Asked only once the switch is complete and VYN_FE_PROFILE_CHANGED has been sent.
    if (needsRestart)
        AskForRestart(this, settingsRequiringRestart);
}

// A profile made on another machine may name a hardware encoder this one
// lacks; the simple output could not be built from it. It takes the encoder
// the settings page would show in its place.
void VYNBasic::CheckForSimpleModeX264Fallback()
{
    bool changed = false;
    for (const char *key : {"StreamEncoder", "RecEncoder"}) {
        const char *name = config_get_string(basicConfig, "SimpleOutput", key);
        // Names that FindSimpleEncoder does not know are left alone. Each key is checked on its
        // own, and the file is saved once at the end.
        if (FindSimpleEncoder(name) && !SimpleEncoderAvailable(name)) {
            const std::string fallback = FallbackEncoder(name, EncoderNaming::Simple, SimpleEncoderAvailable);
            blog(LOG_WARNING, "[SimpleOutput] %s: encoder '%s' is not available on this machine, replaced by '%s'", key,
                 name, fallback.c_str());
            config_set_string(basicConfig, "SimpleOutput", key, fallback.c_str());
            changed = true;
        }
    }

    if (changed)
        basicConfig.SaveSafe("tmp");
}

// New and duplicate differ only in create_new: a blank profile or a copy of the current one.
void VYNBasic::on_actionNewProfile_triggered()
{
    AddProfile(true, Str("AddProfile.Title"), Str("AddProfile.Text"));
}

void VYNBasic::on_actionDupProfile_triggered()
{
    AddProfile(false, Str("AddProfile.Title"), Str("AddProfile.Text"));
}

// A rename is a duplicate under the new name, which also switches to it, followed by deleting the
// old folder. Both values are copied into std::string because CreateProfile rewrites these global
// keys.
void VYNBasic::on_actionRenameProfile_triggered()
{
    std::string curDir = config_get_string(App()->GlobalConfigFile(), "Basic", "ProfileDir");
    std::string curName = config_get_string(App()->GlobalConfigFile(), "Basic", "Profile");

    if (AddProfile(false, Str("RenameProfile.Title"), Str("AddProfile.Text"), curName.c_str(), true)) {
        DeleteProfile(curName.c_str(), curDir.c_str());
        RefreshProfiles();
        api->on_event(VYN_FE_PROFILE_RENAMED);
    }
}

// Switches to another profile, then deletes the current one. The first other profile in
// enumeration order is chosen; if there is none, nothing happens.
void VYNBasic::on_actionRemoveProfile_triggered(bool skipConfirmation)
{
    std::string newName;
    std::string newPath;
    ConfigFile config;

    std::string oldDir = config_get_string(App()->GlobalConfigFile(), "Basic", "ProfileDir");
    std::string oldName = config_get_string(App()->GlobalConfigFile(), "Basic", "Profile");

    EnumProfiles([&](const char *name, const char *filePath) {
        if (oldName != name) {
            newName = name;
            newPath = filePath;
            return false;
        }
        return true;
    });

    if (newPath.empty())
        return;

    if (!skipConfirmation) {
        QString text = QTStr("ConfirmRemove.Text").arg(QString::fromUtf8(oldName.c_str()));
        QMessageBox::StandardButton button = VYNMessageBox::question(this, QTStr("ConfirmRemove.Title"), text);
        if (button != QMessageBox::Yes)
            return;
    }

    std::string iniPath = newPath + "/basic.ini";
    if (config.Open(iniPath.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS) {
        blog(LOG_ERROR, "ChangeProfile: Failed to load file '%s'", iniPath.c_str());
        return;
    }

    api->on_event(VYN_FE_PROFILE_CHANGING);

    std::string newDir = ProfileFolderName(newPath.c_str()).toStdString();
    config_set_string(App()->GlobalConfigFile(), "Basic", "Profile", newName.c_str());
    config_set_string(App()->GlobalConfigFile(), "Basic", "ProfileDir", newDir.c_str());

    QString settingsRequiringRestart;
    bool needsRestart = ProfileNeedsRestart(config, settingsRequiringRestart, basicConfig);

    Auth::Save();
    auth.reset();
    // The old profile's browser cookies are deleted before the cookie manager is destroyed.
    DeleteCookies();
    DestroyPanelCookieManager();
    SwitchToProfile(config);

    // The old folder is deleted only after basicConfig no longer holds its basic.ini.
    DeleteProfile(oldName.c_str(), oldDir.c_str());
    RefreshProfiles();
    config_save_safe(App()->GlobalConfigFile(), "tmp", nullptr);

    blog(LOG_INFO, "Switched to profile '%s' (%s)", newName.c_str(), newDir.c_str());
    blog(LOG_INFO, "%s", separator);

    UpdateTitleBar();
    UpdateVolumeControlsDecayRate();
    Auth::Load();

    api->on_event(VYN_FE_PROFILE_LIST_CHANGED);
    api->on_event(VYN_FE_PROFILE_CHANGED);

    if (needsRestart)
        AskForRestart(this, settingsRequiringRestart);
}

// Copies the four profile files from the chosen folder into a new folder of the same name in the
// profiles folder. A file missing in the source is skipped without notice. The imported profile is
// listed but not switched to.
void VYNBasic::on_actionImportProfile_triggered()
{
    char path[512];
    if (!GetProfileConfigPath(path, sizeof(path)))
        return;

    QString home = QDir::homePath();
    QString dir = SelectDirectory(this, QTStr("Basic.MainMenu.Profile.Import"), home);
    if (dir.isEmpty())
        return;

    QString inputPath = QString::fromUtf8(path);
    QFileInfo finfo(dir);
    QString directory = finfo.fileName();
    QString profileDir = inputPath + directory;

    // The chosen folder's name is checked against display names, not folder names.
    if (ProfileExists(directory.toUtf8().constData())) {
        VYNMessageBox::warning(this, QTStr("Basic.MainMenu.Profile.Import"), QTStr("Basic.MainMenu.Profile.Exists"));
        return;
    }

    if (os_mkdir(profileDir.toUtf8().constData()) < 0) {
        blog(LOG_WARNING, "Failed to create profile directory '%s'", directory.toUtf8().constData());
        return;
    }

    for (const char *file : profileFiles)
        QFile::copy(dir + "/" + file, profileDir + "/" + file);

    // The imported profile gets its own browser-panel cookie store: the
    // identifier it came with may belong to a profile of this installation.
    QString iniPath = profileDir + "/basic.ini";
    ConfigFile imported;
    // CONFIG_OPEN_EXISTING, so nothing happens when no basic.ini was copied. The file is saved
    // only when a CookieId was actually removed.
    if (imported.Open(iniPath.toUtf8().constData(), CONFIG_OPEN_EXISTING) == CONFIG_SUCCESS &&
        config_remove_value(imported, "Panels", "CookieId"))
        imported.SaveSafe("tmp");

    RefreshProfiles();
}

// Writes the current profile's four files on disk to "<chosen folder>/<ProfileDir>", creating that
// folder when needed.
void VYNBasic::on_actionExportProfile_triggered()
{
    char path[512];
    if (!GetProfileConfigPath(path, sizeof(path)))
        return;

    QString home = QDir::homePath();
    QString currentProfile = QString::fromUtf8(config_get_string(App()->GlobalConfigFile(), "Basic", "ProfileDir"));
    QString inputPath = QString::fromUtf8(path);

    QString dir = SelectDirectory(this, QTStr("Basic.MainMenu.Profile.Export"), home);
    if (dir.isEmpty())
        return;

    QString outputDir = dir + "/" + currentProfile;
    QString sourceDir = inputPath + currentProfile;
    QDir folder(outputDir);

    // QFile::copy does not overwrite existing files, so older copies of the four files are removed
    // first; other files in that folder are left alone.
    if (folder.exists()) {
        for (const char *file : profileFiles) {
            if (QFile::exists(outputDir + "/" + file))
                QFile::remove(outputDir + "/" + file);
        }
    } else {
        folder.mkpath(outputDir);
    }

    for (const char *file : profileFiles)
        QFile::copy(sourceDir + "/" + file, outputDir + "/" + file);
}
