// Test hooks of the FTP transport: its time-outs, so tests of slow, trickling and silent
// servers run in moments.
#pragma once

#include <cstdint>

namespace vantor::testing {

struct FtpTimeouts {
    uint32_t connectMs = 10000;        // opening the control or a data connection
    uint32_t replyMs = 15000;          // a whole reply on the control connection, however it trickles
    uint32_t transferMs = 30000;       // a transfer's window of waiting: in each, at least minTransferBytes arrive
    uint32_t readWaitMs = 250;         // InternetReadFile's wait for the next bytes
    uint32_t minTransferBytes = 4096;  // (or the end of the file)
};

void SetFtpTimeouts(const FtpTimeouts& timeouts);
FtpTimeouts GetFtpTimeouts();

}  // namespace vantor::testing
