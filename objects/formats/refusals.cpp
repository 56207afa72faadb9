// The last conversion's reason for refusing its file.
#include "objects/formats/refusals.h"

namespace vantor::objects::formats {

namespace {
std::string& Reason() {
    static std::string reason;
    return reason;
}
}  // namespace

void ClearRefusal() { Reason().clear(); }

void Refuse(const std::string& why) {
    if (Reason().empty()) Reason() = why;
}

const std::string& LastRefusal() { return Reason(); }

}  // namespace vantor::objects::formats
