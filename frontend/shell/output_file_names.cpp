/*
 * Builds the names of the files the program writes. Recording names come from a format and are
 * placed below an output folder, numbered when the name is taken. Scene collection names are
 * reduced to safe file names that are unused in the scenes folder. It also wraps the configuration
 * and program-data paths, tells whether a window rectangle touches any screen, and formats
 * printf-style text into std::string.
 */
#include "output_file_names.hpp"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <vector>

#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>
#include <util/util.hpp>

#include "main-window/window_main.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

int GetConfigPath(char *path, size_t size, const char *name)
{
    // Returns os_get_config_path's result unchanged; callers treat zero or less as failure.
    return os_get_config_path(path, size, name);
}

char *GetConfigPathPtr(const char *name)
{
    return os_get_config_path_ptr(name);
}

int GetProgramDataPath(char *path, size_t size, const char *name)
{
    return os_get_program_data_path(path, size, name);
}

char *GetProgramDataPathPtr(const char *name)
{
    return os_get_program_data_path_ptr(name);
}

std::string GenerateSpecifiedFilename(const char *extension, bool noSpace, const char *format)
{
    // os_generate_formatted_filename takes whether spaces are allowed, hence the negation. A null
    // result becomes an empty string, and BPtr frees the buffer.
    BPtr<char> filename = os_generate_formatted_filename(extension, !noSpace, format);
    return filename ? std::string(filename) : std::string();
}

std::string GetFormatString(const char *format, const char *prefix, const char *suffix)
{
    std::string f = format ? format : "";

    // The prefix, followed by a space, goes in front of the last part of the path: format
    // "rec/%CCYY" with prefix "cam" gives "rec/cam %CCYY".
    if (prefix && *prefix) {
        std::string p = prefix;
        if (p.back() != ' ')
            p += " ";

        size_t insertAt = 0;
        size_t slash = f.find_last_of('/');
        // A slash at index 0 is not counted, so "/x" with prefix "cam" becomes "cam /x". A later
        // backslash takes precedence when it lies further right.
        if (slash != std::string::npos && slash != 0)
            insertAt = slash + 1;
        size_t backslash = f.find_last_of('\\');
        if (backslash != std::string::npos && backslash > insertAt)
            insertAt = backslash + 1;

        f.insert(insertAt, p);
    }

    if (suffix && *suffix) {
        // A space is placed before the suffix unless the suffix starts with one: "%hh" with "end"
        // gives "%hh end".
        if (*suffix != ' ')
            f += " ";
        f += suffix;
    }

    // This pass also covers the prefix and suffix. Backslashes become '/', and characters Windows
    // forbids in names become '_', so "a:b" gives "a_b".
    for (char &c : f) {
        switch (c) {
        case '\\':
            c = '/';
            break;
        case '*':
        case '?':
        case '"':
        case '|':
        case ':':
        case '>':
        case '<':
            c = '_';
            break;
        default:
            break;
        }
    }
    return f;
}

namespace
{

// The format comes from the profile: an expanded name may be absolute or
// climb out with "..". Only plain sub-folders below the output folder stay.
std::string RelativeBelowFolder(const std::string &name)
{
    std::string result;
    size_t start = 0;
    // Splits on '/', keeping only non-empty parts that are not "." or "..": "../a/./b//c" gives
    // "a/b/c" and "/abs/x" gives "abs/x". An empty name gives an empty result.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (!part.empty() && part != "." && part != "..") {
            if (!result.empty())
                result += "/";
            result += part;
        }
        start = end + 1;
    }
    return result;
}

bool FolderUsable(const char *folder)
{
    if (!folder || !*folder)
        return false;
    // The folder counts as usable only if it opens as a directory; a null or empty name fails at
    // once.
    os_dir_t *dir = os_opendir(folder);
    if (!dir)
        return false;
    os_closedir(dir);
    return true;
}

void ReportBadPath()
{
    // The warning reaches the user wherever they can see it: a message box when the main window is
    // visible, a tray notification when it is hidden, and the log when there is no main window.
    VYNMainWindow *main = App()->GetMainWindow();
    if (main && main->isVisible()) {
        VYNMessageBox::warning(main, QTStr("Output.BadPath.Title"), QTStr("Output.BadPath.Text"));
    } else if (main) {
        main->SysTrayNotify(QTStr("Output.BadPath.Text"), QSystemTrayIcon::Warning);
    } else {
        blog(LOG_WARNING, "%s", Str("Output.BadPath.Text"));
    }
}

} // namespace

std::string GetOutputFilename(const char *folder, const char *extension, bool noSpace, bool overwrite,
                              const char *format)
{
    if (!FolderUsable(folder)) {
        ReportBadPath();
        return std::string();
    }

    std::string path = folder;
    std::replace(path.begin(), path.end(), '\\', '/');
    // path.back() is safe because FolderUsable rejected an empty folder; the trailing '/' lets the
    // relative name be appended directly.
    if (path.back() != '/')
        path += "/";

    std::string name = GenerateSpecifiedFilename(extension, noSpace, format);
    std::replace(name.begin(), name.end(), '\\', '/');
    path += RelativeBelowFolder(name);

    size_t lastSlash = path.find_last_of('/');
    // Creates the sub-folders the format names before the file is written.
    if (lastSlash != std::string::npos)
        os_mkdirs(path.substr(0, lastSlash).c_str());

    // With overwrite, the path is returned even if a file already exists there.
    return overwrite ? path : FreeFileName(path, noSpace);
}

bool AdvancedOutputMode(config_t *profile)
{
    const char *mode = profile ? config_get_string(profile, "Output", "Mode") : nullptr;
    // The comparison ignores case; a missing profile or entry means simple mode.
    return mode && astrcmpi(mode, "Advanced") == 0;
}

