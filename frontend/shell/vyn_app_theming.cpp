// Themes: a Qt style sheet per theme that also carries a metadata block
// ("VYNThemeMeta") and palette blocks ("VYNTheme") read by the program.

#include <QColor>
#include <QImageReader>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <cctype>
#include <strings.h>
#include <sys/stat.h>

#include <util/base.h>
#include <util/bmem.h>
#include <util/cf-parser.h>
#include <util/platform.h>

#include "shell/bounded_file.hpp"
#include "shell/log_file.hpp"
#include "shell/platform.hpp"
#include "shell/proxy_style.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Includes nest at most this deep inside theme files (the preprocessor's own
// limit is the same).
constexpr int kMaxThemeIncludeDepth = 16;

struct ParserHolder {
    cf_parser parser;
    ParserHolder() { cf_parser_init(&parser); }
    ~ParserHolder() { cf_parser_free(&parser); }
    cf_parser *operator->() { return &parser; }
    cf_parser *get() { return &parser; }
};

struct LexerHolder {
    cf_lexer lexer;
    LexerHolder() { cf_lexer_init(&lexer); }
    ~LexerHolder() { cf_lexer_free(&lexer); }
};

std::string RealPath(const std::string &path)
{
    char *real = os_get_abs_path_ptr(path.c_str());
    std::string result = real ? real : "";
    bfree(real);
    return result;
}

// The folders theme files may come from: the per-user themes folder and the
// bundle's themes folder, as resolved real paths.
std::vector<std::string> ThemeFolders()
{
    std::vector<std::string> folders;
    char userPath[512];
    if (os_get_config_path(userPath, sizeof(userPath), "Kelbo/themes") > 0) {
        std::string real = RealPath(userPath);
        if (!real.empty())
            folders.push_back(real);
    }
    std::string bundlePath;
    GetDataFilePath("themes", bundlePath);
    std::string real = RealPath(bundlePath);
    if (!real.empty())
        folders.push_back(real);
    return folders;
}

