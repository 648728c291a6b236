/*
 * Checks how the update delegate chooses an entry from an update feed. It skips undeployed items
 * unless told otherwise and picks an installer package or an archive by where the running bundle
 * lives. It also prefers a delta keyed by the running version and appends that version to the
 * release-notes link. Versions are compared number by number, the same or older versions are
 * refused, and the host bundle is found above the working folder. Item and Host build feed entries
 * and host descriptions, with defaults that place the host outside /Applications at version
 * 28.1.2.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/update_delegate.hpp"

namespace
{

// Builds one feed entry from a version, its "ce:" properties and an optional release-notes link.
UpdateFeedItem Item(const std::string &version, std::map<std::string, std::string> properties,
                    std::optional<std::string> notes = std::nullopt)
{
    UpdateFeedItem item;
    item.version = version;
    item.properties = std::move(properties);
    item.releaseNotesLink = std::move(notes);
    return item;
}

UpdateHostBundle Host(const std::string &path = "/Users/me/Apps/VYN.app", const std::string &version = "28.1.2")
{
    // The fields are version, bundle path, then feed URL, in that order.
    return {version, path, "https://updates.vyn.invalid/appcast.xml"};
}

} // namespace

// "ce:deployed" = "false" skips 29.0.0 and offers 28.2.0. With updateToUndeployed set, the first
// item, 29.0.0, wins.
TEST(UpdateDelegate, UndeployedItemsAreSkippedUnlessAsked)
{
    UpdateFeed feed{{Item("29.0.0", {{"ce:deployed", "false"}, {"ce:packageType", "app"}}),
                     Item("28.2.0", {{"ce:deployed", "true"}, {"ce:packageType", "app"}})}};
    VYNUpdateDelegate delegate;
    EXPECT_EQ(delegate.bestValidUpdateWithDeltas(feed, Host())->version, "28.2.0");

    delegate.updateToUndeployed = true;
    EXPECT_EQ(delegate.bestValidUpdateWithDeltas(feed, Host())->version, "29.0.0");
}

// A path under /Applications picks the "MPKG" item, 29.0.0, and the second case shows that the
// match ignores letter case. A home folder or an empty path picks the "app" archive, 29.0.1.
TEST(UpdateDelegate, InstallLocationPicksPackageOrArchive)
{
    UpdateFeed feed{{Item("29.0.0", {{"ce:packageType", "MPKG"}}), Item("29.0.1", {{"ce:packageType", "app"}})}};
    VYNUpdateDelegate delegate;
    struct Case {
        std::string path;
        std::string version;
    } cases[] = {
        {"/Applications/VYN.app", "29.0.0"},
        {"/applications/vyn.APP", "29.0.0"},
        {"/Users/me/VYN.app", "29.0.1"},
        {"", "29.0.1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(delegate.bestValidUpdateWithDeltas(feed, Host(c.path))->version, c.version) << c.path;
}

// Items without "ce:packageType" count as packages, so with no archive in the feed the first,
// 29.0.0, is chosen even for a host outside /Applications. A feed holding only an archive still
// offers it.
TEST(UpdateDelegate, ItemsWithoutTypeCountAsPackages)
{
    UpdateFeed feed{{Item("29.0.0", {}), Item("29.0.1", {})}};
    VYNUpdateDelegate delegate;
    EXPECT_EQ(delegate.bestValidUpdateWithDeltas(feed, Host())->version, "29.0.0");

    UpdateFeed onlyArchive{{Item("29.0.2", {{"ce:packageType", "app"}})}};
    EXPECT_EQ(delegate.bestValidUpdateWithDeltas(onlyArchive, Host())->version, "29.0.2");

    // Every item skipped: the first one is offered.
    UpdateFeed allSkipped{{Item("30.0.0", {{"ce:deployed", "no"}})}};
    // "no" is also taken as undeployed. When every item is skipped, the first is offered anyway,
    // and only an empty feed gives no result.
    EXPECT_EQ(delegate.bestValidUpdateWithDeltas(allSkipped, Host())->version, "30.0.0");

    EXPECT_FALSE(delegate.bestValidUpdateWithDeltas(UpdateFeed{}, Host()).has_value());
}

TEST(UpdateDelegate, ReleaseNotesGetTheRunningVersionAndDeltasAreUsed)
{
    UpdateFeedItem full = Item("29.0.0", {}, "https://notes.invalid/29");
    full.deltaUpdates["28.1.2"] = Item("29.0.0-delta", {});
    UpdateFeed feed{{full}};
    VYNUpdateDelegate delegate;

    auto chosen = delegate.bestValidUpdateWithDeltas(feed, Host());
    // The running version is appended to the notes link as a fragment: ".../29" becomes
    // ".../29#28.1.2".
    EXPECT_EQ(chosen->releaseNotesLink, "https://notes.invalid/29#28.1.2");
    // bestValidUpdateInAppcast takes the delta keyed by the host's version (28.1.2). A host at
    // 27.0.0 has no delta, so it gets the full 29.0.0.
    EXPECT_EQ(delegate.bestValidUpdateInAppcast(feed, Host())->version, "29.0.0-delta");
    EXPECT_EQ(delegate.bestValidUpdateInAppcast(feed, Host("/x/VYN.app", "27.0.0"))->version, "29.0.0");

    UpdateFeed noNotes{{Item("29.0.0", {})}};
    EXPECT_FALSE(delegate.bestValidUpdateWithDeltas(noNotes, Host())->releaseNotesLink.has_value());
}

// Parts compare as numbers, so 28.1.10 is above 28.1.2 and 10.0 is above 9.0. Missing parts count
// as zero, so 28.1 equals 28.1.0, and a "-beta1" suffix sorts before the plain release.
TEST(UpdateDelegate, VersionsCompareByTheirNumbers)
{
    VYNUpdateDelegate delegate;
    struct Case {
        const char *a;
        const char *b;
        VersionOrder order;
    } cases[] = {
        {"28.1.2", "28.1.2", VersionOrder::Same},       {"28.1.2", "28.1.10", VersionOrder::Ascending},
        {"28.1.2", "28.1.1", VersionOrder::Descending}, {"28.1", "28.1.0", VersionOrder::Same},
        {"28.1.2", "29", VersionOrder::Ascending},      {"28.2.0-beta1", "28.2.0", VersionOrder::Ascending},
        {"9.0", "10.0", VersionOrder::Ascending},
    };
    for (const Case &c : cases)
        EXPECT_EQ(delegate.compareVersion(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(UpdateDelegate, NeverOffersAnOlderOrTheSameVersion)
{
    VYNUpdateDelegate delegate;
    // updateFor refuses 28.1.1 and 28.1.2 against the host's 28.1.2 and offers only a newer
    // version.
    EXPECT_FALSE(delegate.updateFor(UpdateFeed{{Item("28.1.1", {})}}, Host()).has_value());
    EXPECT_FALSE(delegate.updateFor(UpdateFeed{{Item("28.1.2", {})}}, Host()).has_value());
    EXPECT_EQ(delegate.updateFor(UpdateFeed{{Item("28.1.3", {})}}, Host())->version, "28.1.3");
}

TEST(UpdateDelegate, UpdaterFindsTheBundleAboveTheWorkingFolder)
{
    // The expected version and feed URL are the values of the test bundle found from the process.
    UpdateHostBundle host = GetUpdateHostBundle();
    EXPECT_EQ(host.version, "1.4.2-28.1.2-m104");
    EXPECT_EQ(host.feedURL, "https://updates.vyn.invalid/appcast.xml");
    VYNUpdateDelegate delegate;
    EXPECT_EQ(delegate.feedURLString(host), host.feedURL);

    auto previous = std::filesystem::current_path();
    // init_mac_updater locates the bundle from the working folder, so it runs from the bundle's
    // MacOS folder. The folder is restored before the assertions, so a failing ASSERT cannot leave
    // it changed.
    std::filesystem::current_path(std::string(getenv("VYN_BUNDLE_DIR")) + "/MacOS");
    init_mac_updater(true);
    std::filesystem::current_path(previous);
    ASSERT_NE(GetUpdateDelegate(), nullptr);
    // Passing true to init_mac_updater leaves the delegate accepting undeployed items.
    EXPECT_TRUE(GetUpdateDelegate()->updateToUndeployed);
}
