// The X reader: the 16-byte header, then tokens (text words and punctuation, or binary token
// codes with their payloads) feeding one parser of templates and data objects. Values of a
// data object are taken in template order from the token stream; binary integer and float
// lists hand out their elements one by one, so a list may span members.
#include <strings.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>

#include "platform/base/byte_reader.h"
#include "platform/d3dxof/x_document_internal.h"

namespace vantor::platform::xfile {

namespace {

// Turns the bytes of an X file into templates and a tree of data objects. ReadHeader picks text or
// binary and the float width; a Source then lexes the rest into tokens with one token of
// lookahead, and also hands out numbers directly. A Parser pulls from it, stores templates in a
// TemplateSet and lays out each object's values as packed bytes in template order. The first error
// sticks in the Source and ends the reading. ParseTemplates and ParseTemplatesAnew accept only
// templates; ParseDocument accepts objects too and indexes them by name once all are read.
enum class Tok : uint8_t {
    kEnd,
    kName,
    kString,
    kInteger,
    kGuid,
    kIntList,
    kFloatList,
    kOBrace,
    kCBrace,
    kOBracket,
    kCBracket,
    kOParen,
    kCParen,
    kOAngle,
    kCAngle,
    kDot,
    kComma,
    kSemicolon,
    kTemplate,
    kArray,
    kPrimitive,  // a primitive type keyword; Token::primitive says which
    kEllipsis,   // "..." in text
    kBad,
};

// Which fields mean something depends on kind: text for names and strings, integer for a binary
// integer, guid for kGuid, primitive for kPrimitive. In text files, keywords keep their spelling
// in text as well.
struct Token {
    Tok kind = Tok::kEnd;
    std::string text;
    uint32_t integer = 0;
    GUID guid{};
    Primitive primitive = Primitive::kNone;
    // The number of elements in a binary list. The elements themselves are still unread in the
    // Source when the token is handed out, so they must be taken before the next token is lexed.
    uint32_t listCount = 0;
};

// Fills the GUID group by group: 3D82AB43-62DA-11cf-AB39-0020AF71E433 gives Data1 0x3D82AB43,
// Data2 0x62DA, Data3 0x11CF and Data4 beginning 0xAB, 0x39. On failure out may be partly written;
// LexText then marks the token kBad, so the value is not used.
bool ParseGuidText(const std::string& s, GUID& out) {
    // 8-4-4-4-12 hex digits.
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
    std::string hex;
    for (char c : s)
        if (c != '-') hex += c;
    auto value = [&](std::size_t at, std::size_t n, uint64_t& v) {
        auto r = std::from_chars(hex.data() + at, hex.data() + at + n, v, 16);
        // from_chars stops at the first character that is no hex digit, so it must also reach the
        // end of the group; otherwise 62GA would pass as 0x62.
        return r.ec == std::errc() && r.ptr == hex.data() + at + n;
    };
    uint64_t v = 0;
    if (!value(0, 8, v)) return false;
    out.Data1 = uint32_t(v);
    if (!value(8, 4, v)) return false;
    out.Data2 = uint16_t(v);
    if (!value(12, 4, v)) return false;
    out.Data3 = uint16_t(v);
    for (int i = 0; i < 8; ++i) {
        if (!value(16 + 2 * std::size_t(i), 2, v)) return false;
        out.Data4[i] = uint8_t(v);
    }
    return true;
}

// Matches exact case, unlike the words template and array, so a lower-case word is an ordinary
// name. The four string words share one primitive and are all stored as a pointer to characters.
// Binary files don't come through here, as their types have token codes.
Primitive PrimitiveKeyword(const std::string& w) {
    if (w == "WORD") return Primitive::kWord;
    if (w == "DWORD") return Primitive::kDword;
    if (w == "FLOAT") return Primitive::kFloat;
    if (w == "DOUBLE") return Primitive::kDouble;
    if (w == "CHAR") return Primitive::kChar;
    if (w == "UCHAR" || w == "BYTE") return Primitive::kUchar;
    if (w == "SWORD") return Primitive::kSword;
    if (w == "SDWORD") return Primitive::kSdword;
    if (w == "STRING" || w == "LPSTR" || w == "CSTRING" || w == "UNICODE") return Primitive::kString;
    return Primitive::kNone;
}

// A decimal number whose digits and power of ten are small enough to be computed exactly
// (at most 15 significant digits, a power within 10^22): one correctly rounded operation gives
// what the general reader gives, without its cost. False for anything else, which the general
// reader then reads.
bool ExactDecimal(const char* b, const char* e, double& value) {
    // 1e22 is the largest power of ten that a double holds exactly, which is why the table ends
    // there. An inexact entry would add a second rounding to the result.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = b;
    const bool negative = p != e && *p == '-';
    if (negative) ++p;
    uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    bool any = false, point = false;
    for (; p != e; ++p) {
        if (*p >= '0' && *p <= '9') {
            any = true;
            // Leading zeros don't use up the 15 digits, but those after the point still move it:
            // 0.001 leaves mantissa 1 and fraction 3, which gives 1 / 1000.
            if (mantissa == 0 && *p == '0') {
                if (point) ++fraction;
                continue;
            }
            // Any whole number of 15 digits is below 2^53, so the conversion of the mantissa to
            // double is exact.
            if (++digits > 15) return false;
            mantissa = mantissa * 10 + uint64_t(*p - '0');
            if (point) ++fraction;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    int exponent = 0;
    if (p != e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool minus = false;
        if (p != e && (*p == '-' || *p == '+')) minus = *p++ == '-';
        if (p == e) return false;
        for (; p != e && *p >= '0' && *p <= '9'; ++p) {
            exponent = exponent * 10 + (*p - '0');
            // Stops long before the int could overflow on an endless run of exponent digits. Such
            // a number is left to the general reader.
            if (exponent > 400) return false;
        }
        if (minus) exponent = -exponent;
    }
    if (p != e) return false;
    // The digits were gathered as if there were no point, so its places come off the exponent. For
    // 12.5e3 the mantissa is 125, fraction is 1 and the power is 2, giving 12500.
    const int power = exponent - fraction;
    if (power < -22 || power > 22) return false;
    double v = double(mantissa);
    // A negative power divides by the exact positive one, because 0.1 and its like have no exact
    // double and multiplying by them would round twice.
    v = power < 0 ? v / kPowers[-power] : v * kPowers[power];
    value = negative ? -v : v;
    return true;
}

// Folds only the ASCII letters, so the result doesn't depend on the locale.
bool SameNoCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Binary token codes.
enum : uint16_t {
    kBinName = 1,
    kBinString = 2,
    kBinInteger = 3,
    kBinGuid = 5,
    kBinIntList = 6,
    kBinFloatList = 7,
    kBinOBrace = 0x0A,
    kBinCBrace = 0x0B,
    kBinOParen = 0x0C,
    kBinCParen = 0x0D,
    kBinOBracket = 0x0E,
    kBinCBracket = 0x0F,
    kBinOAngle = 0x10,
    kBinCAngle = 0x11,
    kBinDot = 0x12,
    kBinComma = 0x13,
    kBinSemicolon = 0x14,
    kBinTemplate = 0x1F,
    kBinWord = 0x28,
    kBinDword = 0x29,
    kBinFloat = 0x2A,
    kBinDouble = 0x2B,
    kBinChar = 0x2C,
    kBinUchar = 0x2D,
    kBinSword = 0x2E,
    kBinSdword = 0x2F,
    // Named here, but LexBinary answers it with kBad, as it does any code it doesn't know.
    kBinVoid = 0x30,
    kBinLpstr = 0x31,
    kBinUnicode = 0x32,
    kBinCstring = 0x33,
    kBinArray = 0x34,
};

// The token stream over the body of a file, after the header. Besides the one peeked token it
// holds the state of an open binary list: while listLeft_ is above zero, the reader stands on raw
// list elements rather than on a token code, so only NextNumber may read. Peek, Next and
// SkipSeparators share this position, so what one consumes is gone for the others.
class Source {
public:
    Source(ByteReader reader, bool binary, bool doubles) : in_(reader), binary_(binary), doubles_(doubles) {}

    HRESULT Error() const { return error_; }
    // Keeps the first error, which lies nearest the cause, and ignores later ones. It returns
    // false in every case so that callers can fail and leave in one statement.
    bool Fail(HRESULT error) {
        if (error_ == DXFILE_OK) error_ = error;
        return false;
    }
    bool Ok() const { return error_ == DXFILE_OK; }
    bool InList() const { return listLeft_ > 0; }
    // Counts numbers and strings but not punctuation. The parser compares it before and after an
    // element to see that the element used up some input.
    std::size_t ValuesTaken() const { return valuesTaken_; }
    // An upper bound of the values still to come.
    std::size_t ValuesAvailable() const { return in_.Remaining() + listLeft_; }

    // Lexes at most once until Next takes the token, so repeated calls are cheap and give the same
    // kind. The reader has by then moved past the peeked token.
    Tok Peek() {
        if (!hasPeek_) {
            hasPeek_ = true;
            Lex(peeked_);
        }
        return peeked_.kind;
    }
    Token Next() {
        if (hasPeek_) {
            hasPeek_ = false;
            // peeked_ is left moved-from, which does no harm because Lex resets its token before
            // filling it.
            return std::move(peeked_);
        }
        Token t;
        Lex(t);
        return t;
    }
    // Must not peek inside a list: the next two bytes there belong to an element and would be
    // taken for a token code.
    void SkipSeparators() {
        while (!InList() && (Peek() == Tok::kComma || Peek() == Tok::kSemicolon)) Next();
    }

    // The next number of a data object, from a list or a token.
    bool NextNumber(double& value) {
        // The quick path reads straight from the reader, so it is open only when no token is
        // waiting; otherwise it would jump over the peeked one. If it declines, the loop below
        // lexes the same word and decides whether it is an error.
        if (!binary_ && !hasPeek_ && Ok() && NextTextNumber(value)) return true;
        for (;;) {
            // An open list is drained before any new token is read. A list of six floats can thus
            // fill two Vector members, and one member may also take its values from several lists.
            if (listLeft_ > 0) {
                --listLeft_;
                ++valuesTaken_;
                if (listIsFloat_) {
                    // The float width from the header applies to float lists only; integer list
                    // elements are 32 bits in either kind of file.
                    value = doubles_ ? in_.F64() : double(in_.F32());
                } else {
                    value = double(in_.U32());
                }
                return in_.Ok() || Fail(DXFILEERR_BADFILE);
            }
            Token t = Next();
            switch (t.kind) {
                // Separators before a number are dropped without counting them, so 1;;,2 reads the
                // same as 1;2.
                case Tok::kComma:
                case Tok::kSemicolon: continue;
                case Tok::kInteger:
                    ++valuesTaken_;
                    value = double(t.integer);
                    return true;
                case Tok::kIntList:
                case Tok::kFloatList:
                    // An empty list leaves listLeft_ at zero, and the loop simply goes on to the
                    // next token.
                    listLeft_ = t.listCount;
                    listIsFloat_ = t.kind == Tok::kFloatList;
                    continue;
                case Tok::kName: {
                    // Text numbers arrive as names because the lexer doesn't convert them. In a
                    // binary file a name is only a name and can't stand for a value.
                    if (binary_) return Fail(DXFILEERR_PARSEERROR);
                    const char* b = t.text.data();
                    const char* e = b + t.text.size();
                    // from_chars doesn't accept a leading plus sign, so it is stepped over first.
                    if (b != e && *b == '+') ++b;
                    if (!ExactDecimal(b, e, value)) {
                        auto r = std::from_chars(b, e, value);
                        // The whole word has to be used up, so 12abc is an error and not 12.
                        if (r.ec != std::errc() || r.ptr != e) return Fail(DXFILEERR_PARSEERROR);
                    }
                    ++valuesTaken_;
                    return true;
                }
                default: return Fail(DXFILEERR_PARSEERROR);
            }
        }
    }
    bool NextString(std::string& value) {
        // A string can't come out of a numeric list, so elements left over at this point mean the
        // file doesn't match its template.
        if (InList()) return Fail(DXFILEERR_PARSEERROR);
        SkipSeparators();
        Token t = Next();
        if (t.kind != Tok::kString) return Fail(DXFILEERR_PARSEERROR);
        ++valuesTaken_;
        value = std::move(t.text);
        return true;
    }

private:
    // A number of a text file read in place, as Lex and NextNumber read it, without making a
    // token: the separators and blanks before it are passed over. False, having passed over
    // only those, when the next word is not a number that reads whole.
    bool NextTextNumber(double& value) {
        const uint8_t* p = in_.Here();
        const std::size_t left = in_.Remaining();
        std::size_t i = 0;
        for (;;) {
            while (i < left && (p[i] <= ' ' || p[i] == ',' || p[i] == ';')) ++i;
            if (i < left && (p[i] == '#' || (p[i] == '/' && i + 1 < left && p[i + 1] == '/'))) {
                while (i < left && p[i] != '\n') ++i;
                continue;
            }
            break;
        }
        // The blanks are consumed even when no number follows. The reader then stands on the word
        // itself, where Lex picks it up.
        in_.Skip(i);
        if (i >= left) return false;
        if (ShortDecimal(p + i, p + left, value)) return true;
        const uint8_t c = p[i];
        std::size_t end = i + 1;
        while (end < left && !IsWordEnd(p[end])) ++end;
        // This is the same test that LexText uses to tell numbers from keywords and names. The two
        // have to agree, or a word would be read differently on the two paths.
        const bool numeric = (c >= '0' && c <= '9') || c == '-' || c == '+' ||
                             (c == '.' && end - i > 1 && p[i + 1] != '.');
        // The word is left unread, so Lex meets it again and the failure is reported from there.
        if (!numeric || end - i > kMaxXNameLength) return false;
        const char* b = reinterpret_cast<const char*>(p + i);
        const char* e = reinterpret_cast<const char*>(p + end);
        if (*b == '+') ++b;
        if (!ExactDecimal(b, e, value)) {
            auto r = std::from_chars(b, e, value);
            if (r.ec != std::errc() || r.ptr != e) return false;
        }
        in_.Skip(end - i);
        ++valuesTaken_;
        return true;
    }

    // The common number, read in the one pass over its characters: a sign, digits with at most
    // one point, at most 19 of them making a whole number up to 2^53 and at most 22 after the
    // point, no exponent, then the end of the word. That whole number is exact in a double, so
    // the one division by a power of ten gives the correctly rounded value, as ExactDecimal
    // and the general reader give. False, having passed over nothing, for anything else.
    bool ShortDecimal(const uint8_t* b, const uint8_t* e, double& value) {
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const uint8_t* q = b;
        const bool negative = *q == '-';
        // Either sign is stepped over here; a sign with no digit after it leaves count at zero and
        // is refused below.
        if (negative || *q == '+') ++q;
        uint64_t mantissa = 0;
        int count = 0, point = -1;
        for (; q != e; ++q) {
            // For characters below '0' the unsigned subtraction wraps to a huge value, so one
            // comparison covers both ends of the digit range.
            const unsigned digit = unsigned(*q) - '0';
            if (digit < 10) {
                // Nineteen digits always fit in 64 bits. A longer run may wrap, which is defined
                // for unsigned values, and is refused by its count afterwards.
                mantissa = mantissa * 10 + digit;
                ++count;
            } else if (*q == '.' && point < 0) {
                point = count;
            } else {
                break;
            }
        }
        // For -12.50 the count is 4 and the point was met after 2 digits, so fraction is 2 and
        // mantissa 1250; 1250 / 100 is 12.5, negated at the end.
        const int fraction = point < 0 ? 0 : count - point;
        // The last test refuses words that go on after the digits: 1e5 stops at the e and is left
        // to ExactDecimal. Running into the end of the input counts as the end of the word.
        if (count == 0 || count > 19 || mantissa > (uint64_t(1) << 53) || fraction > 22 ||
            std::size_t(q - b) > kMaxXNameLength || (q != e && !IsWordEnd(*q)))
            return false;
        const double v = double(mantissa) / kPowers[fraction];
        value = negative ? -v : v;
        in_.Skip(std::size_t(q - b));
        ++valuesTaken_;
        return true;
    }

    // Every token passes through here. Once an error is set it yields kBad without touching the
    // reader, so the parser's loops run into a kind they refuse and stop. A new kBad is turned
    // into the lasting error.
    void Lex(Token& t) {
        t = Token{};
        if (!Ok()) {
            t.kind = Tok::kBad;
            return;
        }
        if (binary_) LexBinary(t);
        else LexText(t);
        if (t.kind == Tok::kBad) Fail(error_ == DXFILE_OK ? DXFILEERR_PARSEERROR : error_);
    }

    // The characters that end a word: control characters, space and the punctuation.
    static bool IsWordEnd(uint8_t c) {
        // Built on the first call and shared from then on. The point, '#' and '/' are not in it,
        // so 1.5 and ... stay single words, and a comment is recognised only where a word could
        // begin.
        static const auto table = [] {
            std::array<bool, 256> ends{};
            for (int i = 0; i <= ' '; ++i) ends[std::size_t(i)] = true;
            for (const char* p = "{}[]()<>,;\""; *p; ++p) ends[uint8_t(*p)] = true;
            return ends;
        }();
        return table[c];
    }

    // Reads one token in place and moves the reader only at the end, by a distance counted from
    // where it started, so the blanks and comments before the token are consumed with it.
    void LexText(Token& t) {
        const uint8_t* p = in_.Here();
        std::size_t left = in_.Remaining();
        std::size_t i = 0;
        // Whitespace and comments.
        for (;;) {
            while (i < left && p[i] <= ' ') ++i;
            if (i < left && (p[i] == '#' || (p[i] == '/' && i + 1 < left && p[i + 1] == '/'))) {
                while (i < left && p[i] != '\n') ++i;
                continue;
            }
            break;
        }
        // Only blanks or comments were left. Lexing again gives kEnd again, so the end can be
        // peeked and read any number of times.
        if (i >= left) {
            in_.Skip(i);
            t.kind = Tok::kEnd;
            return;
        }
        const uint8_t c = p[i];
        std::size_t end = i + 1;
        switch (c) {
            case '{': t.kind = Tok::kOBrace; break;
            case '}': t.kind = Tok::kCBrace; break;
            case '[': t.kind = Tok::kOBracket; break;
            case ']': t.kind = Tok::kCBracket; break;
            case '(': t.kind = Tok::kOParen; break;
            case ')': t.kind = Tok::kCParen; break;
            case ',': t.kind = Tok::kComma; break;
            case ';': t.kind = Tok::kSemicolon; break;
            // The closing angle is consumed together with its opening one below, so one met alone
            // is an error.
            case '>': t.kind = Tok::kBad; break;
            case '<': {
                while (end < left && p[end] != '>' && end - i <= 64) ++end;
                // The search gives up after 64 characters, enough for the 36 of a GUID and some
                // blanks, so a stray '<' doesn't scan the rest of the file.
                if (end >= left || p[end] != '>') {
                    t.kind = Tok::kBad;
                    break;
                }
                std::string text(reinterpret_cast<const char*>(p + i + 1), end - i - 1);
                // Blanks inside the angles are allowed and removed, because ParseGuidText expects
                // exactly 36 characters.
                text.erase(std::remove_if(text.begin(), text.end(), [](char ch) { return ch <= ' '; }), text.end());
                t.kind = ParseGuidText(text, t.guid) ? Tok::kGuid : Tok::kBad;
                ++end;
                break;
            }
            case '"': {
                while (end < left && p[end] != '"') ++end;
                // The string runs to the next quote, line breaks included, and there are no
                // escapes. The limit applies to the characters between the quotes.
                if (end >= left || end - i - 1 > kMaxXNameLength) {
                    t.kind = Tok::kBad;
                    break;
                }
                t.kind = Tok::kString;
                t.text.assign(reinterpret_cast<const char*>(p + i + 1), end - i - 1);
                ++end;
                break;
            }
            default: {
                while (end < left && !IsWordEnd(p[end])) ++end;
                if (end - i > kMaxXNameLength) {
                    t.kind = Tok::kBad;
                    break;
                }
                t.text.assign(reinterpret_cast<const char*>(p + i), end - i);
                // Numbers, the most of a file's words, are no keyword.
                const bool numeric = (c >= '0' && c <= '9') || c == '-' || c == '+' ||
                                     (c == '.' && end - i > 1 && p[i + 1] != '.');
                // The number stays as text in a kName token; NextNumber or the dimension parsing
                // converts it when a value is wanted there.
                if (numeric) t.kind = Tok::kName;
                else if (SameNoCase(t.text, "template")) t.kind = Tok::kTemplate;
                else if (SameNoCase(t.text, "array")) t.kind = Tok::kArray;
                else if (t.text == "...") t.kind = Tok::kEllipsis;
                else if ((t.primitive = PrimitiveKeyword(t.text)) != Primitive::kNone) t.kind = Tok::kPrimitive;
                else t.kind = Tok::kName;
            }
        }
        in_.Skip(end);
    }

    // Reads a 16-bit code and the payload that belongs to it. Punctuation and type codes carry no
    // payload, and the end of the input is kEnd only if it falls between tokens; half a code is
    // kBad.
    void LexBinary(Token& t) {
        if (in_.AtEnd()) {
            t.kind = Tok::kEnd;
            return;
        }
        const uint16_t code = in_.U16();
        if (!in_.Ok()) {
            t.kind = Tok::kBad;
            return;
        }
        auto text = [&](Tok kind) {
            const uint32_t n = in_.U32();
            // The length comes from the file, so it is checked before any text is copied.
            if (!in_.CheckCount(n, kMaxXNameLength, 1)) {
                t.kind = Tok::kBad;
                return;
            }
            t.text = in_.Text(n);
            t.kind = in_.Ok() ? kind : Tok::kBad;
        };
        switch (code) {
            case kBinName: text(Tok::kName); break;
            case kBinString: text(Tok::kString); break;
            case kBinInteger:
                t.integer = in_.U32();
                t.kind = in_.Ok() ? Tok::kInteger : Tok::kBad;
                break;
            case kBinGuid:
                t.guid.Data1 = in_.U32();
                t.guid.Data2 = in_.U16();
                t.guid.Data3 = in_.U16();
                in_.Read(t.guid.Data4, 8);
                t.kind = in_.Ok() ? Tok::kGuid : Tok::kBad;
                break;
            case kBinIntList:
            case kBinFloatList: {
                const bool isFloat = code == kBinFloatList;
                t.listCount = in_.U32();
                const uint64_t size = isFloat && doubles_ ? 8 : 4;
                // Only the size of the list is checked here. Its elements stay in the reader for
                // NextNumber, which is what makes Next on a list token leave the reader on raw
                // data.
                if (!in_.CheckCount(t.listCount, UINT32_MAX, size)) {
                    t.kind = Tok::kBad;
                    break;
                }
                t.kind = isFloat ? Tok::kFloatList : Tok::kIntList;
                break;
            }
            case kBinOBrace: t.kind = Tok::kOBrace; break;
            case kBinCBrace: t.kind = Tok::kCBrace; break;
            case kBinOParen: t.kind = Tok::kOParen; break;
            case kBinCParen: t.kind = Tok::kCParen; break;
            case kBinOBracket: t.kind = Tok::kOBracket; break;
            case kBinCBracket: t.kind = Tok::kCBracket; break;
            case kBinOAngle: t.kind = Tok::kOAngle; break;
            case kBinCAngle: t.kind = Tok::kCAngle; break;
            case kBinDot: t.kind = Tok::kDot; break;
            case kBinComma: t.kind = Tok::kComma; break;
            case kBinSemicolon: t.kind = Tok::kSemicolon; break;
            case kBinTemplate: t.kind = Tok::kTemplate; break;
            case kBinArray: t.kind = Tok::kArray; break;
            case kBinWord: t.kind = Tok::kPrimitive, t.primitive = Primitive::kWord; break;
            case kBinDword: t.kind = Tok::kPrimitive, t.primitive = Primitive::kDword; break;
            case kBinFloat: t.kind = Tok::kPrimitive, t.primitive = Primitive::kFloat; break;
            case kBinDouble: t.kind = Tok::kPrimitive, t.primitive = Primitive::kDouble; break;
            case kBinChar: t.kind = Tok::kPrimitive, t.primitive = Primitive::kChar; break;
            case kBinUchar: t.kind = Tok::kPrimitive, t.primitive = Primitive::kUchar; break;
            case kBinSword: t.kind = Tok::kPrimitive, t.primitive = Primitive::kSword; break;
            case kBinSdword: t.kind = Tok::kPrimitive, t.primitive = Primitive::kSdword; break;
            case kBinLpstr:
            case kBinUnicode:
            case kBinCstring: t.kind = Tok::kPrimitive, t.primitive = Primitive::kString; break;
            case kBinVoid:
            default: t.kind = Tok::kBad;
        }
    }

    ByteReader in_;
    bool binary_;
    bool doubles_;
    HRESULT error_ = DXFILE_OK;
    bool hasPeek_ = false;
    Token peeked_;
    uint32_t listLeft_ = 0;
    bool listIsFloat_ = false;
    std::size_t valuesTaken_ = 0;
};

// doubles affects only the float lists of binary files; text numbers are read the same way at
// either width.
struct Header {
    bool binary = false;
    bool doubles = false;
};

// Checks the fields in file order, and the first wrong one decides the error. For "xof 0303txt
// 0032" they are the magic, major version 03, minor 03, the text format and 32-bit floats. Any two
// digits pass as the minor version, while compressed files are recognised but refused.
HRESULT ReadHeader(ByteReader& in, Header& header) {
    if (in.Size() == 0) return DXFILEERR_BADFILETYPE;
    char h[16];
    if (!in.Read(h, sizeof h)) return DXFILEERR_BADFILETYPE;
    if (std::memcmp(h, "xof ", 4) != 0) return DXFILEERR_BADFILETYPE;
    if (h[4] != '0' || h[5] != '3' || h[6] < '0' || h[6] > '9' || h[7] < '0' || h[7] > '9')
        return DXFILEERR_BADFILEVERSION;
    if (std::memcmp(h + 8, "txt ", 4) == 0) header.binary = false;
    else if (std::memcmp(h + 8, "bin ", 4) == 0) header.binary = true;
    else if (std::memcmp(h + 8, "tzip", 4) == 0 || std::memcmp(h + 8, "bzip", 4) == 0)
        return DXFILEERR_BADFILECOMPRESSIONTYPE;
    else return DXFILEERR_BADFILETYPE;
    if (std::memcmp(h + 12, "0032", 4) == 0) header.doubles = false;
    else if (std::memcmp(h + 12, "0064", 4) == 0) header.doubles = true;
    else return DXFILEERR_BADFILEFLOATSIZE;
    return DXFILE_OK;
}

// Recursive descent over the tokens of one Source. New templates go straight into the set it was
// given, so later declarations and objects in the same file can use them. With a null document
// only templates are accepted. The source, set and document are borrowed and must outlive the
// parser.
class Parser {
public:
    Parser(Source& source, TemplateSet& templates, Document* document)
        : in_(source), templates_(templates), document_(document) {}

    // Expects the word template as the next token, as ParseTopLevel has just peeked it. The
    // template is built aside and enters the set only after its closing brace, so a declaration
    // that fails leaves no half-made entry.
    bool ParseTemplate() {
        in_.Next();  // "template"
        Token name = in_.Next();
        if (name.kind != Tok::kName || in_.Next().kind != Tok::kOBrace) return in_.Fail(DXFILEERR_PARSEERROR);
        auto t = std::make_shared<Template>();
        t->name = name.text;
        Token id = in_.Next();
        if (id.kind != Tok::kGuid) return in_.Fail(DXFILEERR_PARSEERROR);
        t->id = id.guid;
        for (;;) {
            Token m = in_.Next();
            if (m.kind == Tok::kCBrace) break;
            if (m.kind == Tok::kOBracket) {
                if (!ParseRestriction(*t)) return false;
                continue;
            }
            if (t->members.size() >= kMaxXTemplateMembers) return in_.Fail(DXFILEERR_BADVALUE);
            Member member;
            if (m.kind == Tok::kArray) {
                member.isArray = true;
                m = in_.Next();
            }
            if (m.kind == Tok::kPrimitive) member.primitive = m.primitive;
            else if (m.kind == Tok::kName) member.templateName = m.text;
            else return in_.Fail(DXFILEERR_PARSEERROR);
            // A template may name itself as a member type although it is not in the set yet; the
            // depth limit in ParseMembers bounds such nesting when data is read.
            if (member.primitive == Primitive::kNone && member.templateName != t->name) {
                const auto found = Find(member.templateName);
                if (found == templates_.end()) return in_.Fail(DXFILEERR_NOTEMPLATE);
                // Stores the spelling under which the template is registered, since ParseMembers
                // later looks it up by exact name.
                member.templateName = found->first;
            }
            Token memberName = in_.Next();
            // The member name is optional. In text, a name such as BYTE comes back as kPrimitive
            // but still carries its spelling, so it is accepted too.
            if (memberName.kind == Tok::kName || memberName.kind == Tok::kPrimitive) {
                member.name = memberName.text;
                memberName = in_.Next();
            }
            while (member.isArray && memberName.kind == Tok::kOBracket) {
                if (member.dimensions.size() >= kMaxXArrayDimensions) return in_.Fail(DXFILEERR_BADARRAYSIZE);
                Token d = in_.Next();
                Dimension dim;
                if (d.kind == Tok::kInteger) dim.constant = d.integer;
                else if (d.kind == Tok::kName) {
                    // A text file gives the size as a word. If all of it is a number it is a
                    // constant, as in matrix[16]; otherwise it names a member, as in
                    // vertices[nVertices]. Whether that member exists is checked only when data is
                    // read.
                    uint32_t v = 0;
                    auto r = std::from_chars(d.text.data(), d.text.data() + d.text.size(), v);
                    if (r.ec == std::errc() && r.ptr == d.text.data() + d.text.size()) dim.constant = v;
                    else dim.member = d.text;
                } else return in_.Fail(DXFILEERR_PARSEERROR);
                if (in_.Next().kind != Tok::kCBracket) return in_.Fail(DXFILEERR_PARSEERROR);
                member.dimensions.push_back(dim);
                memberName = in_.Next();
            }
            if (member.isArray && member.dimensions.empty()) return in_.Fail(DXFILEERR_BADARRAYSIZE);
            if (memberName.kind != Tok::kSemicolon) return in_.Fail(DXFILEERR_PARSEERROR);
            t->members.push_back(std::move(member));
        }
        if (!in_.Ok()) return false;
        // A template of the same name is replaced. Objects already read keep the one they were
        // laid out with, because each holds a shared pointer to it.
        templates_[t->name] = std::move(t);
        return true;
    }

    // Templates and objects may alternate, but a type must be known before it is used, either from
    // the set passed in or from earlier in the file.
    bool ParseTopLevel() {
        for (;;) {
            in_.SkipSeparators();
            const Tok k = in_.Peek();
            if (!in_.Ok()) return false;
            if (k == Tok::kEnd) return true;
            if (k == Tok::kTemplate) {
                if (!ParseTemplate()) return false;
            } else if (k == Tok::kName && document_) {
                DataNode* node = ParseObject(0);
                if (!node) return false;
                document_->top.push_back(node);
            } else {
                return in_.Fail(DXFILEERR_PARSEERROR);
            }
        }
    }

private:
    // Reads up to the closing bracket. Text writes the open mark as one ellipsis token, while
    // binary writes three dots. Names are kept as restrictions; the GUIDs and commas around them
    // are accepted and dropped.
    bool ParseRestriction(Template& t) {
        int dots = 0;
        for (;;) {
            Token r = in_.Next();
            if (r.kind == Tok::kCBracket) break;
            if (r.kind == Tok::kEllipsis) t.open = true;
            else if (r.kind == Tok::kDot && ++dots == 3) t.open = true;
            else if (r.kind == Tok::kName) t.restrictions.push_back(r.text);
            else if (r.kind != Tok::kGuid && r.kind != Tok::kComma && r.kind != Tok::kDot)
                return in_.Fail(DXFILEERR_PARSEERROR);
        }
        return in_.Ok();
    }

    // Reads the type, an optional name and GUID, then the braces with the members first and the
    // children after them. It returns a node owned by the document, or null with the error set.
    // depth grows by one for each object inside another, which bounds the recursion for any input.
    DataNode* ParseObject(int depth) {
        if (depth >= kMaxXNesting) {
            in_.Fail(DXFILEERR_BADVALUE);
            return nullptr;
        }
        Token typeName = in_.Next();
        auto found = Find(typeName.text);
        if (typeName.kind != Tok::kName || found == templates_.end()) {
            in_.Fail(typeName.kind == Tok::kName ? DXFILEERR_NOTEMPLATE : DXFILEERR_PARSEERROR);
            return nullptr;
        }
        auto owned = std::make_unique<DataNode>();
        DataNode* node = owned.get();
        // The node is filed before its contents are read, so a parent precedes its children in
        // nodes. The pointer stays good as the vector grows, since only the owning pointers move.
        document_->nodes.push_back(std::move(owned));
        node->type = found->second;
        if (in_.Peek() == Tok::kName) node->name = in_.Next().text;
        if (in_.Peek() == Tok::kGuid) {
            node->id = in_.Next().guid;
            node->hasId = true;
        }
        if (in_.Next().kind != Tok::kOBrace) {
            in_.Fail(DXFILEERR_PARSEERROR);
            return nullptr;
        }
        if (!ParseMembers(*node->type, node->data, &node->members, depth)) return nullptr;
        for (;;) {
            // Elements left in a list mean that it held more values than the template takes. This
            // has to be checked before peeking, which would read them as token codes.
            if (in_.InList()) {
                in_.Fail(DXFILEERR_PARSEERROR);
                return nullptr;
            }
            in_.SkipSeparators();
            const Tok k = in_.Peek();
            if (k == Tok::kCBrace) {
                in_.Next();
                return node;
            }
            Child child;
            // A brace without a type name is a reference to another object, by name, by GUID or by
            // both. It is only recorded here and may point to an object further on;
            // Document::Resolve finds the target.
            if (k == Tok::kOBrace) {
                in_.Next();
                child.kind = Child::Kind::kReference;
                if (in_.Peek() == Tok::kName) child.name = in_.Next().text;
                if (in_.Peek() == Tok::kGuid) {
                    child.id = in_.Next().guid;
                    child.hasId = true;
                }
                if ((child.name.empty() && !child.hasId) || in_.Next().kind != Tok::kCBrace) {
                    in_.Fail(DXFILEERR_PARSEERROR);
                    return nullptr;
                }
            } else if (k == Tok::kName) {
                child.data = ParseObject(depth + 1);
                if (!child.data) return nullptr;
            } else {
                in_.Fail(DXFILEERR_PARSEERROR);
                return nullptr;
            }
            node->children.push_back(std::move(child));
        }
    }

    // Whole numbers of any size the file writes, clamped so every narrowing below is defined.
    static int64_t WholeNumber(double v) {
        // This is true only for NaN, the one value that differs from itself.
        if (!(v == v)) return 0;
        if (v >= 9.0e18) return INT64_C(9000000000000000000);
        if (v <= -9.0e18) return -INT64_C(9000000000000000000);
        // Narrowing from 64 bits wraps instead of failing: -1 in a DWORD member is stored as
        // 4294967295, and 70000 in a WORD member as 4464.
        return int64_t(v);
    }
    static float NarrowFloat(double v) {
        if (!(v == v)) return 0.0f;
        // Converting a double outside the range of float is undefined, so 1e300 becomes 3.4e38,
        // just inside that range.
        return float(std::clamp(v, -3.4e38, 3.4e38));
    }

    // Values are packed with no padding, so a later member may lie at any offset. Copying the
    // bytes avoids a store through a misaligned pointer.
    template <typename T>
    static void Append(std::vector<uint8_t>& out, T value) {
        const std::size_t at = out.size();
        out.resize(at + sizeof value);
        std::memcpy(out.data() + at, &value, sizeof value);
    }

    // Zero means there is no fixed numeric size, as for kString and kNone. ParseNumberArray relies
    // on it to turn down types it can't read.
    static std::size_t SizeOf(Primitive p) {
        switch (p) {
            case Primitive::kWord:
            case Primitive::kSword: return 2;
            case Primitive::kDword:
            case Primitive::kSdword:
            case Primitive::kFloat: return 4;
            case Primitive::kDouble: return 8;
            case Primitive::kChar:
            case Primitive::kUchar: return 1;
            default: return 0;
        }
    }

    // An array of numbers, or of a template of numbers and of number arrays sized by its own
    // earlier members (a Vector, a Coords2d, a MeshFace), read in one loop. False, having read
    // nothing, for any other array (which ParseValue reads element by element); false and
    // failed when the reading fails, with the failure the element by element reading gives.
    bool ParseNumberArray(const Member& m, const Template* sub, uint64_t count, std::vector<uint8_t>& out) {
        // One member of an element, worked out once so that the reading loop compares no names.
        struct Part {
            Primitive kind = Primitive::kNone;
            std::size_t size = 0;
            int sizedBy = -1;  // an array: the earlier member giving its length
            uint32_t constant = 0;
            bool array = false;
        };
        constexpr std::size_t kMaxParts = 8;
        Part parts[kMaxParts];
        std::size_t n = 0;
        bool single = false;  // some member is one number, so each element takes one at least
        if (m.primitive != Primitive::kNone) {
            parts[n++] = {m.primitive, SizeOf(m.primitive), -1, 0, false};
            single = true;
        } else {
            if (!sub || sub->members.empty() || sub->members.size() > kMaxParts) return false;
            for (const Member& e : sub->members) {
                Part part{e.primitive, SizeOf(e.primitive), -1, 0, e.isArray};
                // Strings and nested templates have size zero and send the whole array to the
                // slower path. So Vector elements are read here, but IndexedColor elements, which
                // hold a ColorRGBA, are not.
                if (part.size == 0) return false;
                if (e.isArray) {
                    if (e.dimensions.size() != 1) return false;
                    const Dimension& d = e.dimensions[0];
                    part.constant = d.constant;
                    if (!d.member.empty()) {
                        // Searches backwards so that the nearest earlier number of that name wins,
                        // the same choice that ParseMembers makes.
                        for (std::size_t k = n; k-- > 0;)
                            if (!parts[k].array && sub->members[k].name == d.member) {
                                part.sizedBy = int(k);
                                break;
                            }
                        if (part.sizedBy < 0) return false;
                    }
                } else {
                    single = true;
                }
                parts[n++] = part;
            }
        }
        // An element made only of arrays could use up no input at all. ParseMembers has a check
        // for that, so such arrays are left to it.
        if (!single || SizeOf(parts[0].kind) == 0) return false;
        std::size_t fixed = 0;
        bool varying = false;
        for (std::size_t k = 0; k < n; ++k) {
            varying = varying || (parts[k].array && parts[k].sizedBy >= 0);
            // The least number of bytes one element takes. A MeshFace counts 4, as its index array
            // has no constant length and adds 0; a Vector counts 12.
            fixed += parts[k].array ? parts[k].size * parts[k].constant : parts[k].size;
        }
        const std::size_t start = out.size();
        // An array that can't fit is declined without an error, so the element by element reading
        // meets the failure at the point where it occurs.
        if (fixed == 0 || count > (kMaxXDataBytes - std::min(start, kMaxXDataBytes)) / fixed) return false;
        // Fixed elements get their room at once; others grow as they are read.
        out.resize(start + (varying ? 0 : std::size_t(count) * fixed));
        double values[kMaxParts] = {};
        double number = 0;
        // Writes the current number in the member's type and returns the position after it. The
        // conversions match those in ParseValue, so both paths store the same bytes.
        auto put = [&](uint8_t* w, Primitive kind) {
            switch (kind) {
                case Primitive::kWord: return Put(w, uint16_t(WholeNumber(number)));
                case Primitive::kSword: return Put(w, int16_t(WholeNumber(number)));
                case Primitive::kDword: return Put(w, uint32_t(WholeNumber(number)));
                case Primitive::kSdword: return Put(w, int32_t(WholeNumber(number)));
                case Primitive::kFloat: return Put(w, NarrowFloat(number));
                case Primitive::kDouble: return Put(w, number);
                case Primitive::kChar: return Put(w, int8_t(WholeNumber(number)));
                default: return Put(w, uint8_t(WholeNumber(number)));
            }
        };
        auto read = [&]() {
            if (in_.NextNumber(number)) return true;
            in_.Fail(DXFILEERR_PARSEERROR);
            return false;
        };
        std::size_t at = start;
        // at is the write position. For the MeshFace 3;0,1,2; it moves 4 bytes for the count,
        // which goes into values[0], and then 12 for the three indices.
        for (uint64_t i = 0; i < count; ++i) {
            for (std::size_t k = 0; k < n; ++k) {
                const Part& part = parts[k];
                if (!part.array) {
                    if (varying) out.resize(at + part.size);
                    if (!read()) return false;
                    values[k] = number;
                    put(out.data() + at, part.kind);
                    at += part.size;
                    continue;
                }
                double v = part.sizedBy >= 0 ? values[part.sizedBy] : double(part.constant);
                // The first test is written as a negation so that NaN fails it too.
                if (!(v >= 0) || v > double(UINT32_MAX)) return in_.Fail(DXFILEERR_BADARRAYSIZE);
                const uint64_t length = uint64_t(v);
                // Each value takes at least one byte of input, so a length beyond what is left is
                // false. Checking before the resize keeps a huge count in a small file from
                // claiming memory.
                if (length > in_.ValuesAvailable()) return in_.Fail(DXFILEERR_BADARRAYSIZE);
                if (varying) {
                    if (length * part.size > kMaxXDataBytes - std::min(at, kMaxXDataBytes))
                        return in_.Fail(DXFILEERR_BADALLOC);
                    out.resize(at + std::size_t(length) * part.size);
                }
                // Taken after the resize, which may have moved the buffer.
                uint8_t* w = out.data() + at;
                for (uint64_t j = 0; j < length; ++j) {
                    if (!read()) return false;
                    w = put(w, part.kind);
                }
                at += std::size_t(length) * part.size;
            }
            if (at > kMaxXDataBytes) return in_.Fail(DXFILEERR_BADALLOC);
        }
        return true;
    }

    template <typename T>
    static uint8_t* Put(uint8_t* at, T value) {
        std::memcpy(at, &value, sizeof value);
        return at + sizeof value;
    }

    // sub: the member's template, looked up once for all its elements.
    bool ParseValue(const Member& m, const Template* sub, std::vector<uint8_t>& out, double& number, int depth) {
        if (m.primitive == Primitive::kNone) {
            if (!sub) return in_.Fail(DXFILEERR_NOTEMPLATE);
            // A nested template is laid out in place, right behind the bytes before it. It gets no
            // slots of its own, as its bytes belong to the slot of the outer member.
            return ParseMembers(*sub, out, nullptr, depth + 1);
        }
        if (m.primitive == Primitive::kString) {
            std::string s;
            if (!in_.NextString(s)) return false;
            // The data holds a bare pointer to the characters, so the string must neither move nor
            // change afterwards. A deque keeps its elements in place when more are added at the
            // end, and the document owns both.
            document_->strings.push_back(std::move(s));
            Append(out, document_->strings.back().c_str());
            return true;
        }
        if (!in_.NextNumber(number)) return false;
        switch (m.primitive) {
            case Primitive::kWord: Append(out, uint16_t(WholeNumber(number))); break;
            case Primitive::kSword: Append(out, int16_t(WholeNumber(number))); break;
            case Primitive::kDword: Append(out, uint32_t(WholeNumber(number))); break;
            case Primitive::kSdword: Append(out, int32_t(WholeNumber(number))); break;
            case Primitive::kFloat: Append(out, NarrowFloat(number)); break;
            case Primitive::kDouble: Append(out, number); break;
            case Primitive::kChar: Append(out, int8_t(WholeNumber(number))); break;
            case Primitive::kUchar: Append(out, uint8_t(WholeNumber(number))); break;
            default: return in_.Fail(DXFILEERR_BADTYPE);
        }
        return true;
    }

    // Lays out one template's members in order. slots is given for the object itself and is null
    // for templates nested in it, so offsets are recorded only for top-level members.
    bool ParseMembers(const Template& t, std::vector<uint8_t>& out, std::vector<MemberSlot>* slots, int depth) {
        if (depth >= kMaxXNesting) return in_.Fail(DXFILEERR_BADVALUE);
        // The values of the members read so far, which later array sizes may name; one list
        // per depth, kept from object to object.
        if (scopes_.size() <= std::size_t(depth)) scopes_.resize(std::size_t(depth) + 1);
        std::vector<std::pair<const std::string*, double>>& scope = scopes_[std::size_t(depth)];
        scope.clear();
        for (const Member& m : t.members) {
            const std::size_t start = out.size();
            uint64_t count = 1;
            if (m.isArray) {
                for (const Dimension& d : m.dimensions) {
                    double v = d.constant;
                    if (!d.member.empty()) {
                        // Only members of this same template are searched, the latest first. A
                        // size can't refer to a member that comes later or that belongs to the
                        // enclosing template.
                        auto it = std::find_if(scope.rbegin(), scope.rend(),
                                               [&](const auto& e) { return *e.first == d.member; });
                        if (it == scope.rend()) return in_.Fail(DXFILEERR_BADARRAYSIZE);
                        v = it->second;
                    }
                    if (!(v >= 0) || v > double(UINT32_MAX)) return in_.Fail(DXFILEERR_BADARRAYSIZE);
                    uint64_t product = 0;
                    // Dimensions multiply into one flat count, so [3][4] reads 12 elements in file
                    // order. The product may not pass 32 bits.
                    if (!CheckedProduct(count, uint64_t(v), UINT32_MAX, product))
                        return in_.Fail(DXFILEERR_BADARRAYSIZE);
                    count = product;
                }
                // Refuses a count that the rest of the input can't supply before anything is
                // allocated for it. An array of zero elements passes and gets a slot of size zero.
                if (count > in_.ValuesAvailable()) return in_.Fail(DXFILEERR_BADARRAYSIZE);
            }
            const Template* sub = nullptr;
            // An empty array skips the lookup, because no element will need the template.
            if (m.primitive == Primitive::kNone && count > 0) {
                const auto found = templates_.find(m.templateName);
                if (found != templates_.end()) sub = found->second.get();
            }
            double number = 0;
            if (m.isArray && count > 0 && ParseNumberArray(m, sub, count, out)) {
                if (slots) slots->push_back({m.name, start, out.size() - start});
                continue;
            }
            // The bulk reader also returns false when it merely declines the array; only a set
            // error means that reading failed. Without an error nothing was consumed, and the loop
            // below starts from the first element.
            if (!in_.Ok()) return false;
            for (uint64_t i = 0; i < count; ++i) {
                const std::size_t before = in_.ValuesTaken();
                if (!ParseValue(m, sub, out, number, depth)) return false;
                // Every element takes at least one value, so a count is bounded by the input.
                if (in_.ValuesTaken() == before) return in_.Fail(DXFILEERR_BADARRAYSIZE);
                if (out.size() > kMaxXDataBytes) return in_.Fail(DXFILEERR_BADALLOC);
            }
            // Only single numbers can size an array, so strings, arrays and nested templates are
            // not remembered. The name is kept by pointer into the template, which outlives this
            // use.
            if (!m.isArray && m.primitive != Primitive::kNone && m.primitive != Primitive::kString)
                scope.emplace_back(&m.name, number);
            if (slots) slots->push_back({m.name, start, out.size() - start});
        }
        return true;
    }

    // The template of the name, or of the name in another case when none has it exactly
    // (writers spell TextureFilename as TextureFileName).
    TemplateSet::const_iterator Find(const std::string& name) const {
        // The exact name is tried first, so two templates that differ only in case stay distinct.
        // The second pass walks the whole set and takes the first match in map order.
        auto found = templates_.find(name);
        if (found != templates_.end()) return found;
        for (auto t = templates_.begin(); t != templates_.end(); ++t)
            if (t->first.size() == name.size() && strncasecmp(t->first.data(), name.data(), name.size()) == 0) return t;
        return templates_.end();
    }

    Source& in_;
    TemplateSet& templates_;
    Document* document_;
    std::deque<std::vector<std::pair<const std::string*, double>>> scopes_;  // references stay put
};

}  // namespace

DataNode* Document::FindByName(const std::string& name) const {
    // byName is filled only at the end of ParseDocument, so nothing is found before then.
    const auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

DataNode* Document::FindById(const GUID& id) const {
    // A linear search in file order, so the first object with the id wins when several share it.
    // Objects without an id are passed over instead of being compared by their zeroed field.
    for (const auto& n : nodes)
        if (n->hasId && IsEqualGUID(n->id, id)) return n.get();
    return nullptr;
}

DataNode* Document::Resolve(const Child& reference) const {
    // A reference with a name is decided by the name alone: if no object has it the result is
    // null, even when the reference also carries an id.
    if (!reference.name.empty()) return FindByName(reference.name);
    return reference.hasId ? FindById(reference.id) : nullptr;
}

namespace {

// The templates a text makes from a set, kept: every file reader registers the same standard
// texts, and parsing them again for each file costs more than a small file's own reading.
struct TemplateParse {
    // A kept entry owns a copy of the text, so the caller's buffer may go away. Holding both sets
    // also keeps their templates alive, so a pointer compared later can't belong to a new template
    // at a reused address.
    std::vector<uint8_t> text;
    TemplateSet before, after;
};

// Compares templates by pointer, not by content. Both maps are sorted by name, so walking them
// side by side pairs the entries.
bool SameSet(const TemplateSet& a, const TemplateSet& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || i->second != j->second) return false;
    return true;
}

}  // namespace

HRESULT ParseTemplates(const uint8_t* data, std::size_t size, TemplateSet& templates) {
    // Each thread has its own list, so no lock is needed.
    thread_local std::deque<TemplateParse> kept;
    constexpr std::size_t kKept = 4;
    for (const TemplateParse& k : kept)
        if (k.text.size() == size && (size == 0 || std::memcmp(k.text.data(), data, size) == 0) &&
            SameSet(k.before, templates)) {
            // Handing out the same template pointers is what lets a chain of registrations match:
            // a second text registered on this result finds the set that it was kept with.
            templates = k.after;
            return DXFILE_OK;
        }
    // Copied first because a successful parse changes templates, and the entry needs the set as it
    // was. The copy shares the templates and duplicates only the names and pointers.
    const TemplateSet before = templates;
    const HRESULT hr = ParseTemplatesAnew(data, size, templates);
    if (hr == DXFILE_OK && size <= kMaxKeptTemplateText) {
        // The oldest entry goes first; a hit doesn't renew an entry. Failed parses are not kept
        // and are tried again each time.
        if (kept.size() >= kKept) kept.pop_front();
        kept.push_back({std::vector<uint8_t>(data, data + size), before, templates});
    }
    return hr;
}

HRESULT ParseTemplatesAnew(const uint8_t* data, std::size_t size, TemplateSet& templates) {
    ByteReader in(data, size);
    Header header;
    if (HRESULT hr = ReadHeader(in, header); hr != DXFILE_OK) return hr;
    Source source(in.Slice(in.Remaining()), header.binary, header.doubles);
    // The parser works on a copy, so a text that fails halfway leaves the caller's set exactly as
    // it was.
    TemplateSet updated = templates;
    Parser parser(source, updated, nullptr);
    if (!parser.ParseTopLevel()) return source.Error() != DXFILE_OK ? source.Error() : DXFILEERR_PARSEERROR;
    templates = std::move(updated);
    return DXFILE_OK;
}

HRESULT ParseDocument(const TemplateSet& registered, const uint8_t* data, std::size_t size, Document& out) {
    ByteReader in(data, size);
    Header header;
    if (HRESULT hr = ReadHeader(in, header); hr != DXFILE_OK) return hr;
    Source source(in.Slice(in.Remaining()), header.binary, header.doubles);
    // Templates declared in the file are added to this copy and not to the registered set. Objects
    // are appended to out, so the caller should pass an empty Document.
    out.templates = registered;
    Parser parser(source, out.templates, &out);
    if (!parser.ParseTopLevel()) {
        const HRESULT hr = source.Error() != DXFILE_OK ? source.Error() : DXFILEERR_PARSEERROR;
        // Objects read before the error are dropped with their strings and templates, so a failed
        // call leaves an empty document.
        out = Document{};
        return hr;
    }
    // emplace doesn't replace an existing key, so with duplicate names the first object in file
    // order stays. The keys are views of the names inside the nodes, so a node's name must not
    // change after this.
    for (const auto& n : out.nodes) out.byName.emplace(n->name, n.get());
    return DXFILE_OK;
}

}  // namespace vantor::platform::xfile
