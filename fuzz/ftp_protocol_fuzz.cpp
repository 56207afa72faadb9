// Server bytes as the FTP client reads them: control replies cut at every byte split the
// input suggests, passive answers, and listings in both the LIST and MLSD forms.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wininet/ftp_protocol.h"

using namespace vantor::platform::ftp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ReplyReader reader;
    const std::size_t piece = size ? (data[0] % 13) + 1 : 1;
    for (std::size_t i = 0; i < size; i += piece) {
        reader.Feed(bytes.data() + i, size - i < piece ? size - i : piece);
        Reply reply;
        while (reader.Take(reply)) {
            ParsePassivePort(reply.text);
            ParseExtendedPassivePort(reply.text);
            FeaturesOfferMlsd(reply.text);
        }
    }
    std::size_t entries = 0;
    ForEachListing(bytes, false, [&](const ListEntry&) { ++entries; });
    ForEachListing(bytes, true, [&](const ListEntry&) { ++entries; });
    SafeArgument(bytes);
    return 0;
}
