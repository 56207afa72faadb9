// Messages: sending typed values, texts, memory blocks and media to one player or all, and
// the current message with its readers. Media travel as memory-block layouts through the
// scratch block 257.
#include <cstring>
#include <vector>

#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "services/multiplayer/multiplayer_commands.h"
#include "services/multiplayer/multiplayer_errors.h"
#include "services/multiplayer/multiplayer_library.h"
#include "services/multiplayer/net_message.h"
#include "services/multiplayer/net_session.h"

namespace vantor::multiplayer {
namespace {

// Holds the one message the program is reading. GetNetMessage fills it and the readers only look
// here, so a message stays current until the next GetNetMessage call. Integers and floats live in
// value and can be read repeatedly, while texts, memory blocks and media live in data, whose copy
// a reader may consume.
struct CurrentMessage {
    bool present = false;
    int type = 0;
    DPID from = 0;
    DPID to = 0;
    uint8_t value[4] = {};
    std::vector<uint8_t> data;
    bool kept = false;  // the copy is still there for a reader that consumes it
    // Set only for memory blocks and media; a text leaves it at 0 and relies on its terminating
    // zero instead.
    std::size_t size = 0;
};

CurrentMessage current;
// Static buffer with one extra place for the terminator, so a text of exactly kMaxTextChars
// characters still fits.
char resultText[kMaxTextChars + 1];

// The game state is 1 after hosting and 2 after joining, so anything above 0 counts, but only
// while the session object exists.
bool InGame() { return State().session && State().gameState > 0; }

// Common path of the send commands. Player 0 addresses all players, and any other number must be
// mapped to a DirectPlay id. Failures here become soft codes, so a program that sends outside a
// game keeps running.
void SendMessage(int type, int player, const void* payload, std::size_t size, bool guaranteed) {
    MultiplayerState& s = State();
    if (!InGame()) {
        Soft(kSoftNoGame);
        return;
    }
    DPID to = DPID_ALLPLAYERS;
    if (player != 0) {
        // The range test has to come first, because player is then used as an index into
        // playerNumbers. A slot holding 0 is a free number and has no receiver.
        if (player < 1 || player > kMaxPlayerNumber || !s.playerNumbers[player]) {
            Soft(kSoftPlayerNotMapped);
            return;
        }
        to = s.playerNumbers[player];
    }
    std::vector<uint8_t> message;
    // Building the message allocates memory for the payload; running out is answered like a failed
    // send rather than by an exception leaving the command.
    try {
        message = BuildNetMessage(type, payload, size);
    } catch (const std::bad_alloc&) {
        Soft(kSoftSendFailed);
        return;
    }
    if (FAILED(s.session->Send(to, message, guaranteed))) Soft(kSoftSendFailed);
}

// The bytes of a memory block that exists (services present), else false.
bool BlockBytes(int block, const uint8_t*& data, std::size_t& size) {
    // Every service pointer used below is tested first, so a program without memory-block support
    // gets false instead of a call through null.
    const MultiplayerServices& m = Services();
    if (!m.memoryBlockExists || !m.memoryBlockPointer || !m.memoryBlockSize || !m.memoryBlockExists(block))
        return false;
    data = reinterpret_cast<const uint8_t*>(static_cast<intptr_t>(m.memoryBlockPointer(block)));
    const int n = m.memoryBlockSize(block);
    // A negative size is treated as 0. An empty block counts as success even with a null pointer,
    // so callers must not read data when size is 0.
    size = n > 0 ? static_cast<std::size_t>(n) : 0;
    return data != nullptr || size == 0;
}

// Converts an item into the scratch block and sends the block's bytes.
void SendMedia(int type, int player, void (*convert)(int, int), int item, bool guaranteed) {
    // Without a converter nothing is sent and nothing is reported. The item's number and existence
    // have been checked by the calling command.
    if (!convert) return;
    const MultiplayerServices& m = Services();
    // An old scratch block must go first: if the conversion then makes no block, BlockBytes fails
    // and nothing is sent, instead of the previous item's bytes going out under this type.
    if (m.memoryBlockExists && m.memoryBlockExists(kScratchBlock) && m.deleteMemoryBlock)
        m.deleteMemoryBlock(kScratchBlock);
    convert(kScratchBlock, item);
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    if (!BlockBytes(kScratchBlock, data, size)) return;
    SendMessage(type, player, data, size, guaranteed);
}

// Replaces the given block with a new one holding the current message's bytes. It leaves the kept
// copy alone, so the caller decides whether the message is consumed.
bool TakeIntoBlock(int block) {
    const MultiplayerServices& m = Services();
    if (!m.createMemoryBlock || !m.memoryBlockExists) return false;
    if (m.memoryBlockExists(block) && m.deleteMemoryBlock) m.deleteMemoryBlock(block);
    m.createMemoryBlock(block, static_cast<int>(current.size));
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    // Creation gives no result, so success is judged by asking for the block again. The size test
    // keeps the copy below inside the block.
    if (!BlockBytes(block, data, size) || size < current.size) return false;
    std::memcpy(const_cast<uint8_t*>(data), current.data.data(), current.size);
    return true;
}

// Rebuilds a media message's item through block 257; the kept copy stays for another read.
void ReadMedia(int type, int item, void (*convert)(int, int), int notMade) {
    // A message with an empty payload ends here silently, whereas NetMessageMemblock reports an
    // error for the same case.
    if (!current.present || current.type != type || !current.kept || !current.size) return;
    if (!TakeIntoBlock(kScratchBlock)) {
        ReportRuntimeError(notMade);
        return;
    }
    if (convert) convert(item, kScratchBlock);
}

}  // namespace

// Drops the copy but leaves present and type as they are, so a consumed message still exists and
// still answers its type. Assigning an empty vector also lets go of the old storage, which may be
// a large media payload.
void FreeCurrentMessage() {
    current.data = {};
    current.kept = false;
    current.size = 0;
}

}  // namespace vantor::multiplayer

