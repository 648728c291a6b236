#pragma once

// Fetches the signed news file "whatsnew.json": asks with the hash of the
// cached copy, checks the signature of a fresh copy against the public key
// in the bundle, keeps it as the cache and hands the text on.

#include <QThread>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class WhatsNewInfoThread : public QThread
{
    Q_OBJECT

public:
    // Create on the GUI thread: reads the news address and the installation
    // identifier from the global configuration.
    WhatsNewInfoThread();
    // Cancels a running request and waits for the thread (about a second at most).
    ~WhatsNewInfoThread() override;

signals:
    void Result(const QString &text);

protected:
    void run() override;

private:
    std::string url;
    std::string guid;
    std::atomic<bool> canceled = false;
};

// The installation identifier: [General] InstallGUID of global.ini, created on
// first use (40 lower-case hexadecimal digits).
std::string GetProgramGUID();
void GenerateGUID(std::string &guid);

// RSA PKCS #1 v1.5 signature with SHA-512 over data; key is PEM text.
bool VerifySignature(const uint8_t *key, size_t keyLen, const uint8_t *data, size_t dataLen, const uint8_t *sig,
                     size_t sigLen);

bool QuickReadFile(const char *path, std::string &data);
// Replaces the file through a temporary file, so it is never left truncated.
bool QuickWriteFile(const char *path, const std::string &data);

// Lower-case hexadecimal BLAKE2b-160 of the whole file; false when it cannot be read.
bool HashFileBlake2b160(const char *path, std::string &hex);

// Checks hexSignature (the response's signature header) over data with the
// program's public key; name goes into the log lines.
bool CheckDataSignature(const char *name, const std::string &data, const std::string &hexSignature);
