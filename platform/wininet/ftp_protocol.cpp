/*
 * Turns the text an FTP server sends into replies, port numbers and folder entries. Received bytes
 * enter ReplyReader through Feed, which cuts them into lines and builds one reply at a time; Take
 * hands that reply out and parses on from the bytes left over, so replies that arrive together
 * come out in order. A passed limit or malformed line puts the reader in a failed state that
 * nothing resets. The remaining functions keep no state: they get one line or reply and answer
 * false or 0 when it does not fit, in which case a listing entry may be partly filled.
 */
#include "platform/wininet/ftp_protocol.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/base/byte_reader.h"

namespace vantor::platform::ftp {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first digit must be 1 to 5, which keeps codes within the 100..599 that Reply states.
bool ThreeDigits(std::string_view line) {
    return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) && line[0] >= '1' &&
           line[0] <= '5';
}

// Needs a line that passed ThreeDigits: it indexes three characters without checking the length.
int CodeOf(std::string_view line) { return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'); }

// Splits on runs of blanks, at most maxFields fields; the last field keeps the rest of the line.
std::vector<std::string_view> Fields(std::string_view line, std::size_t maxFields) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size() && out.size() < maxFields) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        // With maxFields 4, "a b c d e" gives "a", "b", "c" and "d e"; this keeps file names with
        // blanks whole.
        if (out.size() + 1 == maxFields) {
            out.push_back(line.substr(i));
            break;
        }
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool ParseSize(std::string_view text, uint64_t& size) {
    // UINT64_MAX has 20 digits, so longer text is refused, even when it is only leading zeros that
    // make it longer.
    if (text.empty() || text.size() > 20) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, because an unsigned overflow would wrap silently: value * 10
        // + digit fits only while value is at most (UINT64_MAX - digit) / 10.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    size = value;
    return true;
}

// The last step of both listing parsers. The name must be a single path component, so a slash or a
// dot entry refuses the line.
bool AcceptName(std::string_view name, ListEntry& entry) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameLength) return false;
    if (name.find('\0') != std::string_view::npos || name.find('/') != std::string_view::npos) return false;
    entry.name.assign(name);
    return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, which a signed char gives for bytes above 127;
        // hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Up to n numbers separated by commas, starting at the first digit after an opening bracket
// (or the first digit of the text when there is none).
bool CommaNumbers(std::string_view text, int* numbers, int n) {
    std::size_t at = text.find('(');
    if (at == std::string_view::npos) {
        // Without a bracket the search starts behind the three digits of the reply code, which
        // would otherwise be read as the first number.
        at = 3;
        while (at < text.size() && !IsDigit(text[at])) ++at;
    } else {
        ++at;
    }
    if (at >= text.size()) return false;
    ByteReader in(text.substr(at));
    for (int k = 0; k < n; ++k) {
        int value = 0;
        int digits = 0;
        while (in.Remaining() > 0) {
            char c = static_cast<char>(in.Here()[0]);
            if (!IsDigit(c)) break;
            in.Skip(1);
            value = value * 10 + (c - '0');
            // Three digits at most keep value below 1000, so it cannot overflow before the test
            // against 255.
            if (++digits > 3) return false;
        }
        if (digits == 0 || value > 255) return false;
        numbers[k] = value;
        if (k + 1 < n) {
            if (in.Remaining() == 0 || in.Here()[0] != ',') return false;
            in.Skip(1);
        }
    }
    return true;
}

}  // namespace

bool ReplyReader::Fail(const char* why) {
    failed_ = true;
    error_ = why;
    return false;
}

bool ReplyReader::Feed(const char* data, std::size_t size) {
    if (failed_) return false;
    // pending_ also grows while a finished reply waits for Take, since parsing pauses then; this
    // bounds it.
    if (pending_.size() + size > kMaxReplyBytes + kMaxReplyLine) return Fail("reply too long");
    pending_.append(data, size);
    return ParseLines();
}

