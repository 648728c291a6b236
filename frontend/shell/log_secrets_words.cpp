#include "log_secrets_words.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace log_secrets
{

bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool IsHex(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool IsSpace(char c)
{
    return IsBlank(c) || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool IsNameChar(char c)
{
    return IsAlpha(c) || IsDigit(c) || c == '_' || c == '-' || c == '.';
}

namespace
{

char Lower(char c)
{
    return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

int HexValue(char c)
{
    return IsDigit(c) ? c - '0' : (Lower(c) - 'a' + 10);
}

unsigned Byte(std::string_view s, size_t pos)
{
    return pos < s.size() ? static_cast<unsigned char>(s[pos]) : 0u;
}

// The code point of the UTF-8 sequence at pos and its length, 0 when there
// is none.
size_t CodePointAt(std::string_view s, size_t pos, uint32_t &codePoint)
{
    unsigned lead = Byte(s, pos);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || pos + length > s.size())
        return 0;
    uint32_t value = lead & (0x7F >> length);
    for (size_t k = 1; k < length; k++) {
        if ((Byte(s, pos + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (Byte(s, pos + k) & 0x3F);
    }
    codePoint = value;
    return length;
}

// Spaces, zero-width spaces and line separators of Unicode.
bool IsUnicodeBlank(uint32_t c)
{
    return c == 0x85 || c == 0xA0 || (c >= 0x2000 && c <= 0x200D) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// Letters of other scripts: what is neither a blank nor punctuation, a
// symbol, an arrow, a quote or a bracket.
bool IsUnicodeLetter(uint32_t c)
{
    if (c < 0xC0)
        return c == 0xAA || c == 0xB5 || c == 0xBA;
    if (c == 0xD7 || c == 0xF7)
        return false;
    if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE00 && c <= 0xFE6F) || c >= 0xFFF0)
        return false;
    // Full-width forms: only their letters and digits.
    if (c >= 0xFF00 && c <= 0xFFEF)
        return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A) ||
               c >= 0xFF66;
    return c < 0x10000;
}

// "\u2028" and "\\u2028": the length of a JSON escape at pos, of a run of at
// most eight backslashes, and its code point.
size_t UnicodeEscapeAt(std::string_view s, size_t pos, uint32_t &value)
{
    size_t run = 0;
    while (run <= 8 && pos + run < s.size() && s[pos + run] == '\\')
        run++;
    size_t u = pos + run;
    if (run == 0 || run > 8 || u + 4 >= s.size() || s[u] != 'u')
        return 0;
    value = 0;
    for (size_t k = u + 1; k <= u + 4; k++) {
        if (!IsHex(s[k]))
            return 0;
        value = value * 16 + static_cast<uint32_t>(HexValue(s[k]));
    }
    return run + 5;
}

// A blank or a line break escaped as the log writes a control character
// ("\t") or as JSON does ("\u2028"), its backslash escaped again up to
// eight times (as the log writes the backslash of an argument, "\\t"): its
// length, 0 when there is none.
size_t EscapedBlankAt(std::string_view s, size_t pos)
{
    size_t run = 1;
    while (run < 8 && pos + run < s.size() && s[pos + run] == '\\')
        run++;
    if (pos + run < s.size() && (s[pos + run] == 't' || s[pos + run] == 'n' || s[pos + run] == 'r'))
        return run + 1;
    uint32_t codePoint = 0;
    size_t escape = UnicodeEscapeAt(s, pos, codePoint);
    return escape && (codePoint == 9 || codePoint == 10 || codePoint == 13 || IsUnicodeBlank(codePoint)) ? escape : 0;
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view prefix)
{
    return pos <= s.size() && s.size() - pos >= prefix.size() && EqualsNoCase(s.substr(pos, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

bool ContainsNoCase(std::string_view s, std::string_view part)
{
    for (size_t i = 0; i + part.size() <= s.size(); i++)
        if (StartsWithNoCase(s, i, part))
            return true;
    return false;
}

size_t BlankAt(std::string_view s, size_t pos, bool &separates)
{
    if (pos >= s.size())
        return 0;
    char c = s[pos];
    if (c == ' ')
        return 1;
    size_t length = 0;
    uint32_t codePoint = 0;
    if (c == '\t') {
        length = 1;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
        size_t sequence = CodePointAt(s, pos, codePoint);
        length = sequence && IsUnicodeBlank(codePoint) ? sequence : 0;
    } else if (c == '\\') {
        length = EscapedBlankAt(s, pos);
    } else if (c == '%') {
        // An encoded space is a plain one.
        if (StartsWithNoCase(s, pos, "%20"))
            return 3;
        if (StartsWithNoCase(s, pos, "%2520"))
            return 5;
        if (StartsWithNoCase(s, pos, "%09"))
            length = 3;
    } else if (c == '&' && StartsWithNoCase(s, pos, "&nbsp;")) {
        length = 6;
    }
    separates = separates || length > 0;
    return length;
}

size_t SkipBlanks(std::string_view s, size_t pos, bool &separates)
{
    for (size_t length; (length = BlankAt(s, pos, separates)) > 0;)
        pos += length;
    return pos;
}

size_t SkipBlanks(std::string_view s, size_t pos)
{
    bool separates = false;
    return SkipBlanks(s, pos, separates);
}

size_t SeparatorAt(std::string_view s, size_t pos, bool &strong)
{
    strong = false;
    std::string_view rest = s.substr(std::min(pos, s.size()));
    if (rest.empty())
        return 0;
    if (rest.starts_with("::"))
        return 0;
    // Colons and equals signs, also as entities and escapes.
    static constexpr std::array<std::string_view, 16> colons = {
        ":=",    "==",     "\xEF\xBC\x9A", "\xEF\xBC\x9D", "&#61;",   "&#x3d;",  "&#x3D;",  "&equals;",
        "&#58;", "&#x3a;", "&#x3A;",       "&colon;",      "\\u003a", "\\u003A", "\\u003d", "\\u003D"};
    for (std::string_view separator : colons) {
        if (StartsWithNoCase(rest, 0, separator)) {
            strong = true;
            return separator.size();
        }
    }
    // A JSON escape escaped again ("\\u003a").
    if (rest.starts_with("\\\\u003") && rest.size() >= 8 && (Lower(rest[7]) == 'a' || Lower(rest[7]) == 'd')) {
        strong = true;
        return 8;
    }
    if (rest[0] == '=' || rest[0] == ':') {
        strong = !rest.starts_with("=>");
        return rest.starts_with("=>") ? 2 : 1;
    }
    // Arrows and dashes: "->", "→", "⇒", "—", "–", and bars and tildes.
    static constexpr std::array<std::string_view, 8> others = {
        "->", "\xE2\x86\x92", "\xE2\x87\x92", "\xE2\x9F\xB6", "\xE2\x80\x94", "\xE2\x80\x93", "|", "~"};
    for (std::string_view separator : others)
        if (rest.starts_with(separator))
            return separator.size();
    return 0;
}

size_t SeparatorAt(std::string_view s, size_t pos)
{
    bool strong = false;
    return SeparatorAt(s, pos, strong);
}

size_t EncodedAt(std::string_view s, size_t pos, char &decoded)
{
    if (pos + 2 >= s.size() || s[pos] != '%' || !IsHex(s[pos + 1]) || !IsHex(s[pos + 2]))
        return 0;
    if (s[pos + 1] == '2' && s[pos + 2] == '5' && pos + 4 < s.size() && IsHex(s[pos + 3]) && IsHex(s[pos + 4])) {
        decoded = static_cast<char>(HexValue(s[pos + 3]) * 16 + HexValue(s[pos + 4]));
        return 5;
    }
    decoded = static_cast<char>(HexValue(s[pos + 1]) * 16 + HexValue(s[pos + 2]));
    return 3;
}

size_t UnicodeEscapeLength(std::string_view s, size_t pos)
{
    uint32_t value = 0;
    return UnicodeEscapeAt(s, pos, value);
}

bool IsEncoded(std::string_view s, size_t pos)
{
    char decoded;
    return EncodedAt(s, pos, decoded) > 0;
}

size_t NameCharAt(std::string_view s, size_t pos, char &decoded)
{
    char c = s[pos];
    if (IsNameChar(c)) {
        decoded = c;
        return 1;
    }
    if (c == '%') {
        size_t length = EncodedAt(s, pos, decoded);
        return length && IsNameChar(decoded) ? length : 0;
    }
    uint32_t codePoint = 0;
    if (c == '\\') {
        size_t length = UnicodeEscapeAt(s, pos, codePoint);
        if (length && codePoint < 0x80 && IsNameChar(static_cast<char>(codePoint))) {
            decoded = static_cast<char>(codePoint);
            return length;
        }
        return 0;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
        size_t length = CodePointAt(s, pos, codePoint);
        if (length && IsUnicodeLetter(codePoint)) {
            decoded = 0;
            return length;
        }
    }
    return 0;
}

namespace
{

// Lower case of a word of any script this knows the cases of: ASCII,
// Latin-1 letters, Greek and Cyrillic. Other bytes stand as they are.
void FoldCase(std::string_view word, std::string &out)
{
    out.assign(word);
    for (size_t i = 0; i < out.size(); i++) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c < 0x80) {
            out[i] = Lower(out[i]);
            continue;
        }
        if (i + 1 >= out.size())
            break;
        unsigned char next = static_cast<unsigned char>(out[i + 1]);
        if (c == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
            out[i + 1] = static_cast<char>(next + 0x20);
        } else if (c == 0xD0 && next >= 0x90 && next <= 0x9F) {
            out[i + 1] = static_cast<char>(next + 0x20);
        } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) {
            out[i] = static_cast<char>(0xD1);
            out[i + 1] = static_cast<char>(next - 0x20);
        } else if (c == 0xD0 && next >= 0x80 && next <= 0x8F) {
            out[i] = static_cast<char>(0xD1);
            out[i + 1] = static_cast<char>(next + 0x10);
        } else if (c == 0xCE && next >= 0x91 && next <= 0x9F) {
            out[i + 1] = static_cast<char>(next + 0x20);
        } else if (c == 0xCE && next >= 0xA0 && next <= 0xA9 && next != 0xA2) {
            out[i] = static_cast<char>(0xCF);
            out[i + 1] = static_cast<char>(next - 0x20);
        }
        i++;
    }
}

// Words whose value is secret, also as the end of a longer word ("apikey",
// "dbpassword", "accesstoken", "Streamschlüssel"); a plural counts as well
// ("keys"). Other languages are written in lower case.
constexpr std::array<std::string_view, 12> kSecretEndings = {"password",  "passwd", "passphrase", "passcode",
                                                             "secret",    "token",  "credential", "signature",
                                                             "sessionid", "sessid", "apikey",     "authentication"};
constexpr std::array<std::string_view, 53> kForeignSecretEndings = {
    "passwort",
    "kennwort",
    "contrase\xC3\xB1"
    "a",
    "contrasena",
    "senha",
    "wachtwoord",
    "l\xC3\xB6senord",
    "losenord",
    "passord",
    "adgangskode",
    "salasana",
    "has\xC5\x82o",
    "haslo",
    "heslo",
    "jelsz\xC3\xB3",
    "jelszo",
    "\xC5\x9F"
    "ifre",
    "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C",             // пароль
    "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD0\xB0",             // парола
    "\xCE\xBA\xCF\x89\xCE\xB4\xCE\xB9\xCE\xBA\xCF\x8C\xCF\x82",     // κωδικός
    "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89", // パスワード
    "\xE5\xAF\x86\xE7\xA0\x81",                                     // 密码
    "\xE5\xAF\x86\xE7\xA2\xBC",                                     // 密碼
    "\xEB\xB9\x84\xEB\xB0\x80\xEB\xB2\x88\xED\x98\xB8",             // 비밀번호
    "\xEC\x95\x94\xED\x98\xB8",                                     // 암호
    "\xD7\xA1\xD7\x99\xD7\xA1\xD7\x9E\xD7\x94",                     // סיסמה
    "schl\xC3\xBC"
    "ssel",
    "schluessel",
    "sleutel",
    "nyckel",
    "n\xC3\xB8gle",
    "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87",                                         // ключ
    "\xE3\x82\xAD\xE3\x83\xBC",                                                 // キー
    "\xE5\xAF\x86\xE9\x92\xA5",                                                 // 密钥
    "\xE5\xAF\x86\xE9\x91\xB0",                                                 // 密鑰
    "\xE9\x87\x91\xE9\x91\xB0",                                                 // 金鑰
    "\xE9\x87\x91\xE9\x92\xA5",                                                 // 金钥
    "\xE6\x8E\xA8\xE6\xB5\x81\xE7\xA0\x81",                                     // 推流码
    "\xED\x82\xA4",                                                             // 키
    "\xE3\x83\x88\xE3\x83\xBC\xE3\x82\xAF\xE3\x83\xB3",                         // トークン
    "\xE4\xBB\xA4\xE7\x89\x8C",                                                 // 令牌
    "\xD1\x82\xD0\xBE\xD0\xBA\xD0\xB5\xD0\xBD",                                 // токен
    "\xD1\x81\xD0\xB5\xD0\xBA\xD1\x80\xD0\xB5\xD1\x82",                         // секрет
    "\xE3\x82\xB7\xE3\x83\xBC\xE3\x82\xAF\xE3\x83\xAC\xE3\x83\x83\xE3\x83\x88", // シークレット
    "geheimnis",
    "secreto",
    "segredo",
    "sifre",
    "l\xC3\xB6senordet", // lösenordet, the definite form
    "losenordet",
    "passordet",
    "adgangskoden",
    "kodeordet"};
// Words that are secret only as a whole word.
constexpr std::array<std::string_view, 22> kSecretWords = {
    "pwd",   "pw",    "streamid", "auth",  "sig",   "jwt",   "otp",   "totp",  "pin",    "pincode",    "hmac",
    "clave", "chave", "chiave",   "klucz", "kulcs", "avain", "jeton", "passe", "parola", "cl\xC3\xA9", "verifier"};
// Whole words whose value is secret only when it reads like one ("oauth:
// ..." holds a token, "OAuth: connected" none).
constexpr std::array<std::string_view, 4> kWeakSecretWords = {"session", "sid", "sess", "oauth"};
// Names of a query whose value is secret there ("?code=...&state=...").
constexpr std::array<std::string_view, 4> kQuerySecretWords = {"code", "sign", "ticket", "nonce"};
// Words that end like a secret word but name something else, also when
// written as two words ("two-pass", "chroma_key").
constexpr std::array<std::string_view, 14> kNotKeys = {
    "hotkey",
    "monkey",
    "turkey",
    "donkey",
    "jockey",
    "hockey",
    "whiskey",
    "lackey",
    "chromakey",
    "colorkey",
    "colourkey",
    "lumakey",
    "\xE3\x83\x9B\xE3\x83\x83\xE3\x83\x88\xE3\x82\xAD\xE3\x83\xBC", // ホットキー
    "\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xBC\xE3\x83\x88\xE3\x82\xAB\xE3\x83\x83\xE3\x83\x88\xE3\x82\xAD\xE3\x83\xBC"};
constexpr std::array<std::string_view, 16> kNotPasses = {
    "bypass",  "compass",   "lowpass",    "highpass", "bandpass", "allpass",   "multipass", "onepass",
    "twopass", "firstpass", "secondpass", "surpass",  "overpass", "underpass", "trespass",  "encompass"};
// Words before "key" that make it a key of the keyboard ("Hotkey key: F1").
constexpr std::array<std::string_view, 10> kKeyboardWords = {
    "hotkey", "hotkeys", "shortcut", "keyboard", "modifier", "media", "function", "arrow", "accelerator", "pressed"};
// Words before "key" that name what a secret key opens ("stream_key",
// "API key"): its value is the key, whatever it is made of.
constexpr std::array<std::string_view, 28> kKeyOwners = {
    "stream",    "api",        "secret",   "private", "access",  "auth",    "license",
    "licence",   "encryption", "signing",  "client",  "master",  "app",     "ingest",
    "broadcast", "publish",    "session",  "server",  "service", "account", "user",
    "developer", "product",    "consumer", "webhook", "shared",  "primary", "subscription"};
// Words after a secret word that make the name mean something else.
constexpr std::array<std::string_view, 75> kChangers = {
    "count",      "counts",  "cnt",      "num",       "number",  "numbers", "len",      "length",  "lengths",
    "size",       "sizes",   "interval", "intervals", "int",     "frame",   "frames",   "binding", "bindings",
    "bind",       "binds",   "bound",    "min",       "max",     "minimum", "maximum",  "type",    "types",
    "mode",       "format",  "policy",   "rule",      "rules",   "name",    "names",    "file",    "files",
    "path",       "paths",   "dir",      "folder",    "url",     "uri",     "endpoint", "expiry",  "expires",
    "expiration", "expired", "ttl",      "lifetime",  "timeout", "index",   "idx",      "list",    "manager",
    "store",      "storage", "version",  "strength",  "bits",    "status",  "state",    "enabled", "disabled",
    "required",   "missing", "empty",    "invalid",   "valid",   "cleared", "error",    "errors",  "failed",
    "refresh",    "level",   "levels"};
// Words after a secret word that name a part of a form: the form's field
// may show its value ("password_input: hunter2") or say something of it
// ("password field shown"), so only a value that reads like a secret goes.
constexpr std::array<std::string_view, 14> kFormWords = {"field",  "fields", "label",  "hint",   "prompt",
                                                         "dialog", "window", "page",   "button", "box",
                                                         "edit",   "input",  "widget", "menu"};
// Endings of a file's name: "token_timer.py", "key.png" name files, not
// values.
constexpr std::array<std::string_view, 40> kFileTypes = {
    "py",   "lua",  "js",  "ts",  "json", "txt",  "ini", "log", "cfg", "conf", "xml",   "yaml",  "yml",
    "toml", "html", "htm", "css", "c",    "cpp",  "h",   "hpp", "so",  "dll",  "dylib", "exe",   "png",
    "jpg",  "jpeg", "gif", "bmp", "svg",  "webp", "mp4", "mkv", "flv", "mov",  "wav",   "effect"};
// Words after a key that make it a key of the keyboard or a light.
constexpr std::array<std::string_view, 23> kKeyChangers = {
    "code",        "codes",    "sym",      "symbol", "modifier", "modifiers", "mods",    "combo",
    "combination", "sequence", "shortcut", "event",  "events",   "press",     "pressed", "release",
    "released",    "down",     "up",       "repeat", "map",      "mapping",   "light"};
// Verbs that open the name of a function ("GetTokenInternal"), which names
// no value.
constexpr std::array<std::string_view, 25> kVerbs = {
    "get",    "set",   "load",  "save",  "fetch",  "request",  "update", "check",  "validate",
    "verify", "parse", "read",  "write", "create", "delete",   "remove", "handle", "on",
    "clear",  "reset", "store", "apply", "send",   "generate", "encode"};
// Linking words of English and of other languages: "ist", "est", "es",
// "jest", "è", "é", "är", "er", "war", "era", "foi", "était".
constexpr std::array<std::string_view, 27> kLinkingWords = {
    "is",   "was",      "are",      "were",      "be",      "been",  "set", "to",  "now",
    "as",   "equals",   "of",       "updated",   "changed", "reset", "ist", "est", "es",
    "jest", "\xC3\xA8", "\xC3\xA9", "\xC3\xA4r", "er",      "war",   "era", "foi", "\xC3\xA9tait"};
// Words after which a name may follow in a phrase ("stream key for Twitch").
constexpr std::array<std::string_view, 19> kPrepositions = {"for", "of",         "on",   "at",   "in",  "from", "with",
                                                            "to",  "f\xC3\xBCr", "von",  "de",   "del", "da",   "do",
                                                            "du",  "per",        "pour", "para", "voor"};
// Articles, which may stand between a preposition and a name ("key for the
// Server", "Passwort für den Server").
constexpr std::array<std::string_view, 17> kArticles = {"the", "a",  "an",  "der", "die", "das", "den", "dem", "des",
                                                        "le",  "la", "les", "el",  "il",  "lo",  "het", "een"};
// Words before "code" that make it a code sent to prove who one is
// ("verification code: 123456"); an error's or a key's code is none.
constexpr std::array<std::string_view, 17> kSecretCodeWords = {
    "verification", "activation", "recovery", "backup", "confirmation",  "security",       "pairing", "login", "access",
    "otp",          "2fa",        "mfa",      "sms",    "authorization", "authentication", "oauth",   "reset"};

template <size_t N> bool InNoCase(const std::array<std::string_view, N> &list, std::string_view word)
{
    for (std::string_view entry : list)
        if (EqualsNoCase(word, entry))
            return true;
    return false;
}

// Whether the words first and second written as one end with ending.
bool JoinedEndsWith(std::string_view first, std::string_view second, std::string_view ending)
{
    if (ending.size() <= second.size())
        return EndsWithNoCase(second, ending);
    size_t head = ending.size() - second.size();
    return EndsWithNoCase(first, ending.substr(0, head)) && EqualsNoCase(second, ending.substr(head));
}

enum class Word { None, Secret, Weak, Key };

template <size_t N> bool In(const std::array<std::string_view, N> &list, std::string_view word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

template <size_t N> bool EndsWithOneOf(const std::array<std::string_view, N> &list, std::string_view word)
{
    for (std::string_view entry : list)
        if (word.ends_with(entry))
            return true;
    return false;
}

// What a word says of the value after it. The word is read in lower case;
// before is the word before it, in the name or in the text.
// The last letters of every word ReadWord knows, in lower case: a word
// that ends otherwise is no secret word, which most words of a log show at
// once.
bool MayBeSecretWord(std::string_view word)
{
    static const std::array<bool, 256> lastLetters = [] {
        std::array<bool, 256> table{};
        for (int c = 0x80; c < 256; c++)
            table[c] = true;
        auto add = [&](std::string_view entry) { table[static_cast<unsigned char>(entry.back())] = true; };
        for (std::string_view entry : kSecretEndings)
            add(entry);
        for (std::string_view entry : kForeignSecretEndings)
            add(entry);
        for (std::string_view entry : kSecretWords)
            add(entry);
        for (std::string_view entry : kWeakSecretWords)
            add(entry);
        for (std::string_view entry : kQuerySecretWords)
            add(entry);
        for (std::string_view entry : {"authorization", "cookie", "id", "key", "pass"})
            add(entry);
        return table;
    }();
    return !word.empty() && lastLetters[static_cast<unsigned char>(Lower(word.back()))];
}

Word ReadWord(std::string_view word, std::string_view before, bool query)
{
    word.remove_suffix(ParticleLength(word));
    if (!MayBeSecretWord(word))
        return Word::None;
    thread_local std::string folded;
    FoldCase(word, folded);
    std::string_view w = folded;
    if (EndsWithOneOf(kSecretEndings, w) || EndsWithOneOf(kForeignSecretEndings, w)) {
        // "Hotkey" ends with the Japanese word for a key, too.
        return EndsWithOneOf(kNotKeys, w) ? Word::None : Word::Secret;
    }
    if (In(kSecretWords, w) || w == "authorization" || w == "cookie")
        return Word::Secret;
    if (In(kWeakSecretWords, w))
        return Word::Weak;
    if (query && In(kQuerySecretWords, w))
        return Word::Secret;
    if (w == "code" && InNoCase(kSecretCodeWords, before))
        return Word::Secret;
    if (w == "id" && (EqualsNoCase(before, "stream") || EqualsNoCase(before, "session")))
        return Word::Secret;
    if (w.ends_with("key")) {
        for (std::string_view entry : kNotKeys)
            if (w == entry || (before.size() + word.size() == entry.size() && JoinedEndsWith(before, word, entry)))
                return Word::None;
        if (w == "key" && InNoCase(kKeyboardWords, before))
            return Word::None;
        return Word::Key;
    }
    if (w.ends_with("pass")) {
        for (std::string_view entry : kNotPasses)
            if (JoinedEndsWith(before, word, entry))
                return Word::None;
        return Word::Secret;
    }
    return Word::None;
}

// The words of a name such as "twitch_stream_key", "apiKey", "db-password",
// "STREAM_ID" or "streamkey", kept in words.
void SplitName(std::string_view name, std::vector<std::string_view> &words)
{
    words.clear();
    size_t start = 0;
    auto addWord = [&](size_t end) {
        if (end > start)
            words.push_back(name.substr(start, end - start));
    };
    for (size_t i = 0; i < name.size(); i++) {
        char c = name[i];
        if (c == '_' || c == '-' || c == '.') {
            addWord(i);
            start = i + 1;
        } else if (i > start + 1 && IsUpper(c) &&
                   (IsLower(name[i - 1]) || IsDigit(name[i - 1]) ||
                    (IsUpper(name[i - 1]) && i + 1 < name.size() && IsLower(name[i + 1])))) {
            addWord(i);
            start = i;
        }
    }
    addWord(name.size());
}

} // namespace

bool ChangesMeaning(std::string_view word, bool key)
{
    return InNoCase(kChangers, word) || InNoCase(kFormWords, word) || (key && InNoCase(kKeyChangers, word));
}

bool IsLinkingWord(std::string_view word)
{
    return InNoCase(kLinkingWords, word);
}

bool IsPreposition(std::string_view word)
{
    return InNoCase(kPrepositions, word);
}

size_t ParticleLength(std::string_view word)
{
    if (word.empty() || static_cast<unsigned char>(word.back()) < 0x80)
        return 0;
    // は, が, を, も; 是; 는, 은, 가.
    static constexpr std::array<std::string_view, 8> particles = {"\xE3\x81\xAF", "\xE3\x81\x8C", "\xE3\x82\x92",
                                                                  "\xE3\x82\x82", "\xE6\x98\xAF", "\xEB\x8A\x94",
                                                                  "\xEC\x9D\x80", "\xEA\xB0\x80"};
    for (std::string_view particle : particles)
        if (word.size() > particle.size() && word.ends_with(particle))
            return particle.size();
    return 0;
}

bool IsArticle(std::string_view word)
{
    return InNoCase(kArticles, word);
}

namespace
{

// Whether the name ends with the type of a file ("token_timer.py").
bool IsFileName(std::string_view name)
{
    size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 && InNoCase(kFileTypes, name.substr(dot + 1));
}

// The parts of the name between "_", "-" and ".", read whole whatever
// their case where capitals split them into words ("PaSsWoRd"): for names
// whose capitals do not mark the start of words.
SecretName ReadWholeWords(std::string_view name, std::string_view previousWord, bool query)
{
    SecretName found;
    size_t start = 0;
    std::string_view before = previousWord;
    for (size_t i = 0; i <= name.size(); i++) {
        if (i < name.size() && name[i] != '_' && name[i] != '-' && name[i] != '.')
            continue;
        std::string_view word = name.substr(start, i - start);
        start = i + 1;
        bool capitals = false;
        for (size_t k = 1; k < word.size(); k++)
            capitals = capitals || (IsUpper(word[k]) && !IsUpper(word[k - 1]));
        std::string_view part = word;
        while (word.size() > 1 && IsDigit(word.back()))
            word.remove_suffix(1);
        Word kind = capitals ? ReadWord(word, before, query) : Word::None;
        before = part;
        if (kind != Word::None) {
            thread_local std::string folded;
            FoldCase(word, folded);
            // "MonKey", "HotKey": words of their own, written as one.
            if (!EndsWithOneOf(kNotKeys, std::string_view(folded)))
                found = {true, kind == Word::Weak, kind == Word::Key, kind == Word::Key};
        }
    }
    return found;
}

} // namespace

SecretName ReadSecretName(std::string_view name, std::string_view previousWord, bool query,
                          std::vector<std::string_view> &words)
{
    SplitName(name, words);
    SecretName found;
    size_t secretIndex = 0;
    for (size_t k = 0; k < words.size(); k++) {
        std::string_view word = words[k];
        // "password2", "key1": a number after the word still names it.
        while (word.size() > 1 && IsDigit(word.back()))
            word.remove_suffix(1);
        std::string_view before = k > 0 ? words[k - 1] : previousWord;
        Word kind = ReadWord(word, before, query);
        bool plural = false;
        if (kind == Word::None && word.size() > 1 && (word.back() == 's' || word.back() == 'S')) {
            kind = ReadWord(word.substr(0, word.size() - 1), before, query);
            plural = true;
        }
        if (kind == Word::None)
            continue;
        // A short number after a plural ("tokens: 12") or a key of nothing
        // named ("key_id=4", "keys=8") counts or numbers them; the key of a
        // stream or an API is the key whatever its digits.
        bool counted = plural || (kind == Word::Key && EqualsNoCase(word, "key") && !InNoCase(kKeyOwners, before));
        found = {true, kind == Word::Weak, kind == Word::Key, counted};
        secretIndex = k;
    }
    if (!found.secret && words.size() > 1)
        found = ReadWholeWords(name, previousWord, query);
    if (!found.secret || IsFileName(name))
        return {};
    for (size_t k = secretIndex + 1; k < words.size(); k++) {
        if (InNoCase(kFormWords, words[k]))
            found.weak = true;
        else if (ChangesMeaning(words[k], found.key))
            return {};
    }
    // A function's name: "GetTokenInternal", "onPasswordChanged", "set_key".
    if (words.size() > 1 && secretIndex > 0 && InNoCase(kVerbs, words[0]))
        found.weak = true;
    return found;
}

bool IsSecretName(std::string_view name, std::string_view previousWord, std::vector<std::string_view> &words)
{
    return ReadSecretName(name, previousWord, false, words).secret;
}

namespace
{

bool AllOf(std::string_view s, bool (*test)(char))
{
    return !s.empty() && std::all_of(s.begin(), s.end(), test);
}

bool IsBase64UrlChar(char c)
{
    return IsAlpha(c) || IsDigit(c) || c == '-' || c == '_';
}

bool IsUpperOrDigit(char c)
{
    return IsUpper(c) || IsDigit(c);
}

bool IsLowerOrDigit(char c)
{
    return IsLower(c) || IsDigit(c);
}

// A JWT: three parts of base64url (two for one without its signature, five
// for an encrypted one), the first a JSON object ("eyJ").
bool IsJwt(std::string_view value)
{
    if (value.size() < 16 || !value.starts_with("eyJ"))
        return false;
    size_t parts = 1;
    for (char c : value) {
        if (c == '.')
            parts++;
        else if (!IsBase64UrlChar(c))
            return false;
    }
    return parts >= 2 && parts <= 5;
}

// An access key id of a cloud account: four letters that say its kind and
// sixteen capitals and digits.
bool IsAccessKeyId(std::string_view value)
{
    static constexpr std::array<std::string_view, 10> kinds = {"AKIA", "ASIA", "AGPA", "AIDA", "AROA",
                                                               "AIPA", "ANPA", "ANVA", "ABIA", "ACCA"};
    if (value.size() != 20 || !AllOf(value, IsUpperOrDigit))
        return false;
    for (std::string_view kind : kinds)
        if (value.starts_with(kind))
            return true;
    return false;
}

// A stream key of the form "abcd-efgh-ijkl-mnop", four or five groups of
// four lower-case letters and digits, with digits in it.
bool IsGroupedStreamKey(std::string_view value)
{
    if (value.size() != 19 && value.size() != 24)
        return false;
    bool digit = false;
    for (size_t i = 0; i < value.size(); i++) {
        if (i % 5 == 4) {
            if (value[i] != '-')
                return false;
        } else if (!IsLowerOrDigit(value[i])) {
            return false;
        }
        digit = digit || IsDigit(value[i]);
    }
    return digit;
}

// "live_123456789_abcdefghijklmnopqrstuvwxyz": a numbered stream key.
bool IsNumberedStreamKey(std::string_view value)
{
    if (!value.starts_with("live_"))
        return false;
    size_t i = 5, digits = 0;
    while (i < value.size() && IsDigit(value[i]))
        i++, digits++;
    if (digits < 6 || i >= value.size() || value[i] != '_')
        return false;
    std::string_view rest = value.substr(i + 1);
    return rest.size() >= 16 && AllOf(rest, IsBase64UrlChar);
}

} // namespace

bool IsKnownTokenShape(std::string_view value)
{
    if (IsJwt(value) || IsAccessKeyId(value) || IsGroupedStreamKey(value) || IsNumberedStreamKey(value))
        return true;
    // Tokens of well-known services by their prefix, and how long they are
    // at least.
    struct Prefix {
        std::string_view prefix;
        size_t length;
    };
    static constexpr std::array<Prefix, 20> prefixes = {
        {{"ghp_", 30},        {"gho_", 30},   {"ghu_", 30},  {"ghs_", 30},     {"ghr_", 30},
         {"github_pat_", 40}, {"glpat-", 20}, {"xoxb-", 20}, {"xoxp-", 20},    {"xoxa-", 20},
         {"xoxr-", 20},       {"xoxs-", 20},  {"xapp-", 20}, {"sk_live_", 20}, {"rk_live_", 20},
         {"sk_test_", 20},    {"sk-", 32},    {"AIza", 35},  {"npm_", 36},     {"SG.", 50}}};
    for (const Prefix &entry : prefixes)
        if (value.size() >= entry.length && value.starts_with(entry.prefix) &&
            AllOf(value.substr(entry.prefix.size()), [](char c) { return IsBase64UrlChar(c) || c == '.'; }))
            return true;
    return false;
}

bool LooksLikeToken(std::string_view value)
{
    if (value.size() < 6 || value.find("://") != std::string_view::npos)
        return false;
    if (value[0] == '/' || value[0] == '~' || value[0] == '.' || value[0] == '\'' || value[0] == '"')
        return false;
    bool letter = false, digit = false, other = false;
    for (char c : value) {
        letter = letter || IsAlpha(c) || static_cast<unsigned char>(c) >= 0x80;
        digit = digit || IsDigit(c);
        other = other || !(IsAlpha(c) || IsDigit(c) || c == '+' || c == '/' || c == '=' || c == '-' || c == '_');
    }
    if (letter && digit)
        return true;
    if (!letter && digit && !other)
        return true;
    return value.size() >= 20 && !other;
}

bool IsPlainValue(std::string_view value)
{
    static constexpr std::array<std::string_view, 28> plain = {
        "true",     "false",    "yes",      "no",       "on",         "off",    "null",
        "nil",      "none",     "empty",    "unset",    "n/a",        "(null)", "(none)",
        "(empty)",  "<empty>",  "<none>",   "<hidden>", "[redacted]", "hidden", "enabled",
        "disabled", "required", "optional", "missing",  "ok",         "failed", "set"};
    for (std::string_view entry : plain)
        if (EqualsNoCase(value, entry))
            return true;
    // A mask: "********", "••••".
    if (value.size() >= 3 && std::all_of(value.begin(), value.end(), [](char c) { return c == '*' || c == 'x'; }) &&
        value.find('*') != std::string_view::npos)
        return true;
    return false;
}

bool IsKeyCombination(std::string_view value)
{
    static constexpr std::array<std::string_view, 16> modifiers = {
        "ctrl", "control", "shift", "alt", "option", "opt",          "cmd",          "command",
        "meta", "super",   "win",   "fn",  "altgr",  "\xE2\x8C\x98", "\xE2\x8C\xA5", "\xE2\x87\xA7"};
    static constexpr std::array<std::string_view, 27> keys = {
        "space",  "enter", "return", "tab",  "esc",    "escape",   "backspace", "delete",   "del",
        "insert", "ins",   "home",   "end",  "pageup", "pagedown", "pgup",      "pgdn",     "up",
        "down",   "left",  "right",  "plus", "minus",  "print",    "pause",     "capslock", "menu"};
    if (value.empty())
        return false;
    // The engine's name of a key, as hotkey bindings are saved.
    if (value.starts_with("VYN_KEY_") && value.size() > 8 &&
        AllOf(value.substr(8), [](char c) { return IsUpperOrDigit(c) || c == '_'; }))
        return true;
    size_t start = 0, parts = 0;
    while (true) {
        size_t plus = value.find('+', start + 1);
        std::string_view part =
            value.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        if (plus == std::string_view::npos) {
            // The key itself: a character, a function key or a named key.
            // A capital alone is a key too ("key: M").
            if ((part.size() == 1 && (parts > 0 || IsUpper(part[0]))) || InNoCase(keys, part) ||
                (parts > 0 && InNoCase(modifiers, part)))
                return true;
            if ((part[0] == 'F' || part[0] == 'f') && part.size() <= 3 && AllOf(part.substr(1), IsDigit))
                return true;
            if (part.starts_with("Num") && part.size() <= 12 &&
                AllOf(part.substr(3), [](char c) { return IsAlpha(c) || IsDigit(c); }))
                return part.size() > 3 && (parts > 0 || AllOf(part.substr(3), IsDigit));
            return parts > 0 && part.starts_with("Media") && part.size() <= 12;
        }
        if (!InNoCase(modifiers, part))
            return false;
        parts++;
        start = plus + 1;
        if (start >= value.size())
            return false;
    }
}

PasswordOption PasswordOptionOf(std::string_view command)
{
    if (command.size() < 5 || std::string_view("mMsSlLrR").find(command[0]) == std::string_view::npos)
        return {};
    static constexpr std::array<std::string_view, 10> glued = {"mysql",     "mysqldump",   "mysqladmin", "mysqlimport",
                                                               "mysqlshow", "mysqlcheck",  "mysqlslap",  "mysqlpump",
                                                               "mariadb",   "mariadb-dump"};
    if (InNoCase(glued, command))
        return {'p', true};
    // "docker login", "podman login", "helm registry login".
    static constexpr std::array<std::string_view, 4> next = {"sshpass", "login", "mongo", "mongosh"};
    if (InNoCase(next, command))
        return {'p', false};
    if (EqualsNoCase(command, "redis-cli"))
        return {'a', false};
    return {};
}

} // namespace log_secrets
