// The parts of the FTP protocol that read what a server sends: replies on the control
// connection (single and multi-line), the passive-mode answers, and folder listings in the
// Unix and DOS styles of LIST and in the machine form of MLSD. Everything here reads through
// the bounded byte reader and refuses what passes its limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantor::platform::ftp {

// Limits on what a server may send.
inline constexpr std::size_t kMaxReplyLine = 4096;  // bytes in one reply line
inline constexpr std::size_t kMaxReplyLines = 512;  // lines in one multi-line reply
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;
inline constexpr std::size_t kMaxListingBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxNameLength = 255;  // longer remote names are skipped
inline constexpr std::size_t kMaxArgument = 1024;   // bytes of a command's argument

struct Reply {
    int code = 0;      // 100..599
    std::string text;  // every line, joined by "\r\n", without the last line end
};

// Collects control-connection bytes and cuts them into replies.
class ReplyReader {
public:
    // Adds received bytes; false when the server passed a limit or broke the reply form
    // (the reader then stays failed).
    bool Feed(const char* data, std::size_t size);
    // Takes the next complete reply, when there is one.
    bool Take(Reply& reply);
    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }

private:
    bool Fail(const char* why);
    bool ParseLines();

    std::string pending_;  // bytes not yet cut into lines
    std::string current_;  // lines of a reply in progress
    int currentCode_ = 0;
    std::size_t currentLines_ = 0;
    bool inMultiLine_ = false;
    bool haveReply_ = false;
    Reply ready_;
    bool failed_ = false;
    std::string error_;
};

// The port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply (the address is not
// used: data connections go to the control connection's peer). 0 when malformed.
uint16_t ParsePassivePort(std::string_view replyText);
// The port of a "229 Entering Extended Passive Mode (|||port|)" reply; 0 when malformed.
uint16_t ParseExtendedPassivePort(std::string_view replyText);

struct ListEntry {
    std::string name;
    bool directory = false;
    uint64_t size = 0;
};

// One line of a LIST answer, Unix or DOS style. False for lines that name no entry ("total
// 12", ".", "..", blank or unreadable lines).
bool ParseListLine(std::string_view line, ListEntry& entry);
// One line of an MLSD answer ("type=file;size=12; name"). False for the folder itself and
// its parent and for unreadable lines.
bool ParseMlsdLine(std::string_view line, ListEntry& entry);

// Calls visit for each entry of a whole listing answer (lines end in "\n" or "\r\n").
template <typename Visitor>
void ForEachListing(std::string_view listing, bool machineForm, Visitor&& visit) {
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string_view::npos) end = listing.size();
        std::string_view line = listing.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ListEntry entry;
        if (machineForm ? ParseMlsdLine(line, entry) : ParseListLine(line, entry)) visit(entry);
        start = end + 1;
    }
}

// True when a FEAT reply offers MLSD (a feature line "MLSD" or "MLST ...").
bool FeaturesOfferMlsd(std::string_view featReply);

// A command argument is sent as one line: no CR, LF or NUL may be in it.
bool SafeArgument(std::string_view argument);

}  // namespace vantor::platform::ftp