bool ReplyReader::ParseLines() {
    while (!haveReply_) {
        std::size_t end = pending_.find('\n');
        if (end == std::string::npos) {
            // An unfinished line normally just waits for more bytes, but one already over the
            // limit cannot become valid.
            if (pending_.size() > kMaxReplyLine) return Fail("reply line too long");
            return true;
        }
        if (end > kMaxReplyLine) return Fail("reply line too long");
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        // Lines may end in "\r\n" or in "\n" alone.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\0') != std::string::npos) return Fail("NUL in reply");

        if (!inMultiLine_) {
            // The character after the code decides: a blank or the line's end makes a whole reply,
            // a hyphen opens a multi-line one.
            if (!ThreeDigits(line) || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
                return Fail("malformed reply");
            currentCode_ = CodeOf(line);
            current_ = line;
            currentLines_ = 1;
            if (line.size() > 3 && line[3] == '-') {
                inMultiLine_ = true;
                continue;
            }
        } else {
            if (++currentLines_ > kMaxReplyLines) return Fail("reply has too many lines");
            // The 2 stands for the "\r\n" put between lines.
            if (current_.size() + line.size() + 2 > kMaxReplyBytes) return Fail("reply too long");
            current_ += "\r\n";
            current_ += line;
            // The last line repeats the code followed by a space (or ends at the code).
            if (!(ThreeDigits(line) && CodeOf(line) == currentCode_ && (line.size() == 3 || line[3] == ' '))) continue;
            inMultiLine_ = false;
        }
        ready_.code = currentCode_;
        ready_.text = std::move(current_);
        current_.clear();
        haveReply_ = true;
    }
    return true;
}

bool ReplyReader::Take(Reply& reply) {
    if (failed_ || !haveReply_) return false;
    reply = std::move(ready_);
    ready_ = Reply{};
    haveReply_ = false;
    // The next reply may already lie whole in pending_, with no further Feed to bring it out. If
    // parsing fails here, the reply just taken stays valid and the failure shows on the next call.
    ParseLines();
    return true;
}

uint16_t ParsePassivePort(std::string_view replyText) {
    int numbers[6];
    if (!CommaNumbers(replyText, numbers, 6)) return 0;
    // With 19 and 137 as the last two numbers the port is 19 * 256 + 137 = 5001. Two zeros give 0,
    // which callers take as malformed.
    return static_cast<uint16_t>(numbers[4] * 256 + numbers[5]);
}

uint16_t ParseExtendedPassivePort(std::string_view replyText) {
    std::size_t open = replyText.find('(');
    if (open == std::string_view::npos || open + 4 > replyText.size()) return 0;
    // For "(|||5001|)" the body is "|||5001|)": the closing delimiter is at index 7 and the port
    // is the 4 characters from index 3. The delimiter may be another character, as long as the
    // first three agree.
    std::string_view body = replyText.substr(open + 1);
    char delimiter = body[0];
    if (body.size() < 5 || body[1] != delimiter || body[2] != delimiter) return 0;
    std::size_t close = body.find(delimiter, 3);
    if (close == std::string_view::npos) return 0;
    uint64_t port = 0;
    if (!ParseSize(body.substr(3, close - 3), port) || port == 0 || port > 65535) return 0;
    return static_cast<uint16_t>(port);
}

bool ParseListLine(std::string_view line, ListEntry& entry) {
    entry = ListEntry{};
    if (line.empty()) return false;
    // DOS style: "MM-DD-YY  HH:MMxx  <DIR>|size  name".
    if (IsDigit(line[0])) {
        auto f = Fields(line, 4);
        if (f.size() < 4 || f[0].find('-') == std::string_view::npos) return false;
        if (f[2] == "<DIR>") {
            entry.directory = true;
        } else if (!ParseSize(f[2], entry.size)) {
            return false;
        }
        return AcceptName(f[3], entry);
    }
    // Unix style: "perms links owner group size month day time|year name".
    char kind = line[0];
    if (std::strchr("-dlbcps", kind) == nullptr) return false;
    uint64_t size = 0;
    std::size_t sizeField = 4;
    auto f = Fields(line, 9);
    if (f.empty() || f[0].size() < 10) return false;
    // Counting fields is not enough, as a blank in the name can make up for a missing group. In
    // "-rw-r--r-- 1 owner 120 Jan 5 10:30 a b.txt" field 4 is "Jan", so the second split is used
    // and gives size 120 and name "a b.txt".
    if (f.size() < 9 || !ParseSize(f[4], size)) {
        // Some servers leave out the group: then the size is the fourth field.
        f = Fields(line, 8);
        if (f.size() < 8 || !ParseSize(f[3], size)) return false;
        sizeField = 3;
    }
    // Month, day and time or year follow the size, so the name is at index 8 with a group and at 7
    // without.
    std::string_view name = f[sizeField + 4];
    if (kind == 'l') {
        // Cut only for links; in an ordinary file the arrow may be part of the name.
        std::size_t arrow = name.find(" -> ");
        if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    entry.directory = kind == 'd';
    entry.size = entry.directory ? 0 : size;
    return AcceptName(name, entry);
}

bool ParseMlsdLine(std::string_view line, ListEntry& entry) {
    entry = ListEntry{};
    // The first blank ends the facts; later blanks belong to the name.
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    std::string_view facts = line.substr(0, space);
    std::string_view name = line.substr(space + 1);
    bool typed = false;
    std::size_t start = 0;
    while (start < facts.size()) {
        std::size_t end = facts.find(';', start);
        if (end == std::string_view::npos) end = facts.size();
        std::string_view fact = facts.substr(start, end - start);
        std::size_t eq = fact.find('=');
        if (eq != std::string_view::npos) {
            std::string_view key = fact.substr(0, eq);
            std::string_view value = fact.substr(eq + 1);
            if (EqualsIgnoringCase(key, "type")) {
                if (EqualsIgnoringCase(value, "cdir") || EqualsIgnoringCase(value, "pdir")) return false;
                // A type other than "dir", "cdir" or "pdir" counts as a file.
                entry.directory = EqualsIgnoringCase(value, "dir");
                typed = true;
            } else if (EqualsIgnoringCase(key, "size")) {
                if (!ParseSize(value, entry.size)) return false;
            }
        }
        start = end + 1;
    }
    if (!typed) return false;
    // Done after the loop because facts may come in any order, so a size can follow the type.
    if (entry.directory) entry.size = 0;
    return AcceptName(name, entry);
}

bool FeaturesOfferMlsd(std::string_view featReply) {
    std::size_t start = 0;
    while (start < featReply.size()) {
        std::size_t end = featReply.find('\n', start);
        if (end == std::string_view::npos) end = featReply.size();
        std::string_view line = featReply.substr(start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // Four characters are enough to compare: this takes "MLST" with its fact list and ignores
        // a "\r" left at the line's end.
        if (line.size() >= 4 &&
            (EqualsIgnoringCase(line.substr(0, 4), "MLSD") || EqualsIgnoringCase(line.substr(0, 4), "MLST")))
            return true;
        start = end + 1;
    }
    return false;
}

bool SafeArgument(std::string_view argument) {
    if (argument.size() > kMaxArgument) return false;
    // A line break would end the command early, and the server would read the rest as another
    // command.
    for (char c : argument) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

}  // namespace vantor::platform::ftp