// Whether path names a regular file (through any links). A theme only ever
// names regular files: opening a FIFO for reading waits for a writer, and a
// device or a socket may wait as long, so nothing else is opened at all.
bool IsRegularFile(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads a theme file whole, nothing when it cannot be read, is no regular
// file or is past the limit of a theme file (result says which). A file
// that is none is not opened, and one past the limit is not read.
std::optional<std::string> ReadThemeFile(const std::string &path, BoundedRead &result)
{
    std::string text;
    result = ReadBoundedFile(path, kMaxThemeFileBytes, text);
    if (result != BoundedRead::Read)
        return std::nullopt;
    return text;
}

// ReadThemeFile, with a log line naming a file that is no regular file or
// is past the limit, and its size.
std::optional<std::string> ReadThemeFile(const std::string &path)
{
    std::string text;
    if (ReadBoundedFile(path, kMaxThemeFileBytes, text, "Theme file") != BoundedRead::Read)
        return std::nullopt;
    return text;
}

bool InsideFolder(const std::string &file, const std::vector<std::string> &folders)
{
    for (const std::string &folder : folders)
        if (file.size() > folder.size() + 1 && file.compare(0, folder.size(), folder) == 0 &&
            file[folder.size()] == '/')
            return true;
    return false;
}

const cf_token *SkipSpaces(const cf_token *t)
{
    while (t->type == CFTOKEN_SPACETAB)
        t++;
    return t;
}

// Theme files come from the user's folder and are outside input: every file
// an "#include" directive names, directly or through other includes, has to
// lie inside one of the theme folders. Includes that name no existing file
// are left to the preprocessor, which reads nothing for them.
bool IncludesStayInThemeFolders(const std::string &file, const char *text, const std::vector<std::string> &folders,
                                std::set<std::string> &visited, int depth)
{
    LexerHolder lex;
    if (!cf_lexer_lex(&lex.lexer, text, file.c_str()))
        return true; // the preprocessor is never run on it

    bool lineStart = true;
    for (const cf_token *t = cf_lexer_get_tokens(&lex.lexer); t->type != CFTOKEN_NONE; t++) {
        if (t->type == CFTOKEN_NEWLINE) {
            lineStart = true;
            continue;
        }
        if (t->type == CFTOKEN_SPACETAB)
            continue;
        bool directive = lineStart && cf_token_is_char(t, '#');
        lineStart = false;
        if (!directive)
            continue;

        const cf_token *name = SkipSpaces(t + 1);
        if (name->type != CFTOKEN_NAME || strref_cmp(&name->str, "include") != 0)
            continue;
        const cf_token *arg = SkipSpaces(name + 1);
        if (arg->type != CFTOKEN_STRING)
            continue; // <name> is looked up in system folders only, and themes have none

        char *unquoted = cf_literal_to_str(arg->str.array, arg->str.len);
        std::string included = unquoted ? unquoted : "";
        bfree(unquoted);
        if (included.empty())
            continue;

        std::string candidate = included;
        if (included[0] != '/') {
            size_t slash = file.rfind('/');
            if (slash != std::string::npos)
                candidate = file.substr(0, slash + 1) + included;
        }
        std::string real = RealPath(candidate);
        if (real.empty())
            continue;

        if (!InsideFolder(real, folders)) {
            LogForLogFile(LOG_WARNING,
                          "Theme file '%s' includes '%s' from outside the theme folders; ignoring its blocks",
                          file.c_str(), included.c_str());
            return false;
        }
        if (!visited.insert(real).second)
            continue;
        if (depth + 1 > kMaxThemeIncludeDepth) {
            LogForLogFile(LOG_WARNING, "Theme file '%s' nests its includes too deeply; ignoring its blocks",
                          file.c_str());
            return false;
        }

        BoundedRead result = BoundedRead::Failed;
        std::optional<std::string> includedText = ReadThemeFile(real, result);
        if (result == BoundedRead::NotRegular || result == BoundedRead::TooLarge) {
            LogForLogFile(LOG_WARNING, "Theme file '%s' includes '%s', which is %s; ignoring its blocks", file.c_str(),
                          included.c_str(),
                          result == BoundedRead::TooLarge ? "past the limit of a theme file" : "not a regular file");
            return false;
        }
        if (includedText && !IncludesStayInThemeFolders(real, includedText->c_str(), folders, visited, depth + 1))
            return false;
    }
    return true;
}

// Reads a theme file through the lexer and the preprocessor; false when the
// file cannot be read, is rejected, or includes files from elsewhere.
bool ParseThemeFile(cf_parser *parser, const char *path)
{
    std::optional<std::string> text = ReadThemeFile(path);
    if (!text)
        return false;

    // The preprocessor finds includes beside the file it is told it reads:
    // that is the resolved file, the one whose folder the includes were
    // checked from, and not a link to it.
    std::string real = RealPath(path);
    std::string file = real.empty() ? path : real;
    std::set<std::string> visited{real};
    if (!IncludesStayInThemeFolders(file, text->c_str(), ThemeFolders(), visited, 0))
        return false;

    return cf_parser_parse(parser, text->c_str(), file.c_str());
}

// Resolves a url() of a style sheet the way the style engine does, relative
// to the style sheet's folder, to the real file; empty when there is none. A
// name that does not resolve yet cannot be judged: a link or a linked folder
// on its way may lead anywhere once the file appears.
std::string ResolveStyleUrl(const std::string &sheet, const std::string &url)
{
    std::string candidate = url;
    if (url[0] != '/') {
        size_t slash = sheet.rfind('/');
        candidate = (slash == std::string::npos ? std::string() : sheet.substr(0, slash + 1)) + url;
    }
    return RealPath(candidate);
}

// The blanks of a style sheet.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// Whether a url() in a qproperty- names what an icon can be drawn from: a
// resource, or an image file by its suffix. A property of another kind (an
// address a button opens) is no place for a file of the theme's.
bool IsIconFile(const std::string &file)
{
    static const std::set<std::string> suffixes = [] {
        std::set<std::string> found = {"svg", "svgz"};
        for (const QByteArray &format : QImageReader::supportedImageFormats())
            found.insert(format.toLower().toStdString());
        return found;
    }();
    if (file.empty() || file[0] == ':')
        return true;
    size_t dot = file.rfind('.');
    if (dot == std::string::npos || file.find('/', dot) != std::string::npos)
        return false;
    std::string suffix = file.substr(dot + 1);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return char(tolower(c)); });
    return suffixes.count(suffix) != 0;
}

