/*
 * Fetches the signed news file on a worker thread and keeps a cached copy. run sends the
 * BLAKE2b-160 hash of the cache as If-None-Match, along with the installation GUID. A 200 answer
 * must pass CheckDataSignature before QuickWriteFile replaces the cache through a temporary file;
 * a 304 answer reuses the cache. The resulting text goes out through Result. The public key and
 * the GUID are each read or created under their own mutex, so concurrent callers share one value.
 */
#include "news_file.hpp"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <blake2.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <util/base.h>
#include <util/bmem.h>
#include <util/config-file.h>
#include <util/dstr.h>
#include <util/platform.h>

#include "shell/bounded_file.hpp"
#include "shell/platform.hpp"
#include "shell/remote_text.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Serialises reading and creating InstallGUID, so two threads asking at once cannot store two
// different identifiers.
std::mutex guidMutex;

std::mutex publicKeyMutex;
// The cached PEM text. Empty means not loaded yet, so a failed load is tried again on the next
// check.
std::string publicKey;

// Upper bound on the hex signature's length, checked before any decoding.
constexpr size_t MaxSignatureLength = 0xFFFF;
// Files are hashed in 64 KiB reads. The digest is 20 bytes, the 160 bits of BLAKE2b-160, which
// gives 40 hex digits.
constexpr size_t HashBlockSize = 65536;
constexpr size_t HashLength = 20;

struct FileCloser {
    void operator()(FILE *file) const { fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

struct PKeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct DecoderDeleter {
    void operator()(OSSL_DECODER_CTX *ctx) const { OSSL_DECODER_CTX_free(ctx); }
};
struct DigestDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string SystemError()
{
    // strerror reads errno, so this must be called right after the call that failed, before
    // anything else can change errno.
    return strerror(errno);
}

std::string CachePath()
{
    char path[512];
    if (os_get_config_path(path, sizeof(path), "Kelbo/updates/whatsnew.json") <= 0)
        return std::string();
    return path;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Turns each pair of hex digits into one byte, case-insensitively: "a3F0" gives 0xA3, 0xF0. Any
// non-hex character fails. A lone trailing digit is dropped by the loop condition, which is why
// CheckDataSignature rejects odd lengths first.
bool DecodeHex(const std::string &hex, std::string &bytes)
{
    bytes.clear();
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int high = HexValue(hex[i]);
        int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<char>(high << 4 | low));
    }
    return true;
}

// Reads the public key once per process; false (with the reason) when missing.
bool LoadPublicKey(std::string &key, std::string &problem)
{
    std::lock_guard lock(publicKeyMutex);
    // Only a fully read, non-empty key is kept; on a failed read, publicKey is cleared so a
    // partial text is never cached.
    if (publicKey.empty()) {
        std::string path;
        if (!GetDataFilePath("VYNPublicRSAKey.pem", path)) {
            problem = "Could not find VYN public key file!";
            return false;
        }
        if (!QuickReadFile(path.c_str(), publicKey) || publicKey.empty()) {
            publicKey.clear();
            problem = "Could not read VYN public key file!";
            return false;
        }
    }
    // The key is copied out while the lock is held, so the caller verifies without holding the
    // mutex.
    key = publicKey;
    return true;
}

} // namespace

void GenerateGUID(std::string &guid)
{
    static const char hex[] = "0123456789abcdef";
    guid.clear();
    guid.reserve(40);
    // generate() gives 32 random bits and ">> 28" keeps the top four, an index from 0 to 15. For
    // example, 0xB1234567 >> 28 = 11, which gives 'b'.
    for (int i = 0; i < 40; i++)
        guid += hex[QRandomGenerator::system()->generate() >> 28];
}

std::string GetProgramGUID()
{
    std::lock_guard lock(guidMutex);
    config_t *config = App()->GlobalConfigFile();
    // Without a configuration there is no identifier, and run then leaves out the GUID header.
    if (!config)
        return std::string();

    const char *stored = config_get_string(config, "General", "InstallGUID");
    if (stored && *stored)
        return stored;

    std::string guid;
    GenerateGUID(guid);
    // The new identifier is set in the configuration at once, so later calls in this process
    // return the same value.
    config_set_string(config, "General", "InstallGUID", guid.c_str());
    return guid;
}

