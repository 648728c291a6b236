#pragma once

// What the cleaning of a log before its upload knows of words and values:
// which names hold secrets, what separates a name from its value, and which
// values are secrets whatever their name. The scan over the log's lines is
// in log_secrets.cpp; log_secrets_cleaner.hpp says where each of its rules
// lives.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace log_secrets
{

bool IsAlpha(char c);
bool IsDigit(char c);
bool IsUpper(char c);
bool IsLower(char c);
bool IsHex(char c);
bool IsBlank(char c);
bool IsSpace(char c);
// Letters, digits and the characters that join the words of a name.
bool IsNameChar(char c);

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view prefix);
bool EndsWithNoCase(std::string_view s, std::string_view suffix);
bool ContainsNoCase(std::string_view s, std::string_view part);

// The length of the blank at pos, 0 when there is none: an ASCII blank, a
// Unicode space, a zero-width space or a line separator in UTF-8, one
// escaped as JSON or as the log writes it ("\u2028", "\t"), or an encoded
// space ("%20", "&nbsp;"). Any blank but the plain space also separates a
// name from its value on its own ("password<TAB>value"), which sets
// separates.
size_t BlankAt(std::string_view s, size_t pos, bool &separates);
size_t SkipBlanks(std::string_view s, size_t pos, bool &separates);
size_t SkipBlanks(std::string_view s, size_t pos);

// The length of what stands between a name and its value at pos, 0 when
// none: "=", ":", "->", "=>", ":=", "==", "|", "~", arrows and dashes, the
// full-width colon and equals sign, and "=" and ":" written as HTML
// entities or JSON escapes. strong is set for the separators that may also
// follow a phrase ("Stream key (primary): ..."): the colons and equals
// signs. "::" joins the parts of a name ("Auth::Save").
size_t SeparatorAt(std::string_view s, size_t pos, bool &strong);
size_t SeparatorAt(std::string_view s, size_t pos);

// A percent-encoded character at pos, also encoded twice ("%3D", "%253D"):
// its length, 0 when there is none, and the character in decoded.
size_t EncodedAt(std::string_view s, size_t pos, char &decoded);
bool IsEncoded(std::string_view s, size_t pos);
// The length of a JSON escape ("\u003c", also escaped again) at pos, 0
// when there is none.
size_t UnicodeEscapeLength(std::string_view s, size_t pos);

// The character of a name at pos, read through the escapes a log may hold
// a name in: "%65" in addresses and "\u0065" in JSON (also escaped again,
// "\\u0065", in JSON held in a string), and the letters of other scripts in
// UTF-8. Returns the number of characters read, 0 when no name character is
// there; decoded is the character read, or 0 for a letter beyond ASCII,
// whose bytes stand as they are.
size_t NameCharAt(std::string_view s, size_t pos, char &decoded);

// How a name tells that its value is secret.
struct SecretName {
    // The name holds a secret word: its value is secret.
    bool secret = false;
    // Only a value that reads like a secret is one ("session=...": a
    // session's number is no secret, its token is).
    bool weak = false;
    // The secret word is a key, whose value may be a key of the keyboard.
    bool key = false;
    // A short number is no secret here: the name is a key or a plural, and
    // the number counts or numbers them ("keys=8", "key_id=4", "tokens: 12").
    bool number = false;
};

// Whether a name such as "twitch_stream_key", "apiKey", "db-password",
// "stream_key_primary", "STREAM_ID", "Passwort", "PaSsWoRd" or "streamkey"
// holds a secret. Any word after the secret word keeps it secret, unless it
// makes the name mean something else: a count, a length, a size, an
// interval, a frame, a binding ("key_count", "password_length",
// "key_frame"). A word of a form ("password_input", "token_field") and a
// verb that opens the name of a function ("set_key", "GetTokenInternal")
// leave it weak; a file's name ("token_timer.py", "key.png") names no
// value. The word before the name tells a stream id or a session id from
// other ids, and a hotkey's key from a secret one. In a query, the names of
// codes and signatures count too. words is a buffer the call reuses.
SecretName ReadSecretName(std::string_view name, std::string_view previousWord, bool query,
                          std::vector<std::string_view> &words);
bool IsSecretName(std::string_view name, std::string_view previousWord, std::vector<std::string_view> &words);

// A word after a secret word that makes the phrase name something else
// ("stream key length", "key frame", "Key Light"), for key when the secret
// word is a key.
bool ChangesMeaning(std::string_view word, bool key);
// Words that join a name to a value written after it in a sentence
// ("password is ...", "key was set to ...", "il mio token è ...").
bool IsLinkingWord(std::string_view word);
// Words after which a name may stand in a phrase ("key for Twitch: ...",
// "Passwort für den Server: ..."), and the articles between them.
bool IsPreposition(std::string_view word);
bool IsArticle(std::string_view word);
// The length of the particle that ends a word of Japanese, Chinese or
// Korean and links it to what follows ("パスワードは", "密码是"), 0 when
// there is none. The word before it is read as a name.
size_t ParticleLength(std::string_view word);

// Values that are secrets whatever their name: a JWT, an access key id, and
// the tokens of well-known services by their form.
bool IsKnownTokenShape(std::string_view value);
// Whether a value written without a separator after a secret name reads
// like a secret and not like a word of the sentence: letters with digits,
// a long run of base64, or six digits and more.
bool LooksLikeToken(std::string_view value);
// Values that hide nothing: true, false, none, empty, a mask.
bool IsPlainValue(std::string_view value);
// A key of the keyboard or a combination ("Ctrl+Shift+F12", "F13").
bool IsKeyCombination(std::string_view value);
// The option of a command that holds a password: glued to it ("mysql
// -pSECRET", also quoted) or as the word after it ("sshpass -p SECRET",
// "docker login -p SECRET", "redis-cli -a SECRET").
struct PasswordOption {
    // 0 when the word names no such command.
    char letter = 0;
    bool glued = false;
};
PasswordOption PasswordOptionOf(std::string_view command);

} // namespace log_secrets