// Reads the value of a qproperty- declaration as the sheet reader wrote it:
// true when it holds nothing but numbers and sizes, colours (hash, colour
// function, colour name) and checked url()s of icons. Any other value, a
// quoted string or a bare word above all, would reach a text, address or
// style-sheet property of the widget as it stands.
class PropertyValueReader
{
public:
    explicit PropertyValueReader(std::string_view value) : in(value) {}

    bool Allowed()
    {
        bool any = false;
        for (;;) {
            while (pos < in.size() && (IsSpace(in[pos]) || in[pos] == ','))
                pos++;
            if (pos >= in.size())
                return any;
            if (!Term())
                return false;
            any = true;
        }
    }

private:
    std::string_view in;
    size_t pos = 0;

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }
    // Where a term may end: the next term, a separator or the end.
    bool AtTermEnd() const { return pos >= in.size() || IsSpace(in[pos]) || in[pos] == ','; }

    bool Term()
    {
        char c = in[pos];
        if (IsDigit(c) || c == '.' || c == '+' || c == '-')
            return Number();
        if (c == '#')
            return Hash();
        if (isalpha(static_cast<unsigned char>(c)))
            return Word();
        return false;
    }

    bool Number()
    {
        if (in[pos] == '+' || in[pos] == '-')
            pos++;
        size_t digits = 0;
        while (pos < in.size() && (IsDigit(in[pos]) || in[pos] == '.'))
            digits += IsDigit(in[pos++]);
        if (digits == 0)
            return false;
        size_t unit = pos;
        while (pos < in.size() && (isalpha(static_cast<unsigned char>(in[pos])) || in[pos] == '%'))
            pos++;
        std::string_view suffix = in.substr(unit, pos - unit);
        static const char *const units[] = {"", "px", "pt", "em", "ex", "%"};
        bool known = std::any_of(std::begin(units), std::end(units), [&](const char *u) {
            return suffix.size() == strlen(u) && strncasecmp(suffix.data(), u, suffix.size()) == 0;
        });
        return known && AtTermEnd();
    }

    bool Hash()
    {
        size_t start = ++pos;
        while (pos < in.size() && isxdigit(static_cast<unsigned char>(in[pos])))
            pos++;
        return pos > start && AtTermEnd();
    }

    bool Word()
    {
        size_t start = pos;
        while (pos < in.size() && IsNameChar(in[pos]))
            pos++;
        std::string word(in.substr(start, pos - start));
        size_t afterWord = pos;
        while (pos < in.size() && IsSpace(in[pos]))
            pos++;
        if (pos < in.size() && in[pos] == '(') {
            if (strcasecmp(word.c_str(), "url") == 0)
                return Url();
            if (pos != afterWord)
                return false;
            return ColourFunction(word);
        }
        pos = afterWord;
        return QColor::isValidColorName(QString::fromStdString(word)) && AtTermEnd();
    }

    // The reader writes every url() as url("file"), the file checked.
    bool Url()
    {
        if (in.substr(pos, 2) != "(\"")
            return false;
        size_t close = in.find('"', pos + 2);
        if (close == std::string_view::npos || close + 1 >= in.size() || in[close + 1] != ')')
            return false;
        std::string file(in.substr(pos + 2, close - pos - 2));
        pos = close + 2;
        return IsIconFile(file) && AtTermEnd();
    }

    bool ColourFunction(const std::string &name)
    {
        static const char *const functions[] = {"rgb", "rgba", "hsv", "hsva", "hsl", "hsla", "palette"};
        if (std::none_of(std::begin(functions), std::end(functions),
                         [&](const char *f) { return strcasecmp(f, name.c_str()) == 0; }))
            return false;
        // Numbers, percentages and palette role names, nothing that nests.
        for (pos++; pos < in.size() && in[pos] != ')'; pos++) {
            char c = in[pos];
            if (!IsNameChar(c) && !IsSpace(c) && c != ',' && c != '.' && c != '%' && c != '+')
                return false;
        }
        if (pos >= in.size())
            return false;
        pos++;
        return AtTermEnd();
    }
};

