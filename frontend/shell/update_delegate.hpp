#pragma once

// Chooses the update for this installation from an update feed and compares
// versions. The download and installation belong to the operating system's
// update framework, which this platform does not have: the program never
// downloads or installs anything here.

#include <map>
#include <optional>
#include <string>
#include <vector>

struct UpdateFeedItem {
    std::string version;
    std::map<std::string, std::string> properties; // "ce:deployed", "ce:packageType", ...
    std::optional<std::string> releaseNotesLink;
    std::map<std::string, UpdateFeedItem> deltaUpdates; // by the version they update from
};

struct UpdateFeed {
    std::vector<UpdateFeedItem> items;
};

// What the delegate reads of the running application bundle.
struct UpdateHostBundle {
    std::string version; // "CFBundleVersion"
    std::string path;    // the bundle folder, empty when unknown
    std::string feedURL; // the feed address of the information dictionary
};

enum class VersionOrder {
    Ascending,
    Same,
    Descending,
};

class VYNUpdateDelegate
{
public:
    bool updateToUndeployed = false;

    std::optional<UpdateFeedItem> bestValidUpdateWithDeltas(const UpdateFeed &feed, const UpdateHostBundle &host) const;
    std::optional<UpdateFeedItem> bestValidUpdateInAppcast(const UpdateFeed &feed, const UpdateHostBundle &host) const;
    std::string feedURLString(const UpdateHostBundle &host) const;

    // Orders two version texts; versionA older than versionB is Ascending.
    VersionOrder compareVersion(const std::string &versionA, const std::string &versionB) const;

    // The item offered to the user, if any: never one older than the running version.
    std::optional<UpdateFeedItem> updateFor(const UpdateFeed &feed, const UpdateHostBundle &host) const;
};

// The running bundle as the update framework sees it.
UpdateHostBundle GetUpdateHostBundle();

// Finds the application bundle above the working folder and starts the updater.
void init_mac_updater(bool updateToUndeployed);
void trigger_mac_update();

// The delegate of the running updater, or null before init_mac_updater.
VYNUpdateDelegate *GetUpdateDelegate();