bool VerifySignature(const uint8_t *key, size_t keyLen, const uint8_t *data, size_t dataLen, const uint8_t *sig,
                     size_t sigLen)
{
    EVP_PKEY *rawKey = nullptr;
    // The decoder accepts only PEM-encoded RSA public keys and writes the decoded key into rawKey.
    std::unique_ptr<OSSL_DECODER_CTX, DecoderDeleter> decoder(
        OSSL_DECODER_CTX_new_for_pkey(&rawKey, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    if (!decoder)
        return false;

    const unsigned char *keyData = key;
    size_t keyLeft = keyLen;
    // OSSL_DECODER_from_data advances keyData and shrinks keyLeft. rawKey is checked as well as
    // the return value, and it is wrapped in pkey right after, so every later return frees it.
    if (!OSSL_DECODER_from_data(decoder.get(), &keyData, &keyLeft) || !rawKey)
        return false;
    std::unique_ptr<EVP_PKEY, PKeyDeleter> pkey(rawKey);

    std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pkeyCtx = nullptr;
    // pkeyCtx is owned by ctx and freed with it, so it is not wrapped on its own.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pkeyCtx, EVP_sha512(), nullptr, pkey.get()) != 1)
        return false;
    if (EVP_PKEY_CTX_set_rsa_padding(pkeyCtx, RSA_PKCS1_PADDING) != 1)
        return false;

    // Only a return of 1 means the signature matches; a mismatch (0) and an error (negative) both
    // give false.
    return EVP_DigestVerify(ctx.get(), sig, sigLen, data, dataLen) == 1;
}

bool QuickReadFile(const char *path, std::string &data)
{
    // The cached news file and the key that checks it are small: a file
    // past the limit is refused rather than read whole.
    switch (ReadBoundedFile(path, kMaxNewsFileBytes, data, "QuickReadFile: File")) {
    case BoundedRead::Read:
        return true;
    case BoundedRead::Failed:
        blog(LOG_WARNING, "%s: %s", "QuickReadFile",
             (std::string("Failed to read file '") + path + "': " + SystemError()).c_str());
        break;
    case BoundedRead::NotRegular:
    case BoundedRead::TooLarge:
        break;
    }
    return false;
}

bool QuickWriteFile(const char *path, const std::string &data)
{
    // A temporary file of its own, so that another instance writing the same
    // file at once never truncates this one's text.
    char *tempName = nullptr;
    // The temporary file's name comes back in tempName. It is copied and freed at once, so every
    // exit below can still remove the file by that name.
    FileHandle file(os_create_temp_beside(path, "tmp", -1, &tempName));
    std::string temp = tempName ? tempName : "";
    bfree(tempName);
    try {
        if (!file)
            throw std::runtime_error(std::string("Failed to open file '") + path + "': " + SystemError());

        // A short write and a failed flush both count as failures; flushing before the close makes
        // buffered write errors show up here.
        if (fwrite(data.data(), 1, data.size(), file.get()) != data.size() || fflush(file.get()) != 0)
            throw std::runtime_error(std::string("Failed to write file '") + path + "': " + SystemError());
        // The file is closed before the rename.
        file.reset();

        // The rename swaps in the new text only once it has been fully written, so readers of path
        // see either the old file or the new one.
        if (os_rename(temp.c_str(), path) != 0)
            throw std::runtime_error(std::string("Failed to write file '") + path + "': " + SystemError());
    } catch (const std::exception &e) {
        // On any failure the temporary file is removed, so no leftovers pile up beside the cache.
        if (!temp.empty())
            os_unlink(temp.c_str());
        blog(LOG_WARNING, "%s: %s", "QuickWriteFile", e.what());
        return false;
    }
    return true;
}

bool HashFileBlake2b160(const char *path, std::string &hex)
{
    FileHandle file(fopen(path, "rb"));
    if (!file)
        return false;

    blake2b_state state;
    if (blake2b_init(&state, HashLength) != 0)
        return false;

    std::vector<uint8_t> block(HashBlockSize);
    size_t got;
    // fread returns 0 both at the end of the file and on an error; ferror below tells the two
    // apart.
    while ((got = fread(block.data(), 1, block.size(), file.get())) > 0) {
        if (blake2b_update(&state, block.data(), got) != 0)
            return false;
    }
    if (ferror(file.get()))
        return false;

    uint8_t digest[HashLength];
    if (blake2b_final(&state, digest, HashLength) != 0)
        return false;

    static const char digits[] = "0123456789abcdef";
    hex.clear();
    // Each byte becomes two lower-case hex digits, high nibble first: 0x3c gives "3c", so 20 bytes
    // give 40 characters.
    for (uint8_t byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return true;
}

bool CheckDataSignature(const char *name, const std::string &data, const std::string &hexSignature)
{
    auto fail = [](const std::string &text) {
        blog(LOG_WARNING, "%s: %s", "CheckDataSignature", text.c_str());
        return false;
    };

    // Empty, overlong, odd-length and non-hex signatures are rejected before the key is even
    // loaded. The odd-length check matters because DecodeHex would silently drop the last digit.
    std::string signatureBytes;
    if (hexSignature.empty() || hexSignature.size() > MaxSignatureLength || hexSignature.size() % 2 != 0 ||
        !DecodeHex(hexSignature, signatureBytes)) {
        return fail(std::string("Missing or invalid signature for ") + name + ": " + hexSignature);
    }

    std::string key;
    std::string problem;
    if (!LoadPublicKey(key, problem))
        return fail(problem);

    if (!VerifySignature(reinterpret_cast<const uint8_t *>(key.data()), key.size(),
                         reinterpret_cast<const uint8_t *>(data.data()), data.size(),
                         reinterpret_cast<const uint8_t *>(signatureBytes.data()), signatureBytes.size()))
        return fail(std::string("Signature check failed for ") + name);

    return true;
}

// Both members are read here on the creating thread, so run only uses copies and never touches the
// configuration.
WhatsNewInfoThread::WhatsNewInfoThread() : url(ServiceURL("WhatsNewURL")), guid(GetProgramGUID()) {}

WhatsNewInfoThread::~WhatsNewInfoThread()
{
    // GetRemoteFile is given &canceled, so setting it lets a running request stop. wait() then
    // keeps the members alive until run has returned.
    canceled = true;
    wait();
}

void WhatsNewInfoThread::run()
{
    const std::string cachePath = CachePath();
    std::vector<std::string> extraHeaders;

    std::string hash;
    // With no cache, or one that cannot be hashed, no If-None-Match is sent, so the server answers
    // with the full file.
    if (!cachePath.empty() && HashFileBlake2b160(cachePath.c_str(), hash))
        extraHeaders.push_back("If-None-Match: " + hash);
    if (!guid.empty())
        extraHeaders.push_back("X-VYN2-GUID: " + guid);

    std::string text;
    std::string error;
    std::string signature;
    long responseCode = 0;
    // signature receives the response's signature header, which CheckDataSignature checks below.
    bool success = GetRemoteFile(url.c_str(), text, error, &responseCode, nullptr, "", nullptr, extraHeaders,
                                 &signature, 0, true, 0, &canceled);

    auto failed = [](const std::string &reason) { blog(LOG_WARNING, "%s: %s", "run", reason.c_str()); };

    // Four outcomes: a 200 is verified and cached; a 304 means the cache is current and is read; a
    // failed fetch with 404 ends silently; anything else is logged. Only the first two emit
    // Result.
    if (success && responseCode == 200) {
        if (!CheckDataSignature("whatsnew", text, signature))
            return failed("Invalid whatsnew signature");

        // The folder is everything before the last '/'. It is created first, because on a first
        // run the updates folder may not exist yet.
        std::string folder = cachePath.substr(0, cachePath.rfind('/'));
        os_mkdirs(folder.c_str());
        if (cachePath.empty() || !QuickWriteFile(cachePath.c_str(), text))
            return failed("Could not write file '" + cachePath + "'");
    } else if (success && responseCode == 304) {
        // A 304 with a missing or unreadable cache is a failure, and nothing is emitted.
        if (cachePath.empty() || !QuickReadFile(cachePath.c_str(), text))
            return failed("Could not read file '" + cachePath + "'");
    } else if (!success && responseCode == 404) {
        return;
    } else {
        return failed("Failed to fetch whatsnew file: " + (success ? std::string() : error));
    }

    // The signal is emitted on the worker thread. With Qt's automatic connection, receivers living
    // on the GUI thread get it queued.
    emit Result(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}
