/*
 * Each TestSigner generates its own 2048-bit RSA key. PublicPem exports the public half as PEM
 * text, and SignHex signs with the private half over SHA-512 and returns lowercase hex. The two
 * methods share only the key and may be called in any order.
 */
#pragma once

// Signs like the maker's web service, with a key pair made for the test run:
// the public half stands in for the program's key file.

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace vyn_test
{

class TestSigner
{
public:
    TestSigner() : key(EVP_RSA_gen(2048), EVP_PKEY_free) {}

    std::string PublicPem() const
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), key.get());
        char *data = nullptr;
        // The BIO's buffer is not null-terminated, so the returned length bounds the copy.
        long len = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<size_t>(len));
    }

    std::string SignHex(const std::string &data) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha512(), nullptr, key.get());
        size_t len = 0;
        // With a null buffer this call only reports the largest signature size; the next call
        // fills the buffer and resize trims it to the real length.
        EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(data.data()), data.size());
        std::string sig(len, '\0');
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &len,
                       reinterpret_cast<const unsigned char *>(data.data()), data.size());
        sig.resize(len);
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        // Each byte becomes two digits, high nibble first: 0xA7 gives "a7".
        for (unsigned char c : sig) {
            hex += digits[c >> 4];
            hex += digits[c & 0xF];
        }
        return hex;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key;
};

} // namespace vyn_test
