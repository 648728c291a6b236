/*
 * Reads whole files up to a size limit, and checks or repairs UTF-8. ReadFile fills a string,
 * Utf8Valid finds the first malformed sequence, and AppendValidUtf8 uses that offset to replace
 * bad bytes one at a time.
 */
#include "text-file.hpp"

#include "platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace vyn_text
{

bool ReadFile(const char *path, size_t max_size, std::string &out)
{
    out.clear();
    FILE *file = os_fopen(path, "rb");
    if (!file)
        return false;

    struct stat st;
    if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        fclose(file);
        errno = err;
        return false;
    }
    if ((uint64_t)st.st_size > max_size) {
        fclose(file);
        errno = EFBIG;
        return false;
    }

    /* The size is a hint: read to the end, but never past the limit. */
    size_t used = 0;
    // The buffer is one byte larger than the reported size, so a read that fills it shows that the
    // file grew.
    out.resize((size_t)st.st_size + 1);
    for (;;) {
        if (used == out.size()) {
            if (used > max_size)
                break;
            // Growth is capped at max_size + 1, so filling that much proves the file too big: with
            // max_size 100 the buffer stops at 101 bytes, and used 101 gives EFBIG.
            out.resize(std::min(out.size() * 2, max_size + 1));
        }
        size_t got = fread(out.data() + used, 1, out.size() - used, file);
        used += got;
        if (got == 0)
            break;
    }
    bool failed = ferror(file);
    // errno is saved before fclose, which may overwrite it.
    int err = errno;
    fclose(file);
    if (failed || used > max_size) {
        out.clear();
        errno = failed ? err : EFBIG;
        return false;
    }
    out.resize(used);
    return true;
}

bool Utf8Valid(std::string_view text, size_t *bad_offset)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t len = text.size();
    size_t i = 0;
    while (i < len) {
        /* Runs of ASCII, eight bytes at a time. */
        while (i + 8 <= len) {
            uint64_t chunk;
            // memcpy loads the eight bytes without an unaligned pointer access, and the mask tests
            // the high bit of each byte.
            memcpy(&chunk, s + i, 8);
            if (chunk & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= len)
            break;
        unsigned char c = s[i];
        if (c < 0x80) {
            i++;
            continue;
        }

        size_t need;
        unsigned char lo = 0x80, hi = 0xBF; /* range of the second byte */
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0)
                lo = 0xA0; /* overlong */
            else if (c == 0xED)
                hi = 0x9F; /* surrogates */
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0)
                lo = 0x90; /* overlong */
            else if (c == 0xF4)
                hi = 0x8F; /* past U+10FFFF */
        } else {
            need = 0; /* continuation byte or invalid lead byte */
        }

        // The sequence needs bytes i + 1 to i + need to lie inside the text, so a truncated
        // sequence fails here.
        bool ok = need > 0 && i + need < len;
        for (size_t k = 1; ok && k <= need; k++) {
            unsigned char cc = s[i + k];
            ok = cc >= (k == 1 ? lo : 0x80) && cc <= (k == 1 ? hi : 0xBF);
        }
        if (!ok) {
            if (bad_offset)
                *bad_offset = i;
            return false;
        }
        i += need + 1;
    }
    return true;
}

void AppendValidUtf8(std::string &out, std::string_view text)
{
    while (!text.empty()) {
        size_t bad = 0;
        if (Utf8Valid(text, &bad)) {
            out.append(text);
            return;
        }
        out.append(text.substr(0, bad));
        out.append("\xEF\xBF\xBD");
        // Only the bad lead byte is dropped, so "\xE2\x82" becomes two replacement characters: the
        // first pass fails at E2 and the second at the lone 82.
        text.remove_prefix(bad + 1);
    }
}

} // namespace vyn_text