// The style engine reads a sheet it is given as text the same way whatever
// it holds, so the sheet is read here first: comments, strings, every url()
// and every qproperty- declaration are found, each url() is checked, each
// qproperty- declaration whose value is not one a theme may set is dropped,
// and the text the style engine gets is written anew from what was read.
// Anything that could be read two ways makes the whole sheet refused:
// escapes (the style engine decodes "\75" to "u" before it reads "url("),
// control characters or line breaks inside strings, unclosed comments,
// strings and url()s, comments inside a url(), and @import.
class StyleSheetReader
{
public:
    StyleSheetReader(std::string_view source, std::string sheet, std::vector<std::string> folders,
                     const std::string &themeName)
        : in(source), sheetPath(std::move(sheet)), themeFolders(std::move(folders)), theme(themeName)
    {
    }

    // The sheet to apply; false when it is refused, with `problem` saying why.
    bool Read(std::string &result)
    {
        out.clear();
        out.reserve(in.size());
        while (pos < in.size()) {
            char c = in[pos];
            if (c == '/' && Next(1) == '*') {
                size_t close = in.find("*/", pos + 2);
                if (close == std::string_view::npos)
                    return Refuse("an unclosed comment");
                out.push_back(' ');
                pos = close + 2;
            } else if (c == '"' || c == '\'') {
                if (!CopyString())
                    return false;
            } else if (c == '\\') {
                return Refuse("an escape");
            } else if (IsControl(c)) {
                return Refuse("a control character");
            } else if (c == '@' && StartsWithNoCase(in.substr(pos + 1), "import")) {
                return Refuse("@import");
            } else if (c == '(' && EndsWithUrl()) {
                pos++;
                if (!CopyUrl())
                    return false;
            } else {
                if (c == ';' || c == '{' || c == '}')
                    EndProperty();
                else if (propertyStart == std::string::npos && StartsProperty())
                    propertyStart = out.size();
                out.push_back(c);
                pos++;
            }
        }
        EndProperty();
        result = std::move(out);
        return true;
    }

    const std::string &Problem() const { return problem; }

private:
    std::string_view in;
    std::string sheetPath;
    std::vector<std::string> themeFolders;
    const std::string &theme;
    size_t pos = 0;
    std::string out;
    std::string problem;
    // Where the qproperty- declaration being read starts in `out`.
    size_t propertyStart = std::string::npos;

    char Next(size_t ahead) const { return pos + ahead < in.size() ? in[pos + ahead] : '\0'; }

    static bool IsControl(char c) { return (static_cast<unsigned char>(c) < 0x20 && !IsSpace(c)) || c == 0x7F; }
    // What the style engine takes inside a string quoted with `quote`: the
    // other quote, but not this one, escapes, line breaks or other control
    // characters.
    static bool FitsInString(char c, char quote)
    {
        return c != quote && c != '\\' && (c == '\t' || !IsControl(c)) && c != '\r' && c != '\n' && c != '\f';
    }
    // Characters that continue a name for the style engine.
    static bool IsNameChar(char c)
    {
        return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    }
    static bool StartsWithNoCase(std::string_view s, std::string_view prefix)
    {
        return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
    }

    bool Refuse(const char *what)
    {
        size_t line = 1 + size_t(std::count(in.begin(), in.begin() + std::min(pos, in.size()), '\n'));
        problem = std::string(what) + " at line " + std::to_string(line);
        return false;
    }

    // Whether a name that begins here is a qproperty- one, in any case, as
    // the style engine takes it: not the tail of a longer name.
    bool StartsProperty() const
    {
        return StartsWithNoCase(in.substr(pos), "qproperty-") && (out.empty() || !IsNameChar(out.back()));
    }

    // Ends the qproperty- declaration being read, if any, at a ";", "{" or
    // "}" or at the end: kept when it sets a value a theme may set, else
    // taken out of the sheet whole, which leaves no qproperty- behind.
    void EndProperty()
    {
        if (propertyStart == std::string::npos)
            return;
        std::string_view declaration(out.data() + propertyStart, out.size() - propertyStart);
        if (!IsAllowedProperty(declaration)) {
            std::string shown(declaration);
            std::replace_if(shown.begin(), shown.end(), IsSpace, ' ');
            shown.erase(shown.find_last_not_of(' ') + 1);
            if (shown.size() > 120) {
                size_t cut = 120;
                while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
                    cut--;
                shown = shown.substr(0, cut) + "...";
            }
            LogForLogFile(LOG_WARNING,
                          "Theme '%s': '%s' is dropped: a theme sets only numbers, colours, sizes and icons "
                          "through qproperty-",
                          theme.c_str(), shown.c_str());
            out.erase(propertyStart);
        }
        propertyStart = std::string::npos;
    }

