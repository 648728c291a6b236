/*
 * Chooses the update offered to the running macOS bundle from a parsed update feed and compares
 * version strings. bestValidUpdateWithDeltas picks a package or an app archive by install
 * location. bestValidUpdateInAppcast swaps in a delta for the host's version when one exists.
 * updateFor returns the result only when the host is strictly older. init_mac_updater creates the
 * file-scope delegate returned by GetUpdateDelegate and searches upward from the working directory
 * for the application bundle. trigger_mac_update only logs.
 */
#include "update_delegate.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>

#include <macos/bundle.h>
#include <util/base.h>
#include <util/bmem.h>
#include <util/dstr.h>

namespace fs = std::filesystem;

namespace
{

bool ReadsAsFalse(const std::string &value)
{
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The match ignores case, and any other value, including an empty one, does not read as false.
    return lower == "false" || lower == "no" || lower == "0";
}

const std::string *Property(const UpdateFeedItem &item, const char *name)
{
    auto found = item.properties.find(name);
    return found == item.properties.end() ? nullptr : &found->second;
}

// Version texts split into runs of digits and runs of other characters.
std::vector<std::string> VersionParts(const std::string &version)
{
    // Separators are dropped and each switch between digits and other characters starts a new
    // part. For example, "28.1.0-beta2" gives "28", "1", "0", "beta", "2".
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < version.size()) {
        if (version[i] == '.' || version[i] == '-' || version[i] == ' ') {
            i++;
            continue;
        }
        bool digits = std::isdigit(static_cast<unsigned char>(version[i])) != 0;
        size_t start = i;
        while (i < version.size() && version[i] != '.' && version[i] != '-' && version[i] != ' ' &&
               (std::isdigit(static_cast<unsigned char>(version[i])) != 0) == digits)
            i++;
        parts.push_back(version.substr(start, i - start));
    }
    return parts;
}

int ComparePart(const std::string &a, const std::string &b)
{
    bool aDigits = !a.empty() && std::isdigit(static_cast<unsigned char>(a[0]));
    bool bDigits = !b.empty() && std::isdigit(static_cast<unsigned char>(b[0]));
    if (aDigits && bDigits) {
        // Leading zeros are stripped, so a longer number is larger. For example, "010" against "9"
        // compares "10" with "9", and the longer "10" is newer. An all-zero part becomes empty and
        // equals "0".
        std::string ta = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        std::string tb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (ta.size() != tb.size())
            return ta.size() < tb.size() ? -1 : 1;
        return ta.compare(tb) < 0 ? -1 : (ta == tb ? 0 : 1);
    }
    if (aDigits != bDigits)
        return aDigits ? 1 : -1; // a number is newer than a pre-release word
    // Two word parts compare by plain byte order, so "alpha" sorts before "beta".
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::unique_ptr<VYNUpdateDelegate> updateDelegate;
std::string updaterBundlePath;

} // namespace

std::optional<UpdateFeedItem> VYNUpdateDelegate::bestValidUpdateWithDeltas(const UpdateFeed &feed,
                                                                           const UpdateHostBundle &host) const
{
    if (feed.items.empty())
        return std::nullopt;

    const UpdateFeedItem *first = &feed.items.front();
    const UpdateFeedItem *package = nullptr;
    const UpdateFeedItem *archive = nullptr;

    for (const UpdateFeedItem &item : feed.items) {
        const std::string *deployed = Property(item, "ce:deployed");
        // Items marked as not deployed are skipped unless updateToUndeployed is set.
        if (deployed && ReadsAsFalse(*deployed) && !updateToUndeployed)
            continue;

        const std::string *type = Property(item, "ce:packageType");
        // The first item that has no package type or the type "mpkg" becomes the package. The
        // first item typed "app" becomes the archive.
        if (!package && (!type || astrcmpi(type->c_str(), "mpkg") == 0))
            package = &item;
        else if (!archive && type && astrcmpi(type->c_str(), "app") == 0)
            archive = &item;

        if (package && archive)
            break;
    }

    const UpdateFeedItem *chosen;
    // When no item qualifies, the feed's first item is returned, even if it was skipped as
    // undeployed.
    if (!package)
        chosen = archive ? archive : first;
    else if (!archive)
        chosen = package;
    else
        chosen = astrcmpi(host.path.c_str(), "/Applications/VYN.app") == 0 ? package : archive;

    UpdateFeedItem result = *chosen;
    if (result.releaseNotesLink)
        *result.releaseNotesLink += "#" + host.version;
    return result;
}