using namespace vantor::multiplayer;

void SendNetMessageInteger(int player, int value) { SendMessage(kTypeInteger, player, &value, 4, false); }
void SendNetMessageFloat(int player, float value) { SendMessage(kTypeFloat, player, &value, 4, false); }

void SendNetMessageString(int player, const char* text) {
    const char* t = text ? text : "";
    // The terminator travels with the text: "abc" sends 4 bytes, and a null or empty text sends 1.
    SendMessage(kTypeText, player, t, std::strlen(t) + 1, false);
}

void SendNetMessageMemblock(int player, int block) { SendNetMessageMemblock(player, block, 0); }

void SendNetMessageMemblock(int player, int block, int guaranteed) {
    if (block < 1 || block > kMaxProgramBlock) {
        ReportRuntimeError(kErrorBlockNumber);
        return;
    }
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    if (!BlockBytes(block, data, size)) {
        ReportRuntimeError(kErrorBlockMissing);
        return;
    }
    // Only the value 1 asks for guaranteed delivery; any other number, such as 2, sends without
    // it.
    SendMessage(kTypeMemblock, player, data, size, guaranteed == 1);
}

void SendNetMessageImage(int player, int image, int guaranteed) {
    if (image < 1 || image > kMaxImage) return ReportRuntimeError(kErrorImageNumber);
    if (!Services().imageExists || !Services().imageExists(image)) return ReportRuntimeError(kErrorImageMissing);
    SendMedia(kTypeImage, player, Services().blockFromImage, image, guaranteed == 1);
}

void SendNetMessageBitmap(int player, int bitmap, int guaranteed) {
    if (bitmap < 0 || bitmap > kMaxItem) return ReportRuntimeError(kErrorBitmapNumber);
    // Bitmap 0 is a valid number and skips the existence test; the other numbers must be known to
    // the bitmap table.
    if (bitmap != 0 && (!Services().bitmapExists || !Services().bitmapExists(bitmap)))
        return ReportRuntimeError(kErrorBitmapMissing);
    SendMedia(kTypeBitmap, player, Services().blockFromBitmap, bitmap, guaranteed == 1);
}

void SendNetMessageSound(int player, int sound, int guaranteed) {
    if (sound < 1 || sound > kMaxItem) return ReportRuntimeError(kErrorSoundNumber);
    if (!Services().soundExists || !Services().soundExists(sound)) return ReportRuntimeError(kErrorSoundMissing);
    SendMedia(kTypeSound, player, Services().blockFromSound, sound, guaranteed == 1);
}

void SendNetMessageMesh(int player, int mesh, int guaranteed) {
    if (mesh < 1 || mesh > kMaxItem) return ReportRuntimeError(kErrorMeshNumber);
    // The number is a mesh's: the mesh table answers, not the object table.
    if (!Services().meshExists || !Services().meshExists(mesh)) return ReportRuntimeError(kErrorMeshMissing);
    SendMedia(kTypeMesh, player, Services().blockFromMesh, mesh, guaranteed == 1);
}

void GetNetMessage() {
    if (!InGame()) {
        Soft(kSoftNoGame);
        return;
    }
    QueuedNetMessage m;
    // With nothing queued the message stops being current, so the readers answer 0 or an empty
    // text rather than repeating the last one.
    if (!State().session->PopMessage(m)) {
        current.present = false;
        current.type = 0;
        return;
    }
    // The previous copy goes once, whether or not a reader consumed it already.
    FreeCurrentMessage();
    ReadMessage read;
    // The queue holds raw bytes, so the message is parsed again here to find its type and payload.
    if (ReadNetMessage(m.message.data(), m.message.size(), read) != MessageVerdict::kAccepted) {
        current.present = false;
        current.type = 0;
        return;
    }
    current.present = true;
    current.type = read.type;
    current.from = m.from;
    current.to = m.to;
    // Both kinds are exactly 4 bytes and are kept as raw bytes; the reader for the matching type
    // copies them back into an int or a float.
    if (read.type == kTypeInteger || read.type == kTypeFloat) {
        std::memcpy(current.value, read.payload, 4);
    } else if (read.type == kTypeText) {
        current.data.assign(read.text.begin(), read.text.end());
        // The added zero guarantees that strlen in NetMessageString ends inside the copy, even for
        // an empty text.
        current.data.push_back(0);
        current.kept = true;
    } else {
        // The payload is copied because m, which owns the received bytes, ends with this call.
        current.data.assign(read.payload, read.payload + read.size);
        current.size = read.size;
        current.kept = true;
    }
}

