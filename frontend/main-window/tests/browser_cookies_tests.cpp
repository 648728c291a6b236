// Browser-panel cookies: every profile's identifier, its cookie manager, and
// the copy of its store when the profile is duplicated.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <regex>
#include <set>

#include <util/config-file.h>

#include "browser_fakes.hpp"
#include "main_window_fixture.hpp"
#include "shell/qt_wrappers.hpp"

using namespace vyn_test;

namespace
{

// Sixteen characters: optional leading spaces, then at least one uppercase hexadecimal digit up to
// the end. "  1234ABCD5678EF" (2 spaces plus 14 digits) passes; lowercase, inner or trailing
// spaces, and sixteen spaces all fail.
bool IsCookieIdForm(const std::string &id)
{
    static const std::regex form("^ *[0-9A-F]+$");
    return id.size() == 16 && std::regex_match(id, form);
}

void WriteFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A failed ASSERT here ends only this helper, not the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty array, so the comparison with the expected
    // content fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class BrowserCookiesTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_TRUE(stores.isValid());
        // Stores go under the temporary dir; `fake` keeps the typed pointer that `cef` also holds,
        // for inspection.
        fake = new FakeCef(stores.path().toStdString());
        cef = fake;
    }

    void TearDown() override
    {
        // The cookie manager is destroyed while `cef` still exists; `window` is null when a test
        // has reset it.
        if (window)
            window->DestroyPanelCookieManager();
        delete cef;
        cef = nullptr;
        MainWindowTest::TearDown();
    }

    std::string CookieId(config_t *config) const
    {
        const char *id = config_get_string(config, "Panels", "CookieId");
        // A missing key reads as an empty string.
        return id ? id : "";
    }

    QString StoreDir(const std::string &id) const
    {
        return stores.path() + "/vyn_profile_cookies/" + QString::fromStdString(id);
    }

    QTemporaryDir stores;
    FakeCef *fake = nullptr;
};

} // namespace

TEST(BrowserCookieIdTest, NewIdentifiersHaveTheSixteenCharacterFormAndDiffer)
{
    std::set<std::string> seen;
    // Out of 200 identifiers, more than 190 must differ, which allows a few repeats.
    for (int i = 0; i < 200; i++) {
        std::string id = VYNBasic::GenId();
        EXPECT_TRUE(IsCookieIdForm(id)) << "'" << id << "'";
        seen.insert(id);
    }
    EXPECT_GT(seen.size(), 190u);
}

TEST_F(BrowserCookiesTest, OpeningAProfileGivesItAnIdentifierOnlyWhenItHasNoValidOne)
{
    struct Case {
        const char *stored;
        bool kept;
    } cases[] = {
        {nullptr, false},
        {"  1234ABCD5678EF", true},
        {"0123456789ABCDEF", true},
        {"               1", true},
        {"../../../../.ssh", false},
        {"0123456789abcdef", false},
        {"12 4567890ABCDEF", false},
        {"1234ABCD5678EF  ", false},
        {"                ", false},
        {"1234ABCD", false},
        {"0123456789ABCDEF0", false},
    };
    // Each case opens a fresh window over a basic.ini holding the given CookieId, or none, and
    // resets it at the end.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        MakeWindow();
        std::string ini = "[General]\nName=Untitled\n";
        if (c.stored)
            ini += std::string("[Panels]\nCookieId=") + c.stored + "\n";
        WriteProfileFile("basic.ini", ini);
        ASSERT_TRUE(window->InitBasicConfig());

        // The identifier must always have the form; a valid stored one is kept verbatim and an
        // invalid one is replaced.
        std::string id = CookieId(window->Config());
        EXPECT_TRUE(IsCookieIdForm(id)) << "'" << id << "'";
        if (c.kept)
            EXPECT_EQ(id, c.stored);
        else if (c.stored)
            EXPECT_NE(id, c.stored);
        window.reset();
    }
}