    // "qproperty-", a name, ":" and a value of the kinds a theme may set.
    static bool IsAllowedProperty(std::string_view declaration)
    {
        size_t at = strlen("qproperty-");
        size_t nameStart = at;
        while (at < declaration.size() && IsNameChar(declaration[at]))
            at++;
        if (at == nameStart)
            return false;
        while (at < declaration.size() && IsSpace(declaration[at]))
            at++;
        if (at >= declaration.size() || declaration[at] != ':')
            return false;
        return PropertyValueReader(declaration.substr(at + 1)).Allowed();
    }

    // Whether the text written so far ends with "url" (in any case), blanks
    // aside: the "(" that follows opens a url() for the style engine, or
    // could.
    bool EndsWithUrl() const
    {
        size_t end = out.size();
        while (end > 0 && IsSpace(out[end - 1]))
            end--;
        return end >= 3 && strncasecmp(out.data() + end - 3, "url", 3) == 0;
    }

    // A quoted string at pos, read into `text` without its quotes.
    bool ReadString(std::string &text)
    {
        char quote = in[pos];
        size_t end = pos + 1;
        while (end < in.size() && in[end] != quote) {
            if (!FitsInString(in[end], quote)) {
                pos = end;
                return Refuse(in[end] == '\n' || in[end] == '\r' ? "an unclosed string"
                                                                 : "a string the style engine reads otherwise");
            }
            end++;
        }
        if (end >= in.size())
            return Refuse("an unclosed string");
        text.assign(in.substr(pos + 1, end - pos - 1));
        pos = end + 1;
        return true;
    }

    bool CopyString()
    {
        char quote = in[pos];
        std::string text;
        if (!ReadString(text))
            return false;
        out.push_back(quote);
        out += text;
        out.push_back(quote);
        return true;
    }

    // The argument of a url() up to its ")": one quoted string or one run of
    // characters without blanks, quotes, parentheses or comments.
    bool CopyUrl()
    {
        while (pos < in.size() && IsSpace(in[pos]))
            pos++;
        std::string url;
        if (pos < in.size() && (in[pos] == '"' || in[pos] == '\'')) {
            if (!ReadString(url))
                return false;
        } else {
            size_t end = pos;
            while (end < in.size() && !IsSpace(in[end]) && in[end] != ')') {
                char c = in[end];
                if (c == '"' || c == '\'' || c == '(' || c == '\\' || IsControl(c) ||
                    (c == '/' && end + 1 < in.size() && in[end + 1] == '*')) {
                    pos = end;
                    return Refuse("a url() the style engine reads otherwise");
                }
                end++;
            }
            url.assign(in.substr(pos, end - pos));
            pos = end;
        }
        while (pos < in.size() && IsSpace(in[pos]))
            pos++;
        if (pos >= in.size() || in[pos] != ')')
            return Refuse("an unclosed url()");
        pos++;

        out += "(\"" + CheckedUrl(url) + "\")";
        return true;
    }

    // The file a url() names, as the style engine is to load it: resources
    // as written, existing files inside the theme folders as their real
    // absolute paths, and nothing for anything else.
    std::string CheckedUrl(const std::string &url) const
    {
        if (url.empty())
            return url;

        std::string file;
        if (url[0] == ':') {
            file = url;
        } else if (url.rfind("qrc:", 0) == 0) {
            file = url.substr(3); // "qrc:/x" is the resource ":/x"
        } else {
            file = ResolveStyleUrl(sheetPath, url);
            if (file.empty()) {
                LogForLogFile(LOG_WARNING, "Theme '%s' names '%s', which does not exist; it is not used", theme.c_str(),
                              url.c_str());
                return "";
            }
        }

        bool resource = file[0] == ':';
        bool fits = std::all_of(file.begin(), file.end(), [](char c) { return FitsInString(c, '"'); });
        if (!fits || !(resource || InsideFolder(file, themeFolders))) {
            LogForLogFile(LOG_WARNING, "Theme '%s' names '%s' from outside the theme folders; it is not used",
                          theme.c_str(), url.c_str());
            return "";
        }
        if (!resource && !IsRegularFile(file)) {
            LogForLogFile(LOG_WARNING, "Theme '%s' names '%s', which is not a regular file; it is not used",
                          theme.c_str(), url.c_str());
            return "";
        }
        return file;
    }
};

