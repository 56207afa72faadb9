// The library's one session: the transport object, the connection, session and player
// tables, the player-number map, the event latches and the receive queue. Shared by the
// session commands and the message commands.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/dplay/dplay.h"

struct CoreRecord;

namespace vantor::multiplayer {

struct ConnectionEntry {
    std::vector<uint8_t> data;
    std::string name;
    GUID provider{};
};

struct SessionEntry {
    GUID instance{};
    std::string text;  // "name (current/max)"
    int current = 0;
    int maximum = 0;
};

struct PlayerListEntry {
    DPID id = 0;
    std::string name;
    DWORD flags = 0;
};

struct QueuedNetMessage {
    std::vector<uint8_t> message;  // the whole message, header included
    DPID from = 0;
    DPID to = 0;
};

class NetSession {
public:
    NetSession();
    ~NetSession();
    NetSession(const NetSession&) = delete;
    NetSession& operator=(const NetSession&) = delete;

    bool Valid() const { return static_cast<bool>(play_); }
    bool SelectConnection(int index);
    bool SetAddress(const char* address);
    bool SelectSession(int index);
    bool RefreshSessions();
    bool Host(const char* sessionName, const char* playerName, int maxPlayers, DWORD flags);
    // 1 joined, 2 player not created, 3 session full, 0 failed.
    int Join(const char* playerName);
    void Close();
    bool EnumPlayers();
    HRESULT CreateLocalPlayer(const char* name, DPID& id);
    HRESULT DestroyPlayer(DPID id);
    HRESULT Send(DPID to, const std::vector<uint8_t>& message, bool guaranteed);
    // Drains the transport into the receive queue, pausing after a latched event and
    // stopping while the queue holds kMaxQueuedMessageBytes.
    int ReceiveAll();
    void Poll() { ReceiveAll(); }
    bool PopMessage(QueuedNetMessage& out);

    DPID localPlayer = 0;
    std::vector<ConnectionEntry> connections;
    int selectedConnection = 0;
    std::vector<SessionEntry> sessions;
    int selectedSession = 0;
    std::vector<PlayerListEntry> players;

private:
    bool Enumerate();
    void OnSystemMessage(const uint8_t* data, std::size_t size);
    void QueueMessage(const uint8_t* data, std::size_t size, DPID from, DPID to);
    void Release();

    ComRef<IDirectPlay4A> play_;
    bool open_ = false;
    std::vector<uint8_t> receiveBuffer_;
    std::deque<QueuedNetMessage> queue_;
    std::size_t queuedBytes_ = 0;
    friend struct NetSessionAccess;
    friend std::size_t QueuedMessageBytes();
};

// Module state of the library.
struct MultiplayerState {
    std::unique_ptr<NetSession> session;
    int gameState = 0;  // 0 none, 1 hosting, 2 joined
    DPID playerNumbers[256] = {};
    bool sessionLost = false;
    DPID createdId = 0;
    DPID destroyedId = 0;
    int destroyedNumber = 0;  // the number the destroyed player had; freed when the event was taken
    bool nowHost = false;
    bool eventLatched = false;
    CoreRecord* record = nullptr;
    int* errorWord = nullptr;
    int refusedMessages = 0;
};

MultiplayerState& State();
void Soft(int code);
// The number of a transport id: the one it has, else the lowest free one (-1 when full).
int PlayerNumberFromId(DPID id);
bool EnsureNetSession(int* number);
void FreeNetGame();
// The current message's data copy (7.109): released by FreeNetGame.
void FreeCurrentMessage();
// The application GUID every copy of this program hosts and looks for.
extern const GUID kApplicationGuid;

}  // namespace vantor::multiplayer