int NetMessageExists() { return InGame() && current.present ? 1 : 0; }
int NetMessageType() { return current.present ? current.type : 0; }
// Looking up the sender may change the table: an id without a number is given the lowest free one,
// and -1 comes back when none is free.
int NetMessagePlayerFrom() { return current.present ? PlayerNumberFromId(current.from) : 0; }
int NetMessagePlayerTo() { return current.present ? PlayerNumberFromId(current.to) : 0; }

int NetMessageInteger() {
    if (!current.present || current.type != kTypeInteger) return 0;
    int value;
    // Copying the bytes avoids reading the array through a pointer of another type, which the
    // language does not allow.
    std::memcpy(&value, current.value, 4);
    return value;
}

float NetMessageFloat() {
    if (!current.present || current.type != kTypeFloat) return 0.0f;
    float value;
    std::memcpy(&value, current.value, 4);
    return value;
}

// Returns a newly requested string and hands the previous one back. Reading consumes the text, so
// a second call for the same message returns an empty string. Outside a game or for another type
// the result is also empty, and the message is left alone.
char* NetMessageString(char* previous) {
    resultText[0] = 0;
    const bool text = InGame() && current.present && current.type == kTypeText;
    if (text && current.kept) {
        std::size_t n = std::strlen(reinterpret_cast<const char*>(current.data.data()));
        // Longer texts are cut to the buffer, leaving the last place for the terminator.
        if (n > std::size_t(kMaxTextChars)) n = kMaxTextChars;
        std::memcpy(resultText, current.data.data(), n);
        resultText[n] = 0;
    }
    CoreRecord* record = State().record;
    // The host program's own string service is preferred so that the string is allocated and freed
    // by the same side. Size 0 gives a string back, and a larger size asks for one.
    void (*service)(char**, int) = record && record->stringService ? record->stringService : AllocOrFreeString;
    if (previous) service(&previous, 0);
    char* out = nullptr;
    const std::size_t length = std::strlen(resultText);
    service(&out, static_cast<int>(length + 1));
    if (out) std::memcpy(out, resultText, length + 1);
    if (text) FreeCurrentMessage();
    return out;
}

void NetMessageMemblock(int block) {
    if (!current.present || current.type != kTypeMemblock) return;
    if (block < 1 || block > kMaxProgramBlock) {
        ReportRuntimeError(kErrorBlockNumber);
        return;
    }
    // A second read of the same block message arrives here with kept cleared and reports the
    // error, since the first read consumed the copy.
    if (!current.size || !current.kept || !TakeIntoBlock(block)) {
        ReportRuntimeError(kErrorBlockNotMade);
        return;
    }
    // Consumed only after success; when the block could not be made the copy remains for another
    // attempt.
    FreeCurrentMessage();
}

void NetMessageImage(int image) {
    if (!current.present || current.type != kTypeImage) return;
    if (image < 1 || image > kMaxImage) return ReportRuntimeError(kErrorImageNumber);
    // The image is rebuilt through the scratch block and the copy is kept, so one message can fill
    // several images.
    ReadMedia(kTypeImage, image, Services().imageFromBlock, kErrorScratchNotMade);
}

void NetMessageBitmap(int bitmap) {
    if (!current.present || current.type != kTypeBitmap) return;
    if (bitmap < 0 || bitmap > kMaxItem) return ReportRuntimeError(kErrorBitmapNumber);
    ReadMedia(kTypeBitmap, bitmap, Services().bitmapFromBlock, kErrorScratchNotMade);
}

void NetMessageSound(int sound) {
    if (!current.present || current.type != kTypeSound) return;
    if (sound < 1 || sound > kMaxItem) return ReportRuntimeError(kErrorSoundNumber);
    ReadMedia(kTypeSound, sound, Services().soundFromBlock, kErrorScratchNotMadeForSound);
}

void NetMessageMesh(int mesh) {
    if (!current.present || current.type != kTypeMesh) return;
    if (mesh < 1 || mesh > kMaxItem) return ReportRuntimeError(kErrorMeshNumber);
    ReadMedia(kTypeMesh, mesh, Services().meshFromBlock, kErrorScratchNotMade);
}

// No operation of the library fills the list this counts.
int NetQueueLength() { return 0; }