// The style sheet of a theme as the style engine is to read it: the sheet's
// text with every url() checked (see StyleSheetReader), or nothing when the
// file cannot be read or the reader refuses it. The style engine is never
// pointed at the file itself, which it would read again unchecked.
QString StyleSheetFor(const std::string &themeName, const std::string &path)
{
    std::optional<std::string> text = ReadThemeFile(path);
    if (!text) {
        LogForLogFile(LOG_WARNING, "Theme '%s': its style sheet '%s' cannot be read; no style rules are applied",
                      themeName.c_str(), path.c_str());
        return QString();
    }

    std::string sheet = RealPath(path);
    if (sheet.empty())
        sheet = path;
    StyleSheetReader reader(*text, sheet, ThemeFolders(), themeName);
    std::string result;
    if (!reader.Read(result)) {
        LogForLogFile(LOG_WARNING, "Theme '%s': its style sheet '%s' holds %s; no style rules are applied",
                      themeName.c_str(), path.c_str(), reader.Problem().c_str());
        return QString();
    }
    return QString::fromStdString(result);
}

// Moves to the next token that is `word`, stepping over "{" ... "}" groups
// whole. With `fromCurrent` the current token is looked at first.
bool GoToKeyword(cf_parser *p, const char *word, bool fromCurrent)
{
    if (!fromCurrent && !cf_next_token(p))
        return false;
    while (!cf_at_end(p)) {
        if (cf_token_is(p, word))
            return true;
        if (cf_token_is_char(p->cur_token, '{') && cf_pass_pair(p, '{', '}') != PARSE_SUCCESS)
            return false;
        if (!cf_next_token(p))
            return false;
    }
    return false;
}

// Skips forward to the next ";"; false at the end of the file.
bool SkipToSemicolon(cf_parser *p)
{
    return cf_go_to_valid_token(p, ";", nullptr);
}

long TokenNumber(const cf_token *t, int base)
{
    std::string text(t->str.array, t->str.len);
    return strtol(text.c_str(), nullptr, base);
}

enum class ColorRead { Ok, SkipEntry, Eof };

// Reads a colour value starting at the current token.
ColorRead ReadColor(cf_parser *p, uint32_t &color)
{
    color = 0;
    if (cf_token_is(p, "#")) {
        const cf_token *hash = p->cur_token;
        if (!cf_next_valid_token(p))
            return ColorRead::Eof;
        // Only digits written directly after the hash sign count.
        if (p->cur_token->str.array == hash->str.array + 1) {
            std::string digits;
            for (size_t i = 0; i < p->cur_token->str.len && isxdigit((unsigned char)p->cur_token->str.array[i]); i++)
                digits += p->cur_token->str.array[i];
            if (digits.size() > 8)
                digits.erase(0, digits.size() - 8);
            color = digits.empty() ? 0 : uint32_t(strtoul(digits.c_str(), nullptr, 16));
        }
        return ColorRead::Ok;
    }

    if (cf_token_is(p, "rgb")) {
        uint32_t channels[3] = {0, 0, 0};
        if (cf_next_token_should_be(p, "(", ";", nullptr) != PARSE_SUCCESS)
            return ColorRead::SkipEntry;
        for (int i = 0; i < 3; i++) {
            if (i > 0 && cf_next_token_should_be(p, ",", ";", nullptr) != PARSE_SUCCESS)
                return ColorRead::SkipEntry;
            if (!cf_next_valid_token(p))
                return ColorRead::Eof;
            channels[i] = uint32_t(TokenNumber(p->cur_token, 10));
        }
        color = (channels[0] << 16) | (channels[1] << 8) | channels[2];
        return ColorRead::Ok;
    }

    if (cf_token_is(p, "white"))
        color = 0xFFFFFF;
    return ColorRead::Ok;
}

struct RoleName {
    const char *name;
    QPalette::ColorRole role;
};