TEST_F(BrowserCookiesTest, DuplicatingCopiesTheStoreFilesUnderANewIdentifierForTheOldProfile)
{
    MakeWindow();
    WriteProfileFile("basic.ini", "[General]\nName=Untitled\n[Panels]\nCookieId=  1234ABCD5678EF\n");
    ASSERT_TRUE(window->InitBasicConfig());

    // Top-level store files, a hidden one included, must be copied; the Cache subdirectory must
    // not.
    QString source = StoreDir("  1234ABCD5678EF");
    ASSERT_TRUE(QDir().mkpath(source + "/Cache"));
    WriteFile(source + "/Cookies", "one");
    WriteFile(source + "/Cookies-journal", "two");
    WriteFile(source + "/.hidden", "three");
    WriteFile(source + "/Cache/data", "not copied");

    ConfigFile copy;
    ASSERT_EQ(copy.Open((stores.path() + "/copy.ini").toUtf8().constData(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
    window->DuplicateCurrentCookieProfile(copy);

    // The new profile takes over the running store; the one that was
    // duplicated continues with the copy.
    EXPECT_EQ(CookieId(copy), "  1234ABCD5678EF");
    // The window's profile gets a fresh identifier and the copied store, and the source store is
    // left as it was.
    std::string newId = CookieId(window->Config());
    EXPECT_TRUE(IsCookieIdForm(newId));
    EXPECT_NE(newId, "  1234ABCD5678EF");

    QString target = StoreDir(newId);
    EXPECT_EQ(ReadFile(target + "/Cookies"), "one");
    EXPECT_EQ(ReadFile(target + "/Cookies-journal"), "two");
    EXPECT_EQ(ReadFile(target + "/.hidden"), "three");
    EXPECT_FALSE(QFileInfo::exists(target + "/Cache"));
    EXPECT_EQ(ReadFile(source + "/Cookies"), "one");
}

TEST_F(BrowserCookiesTest, DuplicatingWithoutAStoreOrWithoutBrowserSupport)
{
    MakeWindow();
    WriteProfileFile("basic.ini", "[General]\nName=Untitled\n[Panels]\nCookieId=  1234ABCD5678EF\n");
    ASSERT_TRUE(window->InitBasicConfig());

    ConfigFile copy;
    ASSERT_EQ(copy.Open((stores.path() + "/copy.ini").toUtf8().constData(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
    // No store directory exists for the old identifier, so the identifiers still change hands but
    // no target directory is made.
    window->DuplicateCurrentCookieProfile(copy);
    EXPECT_EQ(CookieId(copy), "  1234ABCD5678EF");
    std::string newId = CookieId(window->Config());
    EXPECT_NE(newId, "  1234ABCD5678EF");
    EXPECT_FALSE(QFileInfo::exists(StoreDir(newId)));

    // Without browser support, duplicating changes nothing: the new profile gets no CookieId and
    // the window keeps its identifier.
    delete cef;
    cef = nullptr;
    ConfigFile other;
    ASSERT_EQ(other.Open((stores.path() + "/other.ini").toUtf8().constData(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
    window->DuplicateCurrentCookieProfile(other);
    EXPECT_EQ(CookieId(other), "");
    EXPECT_EQ(CookieId(window->Config()), newId);
}

TEST_F(BrowserCookiesTest, ManagerIsMadeOnceForTheProfileStoreThenEmptiedFlushedAndDeleted)
{
    MakeWindow();
    WriteProfileFile("basic.ini", "[General]\nName=Untitled\n[Panels]\nCookieId=0123456789ABCDEF\n");
    ASSERT_TRUE(window->InitBasicConfig());

    // Before a manager exists, both calls do nothing.
    window->DeleteCookies();
    window->DestroyPanelCookieManager();
    EXPECT_TRUE(fake->cookies.deletes.empty());

    // A second init makes no second manager; the one manager opens the store
    // vyn_profile_cookies/<id> and does not request persistence.
    window->InitBrowserPanelCookies();
    window->InitBrowserPanelCookies();
    ASSERT_NE(panel_cookies, nullptr);
    EXPECT_EQ(fake->managers, 1);
    EXPECT_EQ(fake->cookies.store, "vyn_profile_cookies/0123456789ABCDEF");
    EXPECT_FALSE(fake->persistRequested);

    // Removing the profile: every cookie of the store, then the manager.
    window->DeleteCookies();
    ASSERT_EQ(fake->cookies.deletes.size(), 1u);
    EXPECT_EQ(fake->cookies.deletes[0], std::make_pair(std::string(), std::string()));
    // Destroying flushes the store once, destroys the manager and clears panel_cookies.
    window->DestroyPanelCookieManager();
    EXPECT_EQ(fake->cookies.flushes, 1);
    EXPECT_TRUE(fake->cookies.destroyed);
    EXPECT_EQ(panel_cookies, nullptr);
}

TEST_F(BrowserCookiesTest, StartingBrowserIsAwaitedBehindADialogThatKeepsTheInterfaceAlive)
{
    // The browser reports not ready, so InitBrowserPanelSafeBlock must wait; message boxes run
    // threaded for the duration.
    fake->ready = false;
    EnableThreadedMessageBoxes(true);

    QString shownTitle;
    int64_t loopDepth = 0;
    bool waitingSeen = false;
    QTimer poll;
    poll.setInterval(5);
    // Polled every 5 ms from the event loop that the dialog keeps running. Once a modal box is up
    // and the fake is waiting, it records the title and loop depth, then lets the browser finish.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        bool waiting;
        {
            std::lock_guard lock(fake->mutex);
            waiting = fake->waiting;
        }
        if (!box || !waiting)
            return;
        shownTitle = box->windowTitle();
        loopDepth = insideEventLoop;
        waitingSeen = true;
        fake->SetReady();
        poll.stop();
    });
    poll.start();

    VYNBasic::InitBrowserPanelSafeBlock();
    EnableThreadedMessageBoxes(false);

    EXPECT_TRUE(waitingSeen);
    EXPECT_EQ(shownTitle, QTStr("BrowserPanelInit.Title"));
    // Depth 1 shows the wait ran in one nested event loop, which has ended by the time the call
    // returns.
    EXPECT_EQ(loopDepth, 1);
    EXPECT_EQ(insideEventLoop, 0);
    EXPECT_TRUE(fake->initialized());

    // Once started, nothing is awaited again.
    int calls = fake->initCalls;
    // initCalls still rises by exactly one, so the browser's init is reached again.
    VYNBasic::InitBrowserPanelSafeBlock();
    EXPECT_EQ(fake->initCalls, calls + 1);
}
