// Locale choice, locale texts and the translator that feeds Qt's own texts.

#include <QLocale>

#include <mutex>

#include <util/base.h>
#include <util/dstr.h>
#include <util/profiler.hpp>

#include "shell/bounded_file.hpp"
#include "shell/platform.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// The English file is always loaded first as the base lookup; a chosen locale is layered on top of
// it.
const char *const BaseLocale = "en-US";

void SetQtDefaultLocale(const std::string &id)
{
    QString name = QString::fromStdString(id);
    // QLocale expects underscores, so "en-US" becomes "en_US".
    QLocale::setDefault(QLocale(name.replace('-', '_')));
}

} // namespace

// Falls back to the key itself when there is no app, no lookup table or no entry. For example,
// Str("Missing.Key") returns "Missing.Key".
const char *Str(const char *lookup)
{
    const char *out = lookup;
    text_lookup_t *texts = App() ? App()->GetTextLookup() : nullptr;
    if (!texts || !text_lookup_getstr(texts, lookup, &out))
        return lookup;
    return out;
}

QString QTStr(const char *lookupVal)
{
    return QString::fromUtf8(Str(lookupVal));
}

// Each section of locale.ini is a locale id, and its "Name" is the display name (empty if absent).
// Failures throw a string literal, and callers do not catch it.
std::vector<std::pair<std::string, std::string>> GetLocaleNames()
{
    std::string path;
    if (!GetDataFilePath("locale.ini", path))
        throw "Could not find locale.ini path";

    ConfigFile ini;
    if (!FileWithinLimit(path, kMaxLocaleFileBytes, "Locale file") || ini.Open(path.c_str(), CONFIG_OPEN_EXISTING) != 0)
        throw "Could not open locale.ini";

    size_t sections = config_num_sections(ini);
    std::vector<std::pair<std::string, std::string>> names;
    names.reserve(sections);
    for (size_t i = 0; i < sections; i++) {
        const char *id = config_get_section(ini, i);
        const char *name = config_get_string(ini, id, "Name");
        names.emplace_back(id, name ? name : "");
    }
    return names;
}

// For each preferred system tag, the first id that is a prefix of the tag wins. Otherwise the
// first id sharing the tag's first two characters is used. For example, tag "de-AT" with only
// "de-DE" available falls back to "de-DE". Duplicates are dropped and tag order is kept.
std::vector<std::string> GetPreferredLocales()
{
    std::vector<std::string> result;
    auto names = GetLocaleNames();

    for (const std::string &tag : GetPreferredLocaleTags()) {
        const std::string *match = nullptr;
        const std::string *fallback = nullptr;

        for (const auto &[id, name] : names) {
            if (tag.compare(0, id.size(), id) == 0) {
                match = &id;
                break;
            }
            if (!fallback && id.size() >= 2 && tag.size() >= 2 && id.compare(0, 2, tag, 0, 2) == 0)
                fallback = &id;
        }
        if (!match)
            match = fallback;
        if (match && std::find(result.begin(), result.end(), *match) == result.end())
            result.push_back(*match);
    }
    return result;
}

bool VYNApp::InitLocale()
{
    ProfileScope("VYNApp::InitLocale");

    // Without a user value this may still return the config's default, which is what lets
    // defaultLang below detect the untouched setting.
    const char *language = config_get_string(globalConfig, "General", "Language");
    locale = language ? language : "";
    if (!locale.empty())
        SetQtDefaultLocale(locale);

    std::string englishPath;
    if (!GetDataFilePath("locale/en-US.ini", englishPath)) {
        VYNErrorBox(nullptr, "Failed to find locale/en-US.ini");
        return false;
    }

    // text_lookup_create is skipped for oversized files, and that reports the same failure as an
    // unreadable file.
    textLookup = FileWithinLimit(englishPath, kMaxLocaleFileBytes, "Locale file")
                     ? text_lookup_create(englishPath.c_str())
                     : nullptr;
    if (!textLookup) {
        VYNErrorBox(nullptr, "Failed to create locale from file '%s'", englishPath.c_str());
        return false;
    }

    bool userLocale = config_has_user_value(globalConfig, "General", "Language");
    bool defaultLang = astrcmpi(locale.c_str(), BaseLocale) == 0;

    // The user explicitly chose English, so the base lookup is already complete.
    if (userLocale && defaultLang)
        return true;

    // The language was never set by the user, so the system's preferred locales are tried in
    // order.
    if (!userLocale && defaultLang) {
        for (const std::string &id : GetPreferredLocales()) {
            // Reaching the current locale in the list means English ranks above every remaining
            // preference, so the app stays English.
            if (id == locale)
                return true;

            std::string path;
            if (!GetDataFilePath(("locale/" + id + ".ini").c_str(), path))
                continue;
            if (!FileWithinLimit(path, kMaxLocaleFileBytes, "Locale file") ||
                !text_lookup_add(textLookup, path.c_str()))
                continue;

            blog(LOG_INFO, "Using preferred locale '%s'", id.c_str());
            locale = id;
            SetQtDefaultLocale(locale);
            return true;
        }
        // No preferred locale could be loaded, so English texts remain in use.
        return true;
    }

    std::string relative = "locale/" + locale + ".ini";
    std::string path;
    // A missing or unloadable locale file is only logged; the app still starts, using English
    // texts.
    if (GetDataFilePath(relative.c_str(), path)) {
        if (!FileWithinLimit(path, kMaxLocaleFileBytes, "Locale file") || !text_lookup_add(textLookup, path.c_str()))
            blog(LOG_ERROR, "Failed to add locale file '%s'", path.c_str());
    } else {
        blog(LOG_ERROR, "Could not find locale file '%s'", relative.c_str());
    }
    return true;
}

bool VYNApp::TranslateString(const char *lookupVal, const char **out) const
{
    {
        // Hooks are checked newest first, because PushUITranslation inserts at the front. The
        // first hook that returns true decides the text, and only then is the text lookup tried.
        std::lock_guard lock(hookMutex);
        for (translateFunc hook : translatorHooks) {
            if (hook(lookupVal, out))
                return true;
        }
    }
    return textLookup && text_lookup_getstr(textLookup, lookupVal, out);
}

void VYNApp::PushUITranslation(translateFunc cb)
{
    std::lock_guard lock(hookMutex);
    translatorHooks.emplace_front(cb);
}

void VYNApp::PopUITranslation()
{
    std::lock_guard lock(hookMutex);
    // Popping with no hooks left is a no-op.
    if (!translatorHooks.empty())
        translatorHooks.pop_front();
}

QString VYNTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    if (!sourceText)
        return QString();

    QByteArray key(sourceText);
    // Spaces are removed to form the key, so Qt's "Select All" is looked up as "SelectAll".
    // Unknown keys return the source text unchanged.
    key.replace(' ', "");

    const char *out = nullptr;
    if (!App()->TranslateString(key.constData(), &out))
        return QString::fromUtf8(sourceText);
    return QString::fromUtf8(out);
}