const RoleName kRoleNames[] = {
    {"alternateBase", QPalette::AlternateBase},
    {"base", QPalette::Base},
    {"brightText", QPalette::BrightText},
    {"button", QPalette::Button},
    {"buttonText", QPalette::ButtonText},
    {"dark", QPalette::Dark},
    {"highlight", QPalette::Highlight},
    {"highlightedText", QPalette::HighlightedText},
    {"light", QPalette::Light},
    {"link", QPalette::Link},
    {"linkVisited", QPalette::LinkVisited},
    {"mid", QPalette::Mid},
    {"midlight", QPalette::Midlight},
    {"shadow", QPalette::Shadow},
    {"text", QPalette::Text},
    {"foreground", QPalette::Text},
    {"toolTipBase", QPalette::ToolTipBase},
    {"toolTipText", QPalette::ToolTipText},
    {"windowText", QPalette::WindowText},
    {"window", QPalette::Window},
    {"background", QPalette::Window},
};

// Theme names come from global.ini and from theme files: only plain names
// form a file name inside the themes folders.
bool IsPlainThemeName(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != ".." && name.find('\0') == std::string::npos;
}

} // namespace

static void InitThemeResources()
{
    // Icons the shipped themes draw with; registered here so that any program
    // or test that links the theme code has them.
    Q_INIT_RESOURCE(themes);
}

bool VYNApp::InitTheme()
{
    InitThemeResources();

    // Every theme starts from the palette the application had before the
    // first one; a later call (a restart of the start-up sequence) keeps it.
    static bool defaultPaletteTaken = false;
    if (!defaultPaletteTaken) {
        defaultPalette = palette();
        defaultPaletteTaken = true;
    }
    setStyle(new VYNIgnoreWheelProxyStyle());

    const char *configured = config_get_string(globalConfig, "General", "CurrentTheme3");
    std::string name = configured ? configured : "Ostrel";
    if (name == "Default")
        name = "System";

    if (name != "System" && SetTheme(name))
        return true;
    return SetTheme("System");
}

