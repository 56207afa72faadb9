// Test hooks of the FTP transport: its time-outs, so tests of slow and silent servers run
// in milliseconds.
#pragma once

#include <cstdint>

namespace vantor::testing {

struct FtpTimeouts {
    uint32_t connectMs = 10000;  // opening the control or a data connection
    uint32_t replyMs = 15000;    // waiting for a reply on the control connection
    uint32_t transferMs = 30000; // silence allowed inside a whole-file transfer
    uint32_t readWaitMs = 250;   // InternetReadFile's wait for the next bytes
};

void SetFtpTimeouts(const FtpTimeouts& timeouts);
FtpTimeouts GetFtpTimeouts();

}  // namespace vantor::testing