std::optional<UpdateFeedItem> VYNUpdateDelegate::bestValidUpdateInAppcast(const UpdateFeed &feed,
                                                                          const UpdateHostBundle &host) const
{
    std::optional<UpdateFeedItem> item = bestValidUpdateWithDeltas(feed, host);
    if (!item)
        return item;

    // Deltas are keyed by the version being updated from, so only a host at exactly that version
    // gets the smaller download.
    auto delta = item->deltaUpdates.find(host.version);
    if (delta != item->deltaUpdates.end())
        return delta->second;
    return item;
}

std::string VYNUpdateDelegate::feedURLString(const UpdateHostBundle &host) const
{
    return host.feedURL;
}

// Ascending means versionA is older than versionB. For example, "28.1-beta" against "28.1"
// compares "beta" with the padded "0", and the number wins, so the beta is older.
VersionOrder VYNUpdateDelegate::compareVersion(const std::string &versionA, const std::string &versionB) const
{
    if (versionA == versionB)
        return VersionOrder::Same;

    std::vector<std::string> a = VersionParts(versionA);
    std::vector<std::string> b = VersionParts(versionB);
    for (size_t i = 0; i < std::max(a.size(), b.size()); i++) {
        // A missing trailing part counts as zero: 28.1 equals 28.1.0.
        int order = ComparePart(i < a.size() ? a[i] : "0", i < b.size() ? b[i] : "0");
        if (order != 0)
            return order < 0 ? VersionOrder::Ascending : VersionOrder::Descending;
    }
    return VersionOrder::Same;
}

std::optional<UpdateFeedItem> VYNUpdateDelegate::updateFor(const UpdateFeed &feed, const UpdateHostBundle &host) const
{
    std::optional<UpdateFeedItem> item = bestValidUpdateInAppcast(feed, host);
    // An update is offered only when the host is strictly older; equal or newer versions return
    // nothing.
    if (item && compareVersion(host.version, item->version) != VersionOrder::Ascending)
        return std::nullopt;
    return item;
}

UpdateHostBundle GetUpdateHostBundle()
{
    UpdateHostBundle host;
    const char *contents = vyn_bundle_main_contents_path();
    if (contents) {
        // The bundle path is the parent of "Contents", which is the .app folder itself. Missing
        // plist values become empty strings.
        host.path = fs::path(contents).parent_path().string();
        char *version = vyn_bundle_info_value(contents, "CFBundleVersion");
        char *feed = vyn_bundle_info_value(contents, "UpdateFeedURL");
        host.version = version ? version : "";
        host.feedURL = feed ? feed : "";
        bfree(version);
        bfree(feed);
    }
    return host;
}

// A folder is the application bundle when its Info.plist carries this build's
// identifier and its executable lies in "Contents/MacOS/".
static bool IsApplicationBundle(const fs::path &path)
{
    fs::path contents = path / "Contents";
    const char *identifier = vyn_bundle_main_identifier();
    char *found = vyn_bundle_identifier_of(contents.c_str());
    char *executable = vyn_bundle_info_value(contents.c_str(), "CFBundleExecutable");

    // Short-circuiting keeps null identifiers out of strcmp and skips the file check when there is
    // no executable name.
    bool match = identifier && found && strcmp(found, identifier) == 0 && executable &&
                 fs::exists(contents / "MacOS" / executable);
    bfree(found);
    bfree(executable);
    return match;
}

void init_mac_updater(bool updateToUndeployed)
{
    std::error_code ec;
    fs::path path = fs::current_path(ec);

    updaterBundlePath.clear();
    // The search stops at the root, where the parent equals the path. If the working directory
    // cannot be read or no bundle is found, the logged path is empty.
    while (!ec && !path.empty()) {
        if (IsApplicationBundle(path)) {
            updaterBundlePath = path.string();
            break;
        }
        fs::path parent = path.parent_path();
        if (parent == path)
            break;
        path = parent;
    }

    // Any earlier delegate is replaced.
    updateDelegate = std::make_unique<VYNUpdateDelegate>();
    updateDelegate->updateToUndeployed = updateToUndeployed;
    blog(LOG_INFO, "Updater started for bundle '%s'", updaterBundlePath.c_str());
}

void trigger_mac_update()
{
    // Without an update framework there is nothing to download from.
    blog(LOG_INFO, "Update check requested: updates are installed by the system package manager here");
}

VYNUpdateDelegate *GetUpdateDelegate()
{
    // Returns null until init_mac_updater has run.
    return updateDelegate.get();
}