std::string VYNApp::GetTheme(std::string name, std::string path)
{
    if (!path.empty())
        return path;

    std::string relative = "themes/" + name + ".qss";
    if (IsPlainThemeName(name)) {
        char userPath[512];
        // A theme file that is no regular file is passed over like a missing
        // one, with a word in the log.
        auto usable = [](const std::string &file) {
            struct stat st;
            if (stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
                return false;
            if (S_ISREG(st.st_mode))
                return true;
            LogForLogFile(LOG_WARNING, "Theme file '%s' is not a regular file; it is not used", file.c_str());
            return false;
        };
        if (os_get_config_path(userPath, sizeof(userPath), ("Kelbo/" + relative).c_str()) > 0 && usable(userPath))
            return userPath;

        std::string bundlePath;
        if (GetDataFilePath(relative.c_str(), bundlePath) && usable(bundlePath))
            return bundlePath;
    } else {
        LogForLogFile(LOG_WARNING, "Theme name '%s' is not a plain file name", name.c_str());
    }

    VYNErrorBox(nullptr, "Failed to find %s.", relative.c_str());
    return "";
}

std::string VYNApp::SetParentTheme(std::string name)
{
    std::string parentPath = GetTheme(name, "");
    if (parentPath.empty())
        return parentPath;

    setPalette(defaultPalette);
    ParseExtraThemeData(parentPath.c_str());
    return parentPath;
}

bool VYNApp::SetTheme(std::string name, std::string path)
{
    themeName = name;

    path = GetTheme(name, path);
    if (path.empty())
        return false;

    setStyleSheet("");

    std::unique_ptr<VYNThemeMeta> meta = ParseThemeMeta(path.c_str());
    std::string parentPath;
    if (meta && !meta->parent.empty()) {
        // Parents are one level deep: the parent's own parent is never read,
        // so a theme naming itself is the only loop there can be.
        if (meta->parent == name) {
            LogForLogFile(LOG_WARNING, "Theme '%s' names itself as its parent; the parent is ignored", name.c_str());
        } else {
            parentPath = SetParentTheme(meta->parent);
        }
    }

    std::string stylePath = path;
    if (parentPath.empty())
        setPalette(defaultPalette);
    else
        stylePath = parentPath;

    ParseExtraThemeData(path.c_str());

    setStyleSheet(StyleSheetFor(name, stylePath));

    if (meta)
        themeDarkMode = meta->dark;
    else
        themeDarkMode = palette().color(QPalette::Text).redF() >= 0.5;

    emit StyleChanged();
    return true;
}

std::unique_ptr<VYNThemeMeta> VYNApp::ParseThemeMeta(const char *path)
{
    ParserHolder p;
    if (!ParseThemeFile(p.get(), path))
        return nullptr;

    if (!GoToKeyword(p.get(), "VYNThemeMeta", true))
        return nullptr;
    if (cf_next_token_should_be(p.get(), "{", nullptr, nullptr) != PARSE_SUCCESS)
        return nullptr;

    auto meta = std::make_unique<VYNThemeMeta>();
    for (;;) {
        if (!cf_next_valid_token(p.get()))
            return nullptr;
        if (p->cur_token->type != CFTOKEN_NAME)
            return meta;

        std::string key(p->cur_token->str.array, p->cur_token->str.len);

        int ret = cf_next_token_should_be(p.get(), ":", ";", nullptr);
        if (ret != PARSE_SUCCESS)
            continue;

        if (!cf_next_valid_token(p.get()))
            return nullptr;

        if (cf_token_is_type(p.get(), CFTOKEN_STRING, "value", ";") != PARSE_SUCCESS)
            continue;

        char *str = cf_literal_to_str(p->cur_token->str.array, p->cur_token->str.len);
        std::string value = str ? str : "";
        bfree(str);

        if (key == "dark")
            meta->dark = value == "true";
        else if (key == "parent")
            meta->parent = value;
        else if (key == "author")
            meta->author = value;

        if (!SkipToSemicolon(p.get()))
            return nullptr;
    }
}

void VYNApp::ParseExtraThemeData(const char *path)
{
    QPalette pal = palette();
    ParserHolder p;
    if (!ParseThemeFile(p.get(), path))
        return;

    bool firstSearch = true;
    for (;;) {
        if (!GoToKeyword(p.get(), "VYNTheme", firstSearch)) {
            setPalette(pal);
            return;
        }
        firstSearch = false;

        if (!cf_next_valid_token(p.get()))
            return;

        int group = QPalette::All;
        if (cf_token_is(p.get(), ":")) {
            if (cf_next_token_should_be(p.get(), ":", nullptr, nullptr) != PARSE_SUCCESS)
                continue;
            if (!cf_next_valid_token(p.get()))
                return;
            if (cf_token_is(p.get(), "disabled"))
                group = QPalette::Disabled;
            else if (cf_token_is(p.get(), "active"))
                group = QPalette::Active;
            else if (cf_token_is(p.get(), "inactive"))
                group = QPalette::Inactive;
            else
                continue;
            if (!cf_next_valid_token(p.get()))
                return;
        }

        if (!cf_token_is(p.get(), "{"))
            continue;

        for (;;) {
            if (!cf_next_valid_token(p.get()))
                return;

            if (p->cur_token->type != CFTOKEN_NAME) {
                if (!cf_token_is(p.get(), "}"))
                    cf_go_to_valid_token(p.get(), "}", nullptr);
                break;
            }

            std::string role(p->cur_token->str.array, p->cur_token->str.len);

            if (cf_next_token_should_be(p.get(), ":", ";", nullptr) != PARSE_SUCCESS)
                continue;

            if (!cf_next_valid_token(p.get()))
                return;

            uint32_t color;
            ColorRead read = ReadColor(p.get(), color);
            if (read == ColorRead::Eof)
                return;
            if (read == ColorRead::SkipEntry)
                continue;

            if (!SkipToSemicolon(p.get()))
                return;

            AddExtraThemeColor(pal, group, role.c_str(), color);
        }
    }
}

void VYNApp::AddExtraThemeColor(QPalette &pal, int group, const char *name, uint32_t color)
{
    const RoleName *found = nullptr;
    for (const RoleName &entry : kRoleNames) {
        if (astrcmpi(entry.name, name) == 0) {
            found = &entry;
            break;
        }
    }
    if (!found)
        return;

    QBrush brush(QColor(QRgb(0xFF000000 | (color & 0xFFFFFF))));
    if (group == QPalette::All) {
        pal.setBrush(QPalette::Disabled, found->role, brush);
        pal.setBrush(QPalette::Active, found->role, brush);
        pal.setBrush(QPalette::Inactive, found->role, brush);
    } else {
        pal.setBrush(QPalette::ColorGroup(group), found->role, brush);
    }
}