std::string FreeFileName(const std::string &path, bool noSpace)
{
    if (!os_file_exists(path.c_str()))
        return path;

    // The number goes before the extension; a name without one gets it at
    // the end, so an existing file is never taken over.
    size_t lastSlash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder, not to an extension. "/rec/v1.0/clip"
    // becomes "/rec/v1.0/clip (2)", while "/rec/a.mkv" becomes "/rec/a (2).mkv", or "/rec/a_2.mkv"
    // with noSpace.
    if (dot == std::string::npos || (lastSlash != std::string::npos && dot < lastSlash))
        dot = path.size();

    std::string candidate;
    for (int num = 2;; num++) {
        std::string number = noSpace ? "_" + std::to_string(num) : " (" + std::to_string(num) + ")";
        candidate = path;
        candidate.insert(dot, number);
        if (!os_file_exists(candidate.c_str()))
            return candidate;
    }
}

namespace
{

// The C library's wide classification follows LC_CTYPE, which is "C" unless
// the user's environment names a locale; names classify the same either way.
locale_t ClassificationLocale()
{
    // Created once, on first use. It prefers C.UTF-8 and falls back to the environment's locale;
    // if both fail it is null, and the plain wide functions are used instead.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "", (locale_t)0);
        return l;
    }();
    return loc;
}

bool IsSpace(wchar_t c)
{
    locale_t loc = ClassificationLocale();
    return loc ? iswspace_l(c, loc) : iswspace(c);
}

bool IsAlnum(wchar_t c)
{
    locale_t loc = ClassificationLocale();
    return loc ? iswalnum_l(c, loc) : iswalnum(c);
}

} // namespace

bool GetFileSafeName(const char *name, std::string &file)
{
    if (!name)
        return false;

    // A null buffer asks only for the length; 0 means an empty name or a failed conversion. The
    // second call passes size + 1 to cover the terminator, which std::wstring keeps room for after
    // its characters.
    size_t size = os_utf8_to_wcs(name, 0, nullptr, 0);
    if (!size)
        return false;
    std::wstring wfile(size, L'\0');
    os_utf8_to_wcs(name, 0, wfile.data(), size + 1);

    // The walk goes backwards, so erasing a character never shifts one still to be visited. Spaces
    // become '_', and anything else that is neither '_' nor alphanumeric is removed: "My Scene!"
    // gives "My_Scene".
    for (size_t i = wfile.size(); i > 0; i--) {
        size_t im1 = i - 1;
        if (IsSpace(wfile[im1])) {
            wfile[im1] = L'_';
        } else if (wfile[im1] != L'_' && !IsAlnum(wfile[im1])) {
            wfile.erase(im1, 1);
        }
    }

    // If every character was removed, a fixed name stands in, so the result is never empty.
    if (wfile.empty())
        wfile = L"characters_only";

    size = os_wcs_to_utf8(wfile.c_str(), wfile.size(), nullptr, 0);
    if (!size)
        return false;
    file.resize(size);
    os_wcs_to_utf8(wfile.c_str(), wfile.size(), file.data(), size + 1);
    return true;
}

bool IsPlainEntryName(const char *name)
{
    // Rejects empty names, "." and "..", and names containing either separator, so the name is a
    // single entry directly inside its folder.
    return name && *name && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && !strchr(name, '/') &&
           !strchr(name, '\\');
}

bool GetClosestUnusedFileName(std::string &path, const char *extension)
{
    // len keeps the base without the extension, so each try rebuilds the name from it. The number
    // follows directly, with no separator: "a.json", then "a2.json", "a3.json".
    size_t len = path.size();
    if (extension) {
        path += ".";
        path += extension;
    }

    if (!os_file_exists(path.c_str()))
        return true;

    for (int index = 2;; index++) {
        path.resize(len);
        path += std::to_string(index);
        if (extension) {
            path += ".";
            path += extension;
        }
        if (!os_file_exists(path.c_str()))
            return true;
    }
}

bool GetUnusedSceneCollectionFile(const std::string &name, std::string &file)
{
    char path[512];

    if (!GetFileSafeName(name.c_str(), file)) {
        blog(LOG_WARNING, "Failed to create safe file name for '%s'", name.c_str());
        return false;
    }

    if (GetConfigPath(path, sizeof(path), "Kelbo/basic/scenes/") <= 0) {
        blog(LOG_WARNING, "Failed to get scene collection config path");
        return false;
    }

    size_t folderLen = strlen(path);
    // The folder is prepended only so that existence is checked inside the scenes folder;
    // folderLen lets it be stripped again afterwards.
    file.insert(0, path);

    if (!GetClosestUnusedFileName(file, "json"))
        return false;

    // Removes ".json" (five characters) and the folder, leaving the bare unused name, such as
    // "My_Scene2".
    file.erase(file.size() - 5, 5);
    file.erase(0, folderLen);
    return true;
}

bool WindowPositionValid(QRect rect)
{
    // A rectangle is valid if any part of it overlaps the available area of any screen.
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(rect))
            return true;
    }
    return false;
}

std::string vstrprintf(const char *format, va_list args)
{
    if (!format)
        return std::string();

    // The length is measured on a copy, because a va_list cannot be reused once consumed. len
    // excludes the terminator; a negative (error) or zero result gives an empty string.
    va_list measure;
    va_copy(measure, args);
    int len = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (len <= 0)
        return std::string();

    std::string str(static_cast<size_t>(len), '\0');
    // Passing size + 1 lets vsnprintf write its terminator into the slot std::string keeps after
    // its characters.
    vsnprintf(str.data(), str.size() + 1, format, args);
    return str;
}

std::string strprintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string str = vstrprintf(format, args);
    va_end(args);
    return str;
}
