#pragma once

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QTranslator>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <util/config-file.h>
#include <util/platform.h>
#include <util/profiler.h>
#include <util/text-lookup.h>
#include <util/util.hpp>

#include "main-window/window_main.hpp"

using VoidFunc = std::function<void()>;
Q_DECLARE_METATYPE(VoidFunc)

// A plug-in's translation hook: fills the text for a key and returns true.
using translateFunc = bool (*)(const char *key, const char **out);

// Feeds Qt's own translation (generated forms, Qt's texts) from the locale.
class VYNTranslator : public QTranslator
{
    Q_OBJECT

public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override;
};

// What a theme's metadata block says about it.
struct VYNThemeMeta {
    bool dark = false;
    std::string parent;
    std::string author;
};

class VYNApp : public QApplication
{
    Q_OBJECT

public:
    VYNApp(int &argc, char **argv, profiler_name_store_t *store);
    ~VYNApp();

    void AppInit();
    bool VYNInit();

    bool InitGlobalConfig();
    bool InitGlobalConfigDefaults();
    bool UpdatePre22MultiviewLayout(const char *layout);

    bool InitLocale();
    bool InitTheme();

    const char *GetThemeName() const { return themeName.c_str(); }
    bool IsThemeDark() const { return themeDarkMode; }
    bool SetTheme(std::string name, std::string path = "");
    std::string GetTheme(std::string name, std::string path);
    std::string SetParentTheme(std::string name);
    static std::unique_ptr<VYNThemeMeta> ParseThemeMeta(const char *path);
    void ParseExtraThemeData(const char *path);
    static void AddExtraThemeColor(QPalette &pal, int group, const char *name, uint32_t color);

    config_t *GlobalConfigFile() const { return globalConfig; }
    text_lookup_t *GetTextLookup() const { return textLookup; }
    const char *GetLocale() const { return locale.c_str(); }

    VYNMainWindow *GetMainWindow() const { return mainWindow.data(); }
    // The main window GetMainWindow returns: the one VYNInit creates, or one
    // a test builds.
    void SetMainWindow(VYNMainWindow *window) { mainWindow = window; }

    bool TranslateString(const char *lookupVal, const char **out) const;
    void PushUITranslation(translateFunc cb);
    void PopUITranslation();

    bool HotkeysEnabledInFocus() const { return enableHotkeysInFocus; }
    void UpdateHotkeyFocusSetting(bool reset = true);
    void DisableHotkeys();

    void IncrementSleepInhibition();
    void DecrementSleepInhibition();

    const char *GetRenderModule() const;
    static std::string GetVersionString();
    static bool IsPortableMode();
    static bool IsUpdaterDisabled();
    static bool IsMissingFilesCheckDisabled();
    const char *InputAudioSource() const;
    const char *OutputAudioSource() const;

    static std::string GetCurrentLog();
    static std::string GetLastLog();
    static std::string GetLastCrashLog();

    bool notify(QObject *receiver, QEvent *e) override;

    Q_INVOKABLE void Exec(VoidFunc func);

signals:
    void StyleChanged();

private:
    void SetHotkeyFocusFlags();
    void MoveOldSingleProfileLayout();
    void ApplyBackgroundPress(Qt::ApplicationState state);

    std::string locale;
    std::string themeName;
    bool themeDarkMode = true;
    ConfigFile globalConfig;
    TextLookup textLookup;
    QPointer<VYNMainWindow> mainWindow;
    profiler_name_store_t *profilerNameStore = nullptr;
    bool engineStarted = false;
    os_inhibit_t *sleepInhibitor = nullptr;
    int sleepInhibitRefs = 0;
    bool enableHotkeysInFocus = true;
    bool enableHotkeysOutOfFocus = true;
    std::deque<translateFunc> translatorHooks;
    QPalette defaultPalette;
    mutable std::mutex hookMutex;
};

inline VYNApp *App()
{
    return static_cast<VYNApp *>(qApp);
}

inline config_t *GetGlobalConfig()
{
    return App()->GlobalConfigFile();
}

// The locale text of a key, or the key itself when the locale has none.
const char *Str(const char *lookup);
QString QTStr(const char *lookupVal);

std::vector<std::pair<std::string, std::string>> GetLocaleNames();
std::vector<std::string> GetPreferredLocales();

class QAccessibleInterface;
QAccessibleInterface *accessibleFactory(const QString &classname, QObject *object);

// The engine's UI task handler: runs the task on the GUI thread.
void ui_task_handler(void (*task)(void *param), void *param, bool wait);

// Ctrl+C once the main window runs, on the GUI thread: the menus and modal
// windows open over the main window close as their close buttons would (a
// message box answers with its escape button, a dialog is rejected), then the
// main window closes as the user would close it, once their loops have
// returned. A window that asks first, or a blocking call's waiting box, keeps
// the program running until it is answered or done.
void CloseMainWindowOnInterrupt(VYNMainWindow *main);

// A request to end the program that waits on no question: SIGTERM, SIGHUP,
// or Ctrl+C again while the program asks whether to exit. An open question
// whether to exit is answered Yes; otherwise the windows close as on Ctrl+C,
// and from now on nothing the shutdown closes asks first: a question it
// would ask is answered as ending needs (pending edits are dropped, a remux
// is aborted). The shutdown itself is the normal one: outputs stop and
// finish their files, the collection is saved. No restart follows.
void EndProgramOnRequest(VYNMainWindow *main);
// Whether such a request has come.
bool ProgramEndRequested();
// Forgets it (tests that run one after another in one process).
void ForgetProgramEndRequest();
