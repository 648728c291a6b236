/*
 * Tests how WhatsNewInfoThread fetches the news file from a local HTTP test server. The thread
 * checks the signature the server sends in X-Signature, caches accepted text, and hands on the
 * cached copy when the server answers 304. The suite builds a temporary bundle that holds a test
 * signer's public key. Each test points the bundle path and WhatsNewURL at its fixtures and
 * deletes the cache. Fetch runs one thread to the end and collects what its Result signal carried.
 * Separate tests call VerifySignature and GetProgramGUID directly.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include <blake2.h>

#include <macos/bundle.h>
#include <util/config-file.h>
#include <util/platform.h>

#include "log_capture.hpp"
#include "shell/bounded_file.hpp"
#include "shell/news_file.hpp"
#include "shell/tests/http_test_server.hpp"
#include "shell/tests/test_signer.hpp"
#include "shell/vyn_app.hpp"

namespace fs = std::filesystem;
using vyn_test::HttpTestServer;
using vyn_test::TestSigner;

namespace
{

// Hashes with an unkeyed 20-byte BLAKE2b and writes each byte as two lowercase hex digits, high
// nibble first. For example, byte 0x3c gives "3c", so the result is 40 characters. This is the
// value the fetch sends as If-None-Match.
std::string Blake2b160Hex(const std::string &data)
{
    uint8_t out[20];
    blake2b(out, data.data(), nullptr, sizeof(out), data.size(), 0);
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (uint8_t c : out) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

const std::string NewsText = R"([{"version":"28.1","url":"https://example.com/news","increment":3}])";

class NewsFile : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        signer = new TestSigner();
        // The process id in the name keeps test processes that run at the same time from sharing
        // one bundle.
        bundle = fs::temp_directory_path() / ("vyn-news-bundle-" + std::to_string(getpid()));
        fs::create_directories(bundle / "Contents/Resources");
        // The key goes under Contents/Resources of the bundle that SetUp makes the main contents
        // path.
        std::ofstream(bundle / "Contents/Resources/VYNPublicRSAKey.pem") << signer->PublicPem();
    }

    static void TearDownTestSuite()
    {
        fs::remove_all(bundle);
        delete signer;
        signer = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server.Listening());
        if (!App()->GlobalConfigFile())
            App()->AppInit();
        config_set_string(App()->GlobalConfigFile(), "Services", "WhatsNewURL",
                          server.Url("/update_studio/whatsnew.json").c_str());

        char path[512];
        ASSERT_GT(os_get_config_path(path, sizeof(path), "Kelbo/updates/whatsnew.json"), 0);
        cache = path;
        // With no cache, the first fetch has no hash to send.
        fs::remove(cache);
        // Set for every test and reset in TearDown from the VYN_BUNDLE_DIR environment variable.
        vyn_bundle_set_main_contents_path((bundle / "Contents").c_str());
    }

    void TearDown() override
    {
        config_remove_value(App()->GlobalConfigFile(), "Services", "WhatsNewURL");
        vyn_bundle_set_main_contents_path(getenv("VYN_BUNDLE_DIR"));
    }

    // Runs one fetch; the texts it handed on.
    QStringList Fetch()
    {
        WhatsNewInfoThread thread;
        QSignalSpy spy(&thread, &WhatsNewInfoThread::Result);
        thread.start();
        // EXPECT rather than ASSERT, so a fetch that hangs past 10 seconds still returns what the
        // spy caught.
        EXPECT_TRUE(thread.wait(10000));
        QCoreApplication::processEvents();
        QStringList texts;
        for (const auto &args : spy)
            texts << args[0].toString();
        return texts;
    }

    std::string ReadCache()
    {
        std::ifstream in(cache, std::ios::binary);
        // Reads the whole file as bytes; a missing file gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    void WriteCache(const std::string &text)
    {
        fs::create_directories(cache.parent_path());
        std::ofstream(cache, std::ios::binary) << text;
    }

    static TestSigner *signer;
    static fs::path bundle;
    HttpTestServer server;
    fs::path cache;
};

TestSigner *NewsFile::signer = nullptr;
fs::path NewsFile::bundle;

} // namespace

TEST_F(NewsFile, FirstFetchCachesASignedFileAndTheNextAsksWithItsHash)
{
    server.Respond({200, NewsText, {"X-Signature: " + signer->SignHex(NewsText)}});
    EXPECT_EQ(Fetch(), QStringList{QString::fromStdString(NewsText)});

    auto first = server.Requests().at(0);
    EXPECT_EQ(first.path, "/update_studio/whatsnew.json");
    EXPECT_FALSE(first.HasHeader("If-None-Match"));
    std::string guid = first.Header("X-VYN2-GUID");
    // The GUID header must be 40 lowercase hex digits and match the InstallGUID stored in the
    // config.
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9a-f]{40}"))) << guid;
    EXPECT_EQ(guid, config_get_string(App()->GlobalConfigFile(), "General", "InstallGUID"));
    EXPECT_EQ(ReadCache(), NewsText);

    // Unchanged on the server: the cached copy is handed on.
    server.Respond({304, ""});
    EXPECT_EQ(Fetch(), QStringList{QString::fromStdString(NewsText)});
    auto second = server.Requests().at(1);
    // The second request carries the hash of the cached text, and the same GUID.
    EXPECT_EQ(second.Header("If-None-Match"), Blake2b160Hex(NewsText));
    EXPECT_EQ(second.Header("X-VYN2-GUID"), guid);
}

TEST_F(NewsFile, UnsignedOrBadlySignedFilesAreRejected)
{
    const std::string oldCache = "[]";
    // A well-formed signature over different bytes: it decodes, but verification fails.
    const std::string goodForOther = signer->SignHex("other text");
    struct Case {
        std::string header;
        std::string logLine;
    } cases[] = {
        {"", "CheckDataSignature: Missing or invalid signature for whatsnew: "},
        {"X-Signature: abc", "CheckDataSignature: Missing or invalid signature for whatsnew: abc"},
        {"X-Signature: zz", "CheckDataSignature: Missing or invalid signature for whatsnew: zz"},
        {"X-Signature: " + goodForOther, "CheckDataSignature: Signature check failed for whatsnew"},
        {"X-Signature: " + std::string(65536, 'a'), ""},
    };
    for (const Case &c : cases) {
        // The cache is reset for every case, so each case can check that a rejected file does not
        // overwrite it.
        WriteCache(oldCache);
        vyn_test::LogCapture log;
        HttpTestServer::Response response{200, NewsText};
        if (!c.header.empty())
            response.headers.push_back(c.header);
        server.Respond(response);

        // Only the first 40 characters of the header go into failure messages, since one header is
        // 65536 bytes long.
        EXPECT_TRUE(Fetch().isEmpty()) << c.header.substr(0, 40);
        EXPECT_EQ(ReadCache(), oldCache) << c.header.substr(0, 40);
        if (!c.logLine.empty())
            EXPECT_TRUE(log.Contains(c.logLine, LOG_WARNING)) << c.logLine;
        // Every case, including the oversized header with no specific line, must log this general
        // warning.
        EXPECT_TRUE(log.Contains("run: Invalid whatsnew signature", LOG_WARNING)) << c.header.substr(0, 40);
    }
}

TEST_F(NewsFile, FailedFetchesHandNothingOn)
{
    struct Case {
        int status;
        bool deleteCache;
        std::string logLine;
    } cases[] = {
        {304, true, "run: Could not read file '%s'"},
        {404, false, ""},
        {500, false, "run: Failed to fetch whatsnew file: "},
    };
    for (const Case &c : cases) {
        WriteCache(NewsText);
        if (c.deleteCache)
            fs::remove(cache);
        server.Respond({c.status, "error page"});
        vyn_test::LogCapture log;

        EXPECT_TRUE(Fetch().isEmpty()) << c.status;

        bool runLogged = false;
        std::string expected = c.logLine;
        // "%s" stands for the cache path, which is only known at run time.
        if (auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, cache.string());
        for (const auto &[level, line] : log.Lines()) {
            // Only lines starting with "run: " are checked, and only by prefix, since the 500
            // message continues with details.
            if (line.rfind("run: ", 0) == 0) {
                runLogged = true;
                EXPECT_EQ(line.substr(0, expected.size()), expected) << c.status;
            }
        }
        EXPECT_EQ(runLogged, !c.logLine.empty()) << c.status;
    }
}

// A cached news file past the limit of a news file is not read when the
// server says it is unchanged: nothing is handed on, and the log names it
// with its size.
TEST_F(NewsFile, ACachedFilePastItsLimitIsNotRead)
{
    // Pads the cache to exactly kMaxNewsFileBytes + 1 bytes. With a limit of 1000, the file would
    // be 1001 bytes, one past it.
    WriteCache(NewsText + std::string(kMaxNewsFileBytes + 1 - NewsText.size(), ' '));
    server.Respond({304, ""});
    vyn_test::LogCapture log;

    EXPECT_TRUE(Fetch().isEmpty());
    const std::string refusal = "QuickReadFile: File '" + cache.string() + "' is " +
                                std::to_string(kMaxNewsFileBytes + 1) + " bytes or more, past the limit of " +
                                std::to_string(kMaxNewsFileBytes) + " bytes; it is not read";
    EXPECT_TRUE(log.Contains(refusal, LOG_WARNING)) << refusal;
    EXPECT_TRUE(log.Contains("run: Could not read file '" + cache.string() + "'", LOG_WARNING));
}

TEST(NewsSignature, VerifiesOnlyTheSignedDataWithTheMatchingKey)
{
    TestSigner signer, other;
    const std::string data = "signed text";
    std::string sigHex = signer.SignHex(data);
    std::string sig;
    // Turns the hex signature back into raw bytes, two digits per byte.
    for (size_t i = 0; i < sigHex.size(); i += 2)
        sig += static_cast<char>(std::stoi(sigHex.substr(i, 2), nullptr, 16));

    auto verify = [&](const std::string &pem, const std::string &text) {
        return VerifySignature(reinterpret_cast<const uint8_t *>(pem.data()), pem.size(),
                               reinterpret_cast<const uint8_t *>(text.data()), text.size(),
                               reinterpret_cast<const uint8_t *>(sig.data()), sig.size());
    };
    EXPECT_TRUE(verify(signer.PublicPem(), data));
    EXPECT_FALSE(verify(signer.PublicPem(), "signed text!"));
    EXPECT_FALSE(verify(other.PublicPem(), data));
    // Text that is not a PEM key gives false rather than an error.
    EXPECT_FALSE(verify("not a key", data));
}

TEST(NewsGuid, IsCreatedOnceAndKept)
{
    if (!App()->GlobalConfigFile())
        App()->AppInit();
    // Removing the stored GUID makes the first call create one; the second call must return the
    // same value.
    config_remove_value(App()->GlobalConfigFile(), "General", "InstallGUID");
    std::string guid = GetProgramGUID();
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9a-f]{40}"))) << guid;
    EXPECT_EQ(GetProgramGUID(), guid);
    EXPECT_EQ(config_get_string(App()->GlobalConfigFile(), "General", "InstallGUID"), guid);
}
