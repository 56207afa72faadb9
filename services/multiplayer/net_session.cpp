// Sessions: connections, addresses, session lists, hosting, joining, players and the event
// latches.
#include "services/multiplayer/net_session.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/core/checklist.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "services/multiplayer/multiplayer_commands.h"
#include "services/multiplayer/multiplayer_errors.h"
#include "services/multiplayer/multiplayer_hooks.h"
#include "services/multiplayer/net_message.h"

namespace vantor::multiplayer {

// Identifies this application to DirectPlay when connections and sessions are enumerated and when
// a game is hosted or joined. Programs find each other's sessions only if they use the same value,
// so changing it separates new programs from old ones.
const GUID kApplicationGuid = {0x5a1f3c70, 0x2d4e, 0x4b8a, {0x8e, 0x61, 0x56, 0x41, 0x4e, 0x54, 0x4f, 0x52}};

namespace {

// Copies a name and limits it to kNameBuffer - 1 characters, leaving room for a terminator. Null
// becomes an empty name.
std::string Cut(const char* text) {
    std::string s = text ? text : "";
    if (s.size() > std::size_t(kNameBuffer - 1)) s.resize(kNameBuffer - 1);
    return s;
}

// Called by DirectPlay for each connection while the NetSession constructor runs. It returns TRUE
// on every path, so one provider that cannot be used does not end the enumeration; once the list
// is full, further entries are passed over.
BOOL OnEnumConnection(const GUID* provider, LPVOID connection, DWORD size, const DPNAME* name, DWORD, LPVOID context) {
    auto* session = static_cast<NetSession*>(context);
    if (!provider || !connection || session->connections.size() >= std::size_t(kMaxConnections)) return TRUE;
    // Kept only when a fresh object accepts it.
    ComRef<IDirectPlay4A> probe;
    if (FAILED(DirectPlayCreateInstance(IID_IDirectPlay4A, probe.PutVoid()))) return TRUE;
    const bool accepted = SUCCEEDED(probe->InitializeConnection(connection, 0));
    probe.Reset();
    if (!accepted) return TRUE;
    ConnectionEntry entry;
    // DirectPlay's connection data is only valid during the callback, so the bytes are copied.
    // SelectConnection later passes them to InitializeConnection.
    entry.data.assign(static_cast<const uint8_t*>(connection), static_cast<const uint8_t*>(connection) + size);
    entry.name = Cut(name ? name->lpszShortNameA : nullptr);
    entry.provider = *provider;
    session->connections.push_back(std::move(entry));
    return TRUE;
}

BOOL OnEnumSession(const DPSESSIONDESC2* desc, DWORD*, DWORD flags, LPVOID context) {
    // At the timeout there is no session to describe, and returning FALSE ends the enumeration;
    // TRUE would make DirectPlay wait for another round.
    if (flags & DPESC_TIMEDOUT || !desc) return FALSE;
    auto* sessions = static_cast<std::vector<SessionEntry>*>(context);
    if (sessions->size() >= std::size_t(kMaxSessions)) return FALSE;
    SessionEntry entry;
    entry.instance = desc->guidInstance;
    entry.current = static_cast<int>(desc->dwCurrentPlayers);
    entry.maximum = static_cast<int>(desc->dwMaxPlayers);
    char text[kNameBuffer];
    // Produces texts such as "Arena (2/8)" for two players of at most eight. snprintf cuts a text
    // that is too long, so a very long name loses its player counts.
    std::snprintf(text, sizeof text, "%s (%d/%d)", desc->lpszSessionNameA ? desc->lpszSessionNameA : "", entry.current,
                  entry.maximum);
    entry.text = text;
    sessions->push_back(std::move(entry));
    return TRUE;
}

// Collects one player and ends the enumeration when as many are listed as there are player
// numbers.
BOOL OnEnumPlayer(DPID id, DWORD, const DPNAME* name, DWORD flags, LPVOID context) {
    auto* players = static_cast<std::vector<PlayerListEntry>*>(context);
    if (players->size() >= std::size_t(kMaxPlayerNumber)) return FALSE;
    players->push_back(PlayerListEntry{id, Cut(name ? name->lpszShortNameA : nullptr), flags});
    return TRUE;
}

// Searches the table from 1 upward, as slot 0 is not used for a player. The answer 0 therefore
// means that the id has no number.
int NumberOf(DPID id) {
    for (int n = 1; n <= kMaxPlayerNumber; ++n)
        if (State().playerNumbers[n] == id) return n;
    return 0;
}

}  // namespace

MultiplayerState& State() {
    // Built on first use, so code that runs early in the program can already ask for it.
    static MultiplayerState state;
    return state;
}

void Soft(int code) { ReportSoftError(code); }

int RefusedMessages() { return State().refusedMessages; }

// Returns the id's number, giving it the lowest free one if it has none. With numbers 1 and 3
// taken, a new id gets 2. The answer is -1 when the table is full, so callers must test it before
// using it as an index.
int PlayerNumberFromId(DPID id) {
    if (int n = NumberOf(id)) return n;
    for (int n = 1; n <= kMaxPlayerNumber; ++n) {
        if (!State().playerNumbers[n]) {
            State().playerNumbers[n] = id;
            return n;
        }
    }
    return -1;
}

// ---- NetSession ----

NetSession::NetSession() {
    if (FAILED(DirectPlayCreateInstance(IID_IDirectPlay4A, play_.PutVoid()))) {
        // Leaves the reference empty, which the other methods test before they use the object.
        play_.Reset();
        return;
    }
    // The callback fills connections before the constructor returns, so the list is complete when
    // a connection is first selected.
    play_->EnumConnections(&kApplicationGuid, OnEnumConnection, this, DPCONNECTION_DIRECTPLAY);
}

NetSession::~NetSession() {
    // Closing comes before releasing because Close needs the object to destroy the local player
    // and leave the session.
    Close();
    Release();
}

void NetSession::Release() { play_.Reset(); }

// Makes a new DirectPlay object on the chosen connection. An index below 0 asks for a default; one
// past the list returns false with the old object untouched.
bool NetSession::SelectConnection(int index) {
    if (index < 0) {
        int chosen = -1;
        // IPX is preferred, and the last IPX entry wins because the loop runs to the end. TCP/IP
        // is tried only if none was found, and there the first entry wins. With neither, index 0
        // is taken, which fails below when the list is empty.
        for (std::size_t i = 0; i < connections.size(); ++i)
            if (IsEqualGUID(connections[i].provider, DPSPGUID_IPX)) chosen = static_cast<int>(i);
        for (std::size_t i = 0; i < connections.size() && chosen < 0; ++i)
            if (IsEqualGUID(connections[i].provider, DPSPGUID_TCPIP)) chosen = static_cast<int>(i);
        index = chosen < 0 ? 0 : chosen;
    }
    if (!play_ || index >= static_cast<int>(connections.size())) return false;
    // A fresh object takes the connection; SetAddress makes another with the address.
    Release();
    if (FAILED(DirectPlayCreateInstance(IID_IDirectPlay4A, play_.PutVoid()))) {
        play_.Reset();
        return false;
    }
    if (FAILED(play_->InitializeConnection(connections[index].data.data(), 0))) return false;
    // Recorded only after the connection accepted its data, so a failed choice leaves the earlier
    // index in place.
    selectedConnection = index;
    return true;
}

// Rebuilds the object on the selected connection with an address added, then lists the sessions
// found there. Any open session is closed first, so setting an address ends a running connection.
bool NetSession::SetAddress(const char* address) {
    if (selectedConnection >= static_cast<int>(connections.size())) return false;
    Close();
    Release();
    if (FAILED(DirectPlayCreateInstance(IID_IDirectPlay4A, play_.PutVoid()))) {
        play_.Reset();
        return false;
    }
    ComRef<IDirectPlayLobbyA> lobby;
    if (FAILED(DirectPlayLobbyCreateA(nullptr, lobby.Put(), nullptr, nullptr, 0))) return false;
    ComRef<IDirectPlayLobby3A> lobby3;
    // The compound address call belongs to the newer lobby interface, so the first one is only
    // needed to ask for it.
    const HRESULT queried = lobby->QueryInterface(IID_IDirectPlayLobby3A, lobby3.PutVoid());
    lobby.Reset();
    if (FAILED(queried)) return false;
    const ConnectionEntry& c = connections[selectedConnection];
    // Two places suffice: the provider is always present, and at most one address element follows
    // it. The elements hold pointers, so the connection entry and the text must outlive both
    // CreateCompoundAddress calls.
    DPCOMPOUNDADDRESSELEMENT elements[2];
    DWORD count = 0;
    elements[count++] = {DPAID_ServiceProvider, sizeof(GUID), const_cast<GUID*>(&c.provider)};
    const std::string text = address ? address : "";
    bool enumerate = true;
    if (!text.empty()) {
        // The provider decides what the text means: an internet address, a phone number or a
        // serial port setting. The size includes the terminator, so "1234" is passed as 5 bytes.
        // For other providers, such as IPX, the text is ignored.
        if (IsEqualGUID(c.provider, DPSPGUID_TCPIP))
            elements[count++] = {DPAID_INet, static_cast<DWORD>(text.size() + 1), const_cast<char*>(text.c_str())};
        else if (IsEqualGUID(c.provider, DPSPGUID_MODEM))
            elements[count++] = {DPAID_Phone, static_cast<DWORD>(text.size() + 1), const_cast<char*>(text.c_str())};
        else if (IsEqualGUID(c.provider, DPSPGUID_SERIAL))
            elements[count++] = {DPAID_ComPort, static_cast<DWORD>(text.size() + 1), const_cast<char*>(text.c_str())};
    } else if (IsEqualGUID(c.provider, DPSPGUID_MODEM)) {
        // A modem without a number is only initialized; the method returns true and leaves the
        // session list as it was.
        enumerate = false;
    }
    DWORD size = 0;
    // The first call has no buffer and serves only to learn the size. Its result is not tested,
    // because a call without a buffer is expected to fail; a size still at 0 marks the real
    // failure.
    lobby3->CreateCompoundAddress(elements, count, nullptr, &size);
    std::vector<uint8_t> block;
    bool ok = size > 0;
    if (ok) {
        try {
            block.assign(size, 0);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    ok = ok && SUCCEEDED(lobby3->CreateCompoundAddress(elements, count, block.data(), &size)) &&
         SUCCEEDED(play_->InitializeConnection(block.data(), 0));
    lobby3.Reset();
    if (!ok) return false;
    if (!enumerate) return true;
    // Enumerate appends, so sessions found under the earlier address must be removed first.
    sessions.clear();
    return Enumerate();
}

// Appends the sessions of this application to the list without clearing it. Join depends on that,
// and callers that want a new list clear it themselves.
bool NetSession::Enumerate() {
    if (!play_) return false;
    DPSESSIONDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.guidApplication = kApplicationGuid;
    return SUCCEEDED(play_->EnumSessions(&desc, 0, OnEnumSession, &sessions, 0));
}

// Only remembers the index. It refers to the present list, so refreshing the list can put another
// session behind the same number.
bool NetSession::SelectSession(int index) {
    if (index < 0 || index >= static_cast<int>(sessions.size())) return false;
    selectedSession = index;
    return true;
}

bool NetSession::RefreshSessions() {
    sessions.clear();
    return Enumerate();
}

bool NetSession::Host(const char* sessionName, const char* playerName, int maxPlayers, DWORD flags) {
    if (!play_) return false;
    // The name is copied into a string of its own because DirectPlay's structure takes a pointer
    // to writable characters.
    std::string name = Cut(sessionName);
    DPSESSIONDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags | DPSESSION_DIRECTPLAYPROTOCOL;
    desc.guidApplication = kApplicationGuid;
    desc.dwMaxPlayers = static_cast<DWORD>(maxPlayers);
    desc.lpszSessionNameA = name.data();
    if (FAILED(play_->Open(&desc, DPOPEN_CREATE))) return false;
    // Set before the player is created, because Close skips the transport unless open_ is set;
    // otherwise a failed player would leave the new session open.
    open_ = true;
    std::string player = Cut(playerName);
    DPNAME dpName{sizeof(DPNAME), 0, player.data(), nullptr};
    if (FAILED(play_->CreatePlayer(&localPlayer, &dpName, nullptr, nullptr, 0, DPPLAYER_SERVERPLAYER))) {
        Close();
        return false;
    }
    return true;
}

// Answers 1 when joined, 2 when the session opened but the player could not be created, 3 when
// DirectPlay refuses another player, and 0 for other failures. The caller turns these into soft
// codes.
int NetSession::Join(const char* playerName) {
    if (!play_ || selectedSession >= static_cast<int>(sessions.size())) return 0;
    // Enumerating again appends behind the listed sessions, so the index keeps its meaning.
    Enumerate();
    DPSESSIONDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.guidInstance = sessions[selectedSession].instance;
    desc.guidApplication = kApplicationGuid;
    // A host that keeps answering "connecting" is given a bounded time, with the window's
    // messages pumped meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kJoinTimeoutMs);
    HRESULT hr;
    for (;;) {
        hr = play_->Open(&desc, DPOPEN_JOIN);
        if (hr != DPERR_CONNECTING) break;
        // Open is repeated without a pause, and the pump keeps the window responding between
        // attempts.
        if (State().record && State().record->messagePump) State().record->messagePump();
        if (std::chrono::steady_clock::now() >= until) {
            // Called on the transport directly, since open_ is not set yet and the class's own
            // Close would skip it.
            play_->Close();
            return 0;
        }
    }
    if (hr == DPERR_CANTCREATEPLAYER) return 3;
    if (FAILED(hr)) return 0;
    open_ = true;
    std::string player = Cut(playerName);
    DPNAME dpName{sizeof(DPNAME), 0, player.data(), nullptr};
    if (FAILED(play_->CreatePlayer(&localPlayer, &dpName, nullptr, nullptr, 0, 0))) {
        Close();
        return 2;
    }
    return 1;
}

// Can be called repeatedly or without a session: the transport is touched only when one is open.
// The local player is destroyed before the session is closed, while its id still means something.
void NetSession::Close() {
    players.clear();
    if (play_ && open_) {
        if (localPlayer) play_->DestroyPlayer(localPlayer);
        play_->Close();
    }
    open_ = false;
    localPlayer = 0;
    queue_.clear();
}

// Replaces the list with the players DirectPlay reports now. After a failure the list may be
// empty, so the result should be tested before it is relied on.
bool NetSession::EnumPlayers() {
    players.clear();
    return play_ && SUCCEEDED(play_->EnumPlayers(nullptr, OnEnumPlayer, &players, 0));
}

// Creates an additional player on this machine. The id goes to the caller and localPlayer is
// unchanged, so messages are still sent in the first player's name.
HRESULT NetSession::CreateLocalPlayer(const char* name, DPID& id) {
    if (!play_) return DPERR_NOCONNECTION;
    std::string player = Cut(name);
    DPNAME dpName{sizeof(DPNAME), 0, player.data(), nullptr};
    return play_->CreatePlayer(&id, &dpName, nullptr, nullptr, 0, 0);
}

HRESULT NetSession::DestroyPlayer(DPID id) { return play_ ? play_->DestroyPlayer(id) : DPERR_NOCONNECTION; }

// Sends in the name of the local player. The cast is needed because DirectPlay takes a pointer to
// non-const data.
HRESULT NetSession::Send(DPID to, const std::vector<uint8_t>& message, bool guaranteed) {
    if (!play_) return DPERR_NOCONNECTION;
    return play_->Send(localPlayer, to, guaranteed ? DPSEND_GUARANTEED : 0, const_cast<uint8_t*>(message.data()),
                       static_cast<DWORD>(message.size()));
}

// Turns DirectPlay's system messages into latches that the Net commands later read and clear. Each
// latch holds one value, so a second event of the same kind replaces one that was not read.
void NetSession::OnSystemMessage(const uint8_t* data, std::size_t size) {
    MultiplayerState& s = State();
    DWORD type = 0;
    if (size < sizeof type) return;
    // The bytes are copied into local structures, because the buffer promises no alignment for
    // them. The size is compared with the full structure before each copy.
    std::memcpy(&type, data, sizeof type);
    if (type == DPSYS_CREATEPLAYERORGROUP && size >= sizeof(DPMSG_CREATEPLAYERORGROUP)) {
        DPMSG_CREATEPLAYERORGROUP m;
        std::memcpy(&m, data, sizeof m);
        s.createdId = m.dpId;
        s.eventLatched = true;
    } else if (type == DPSYS_DESTROYPLAYERORGROUP && size >= sizeof(DPMSG_DESTROYPLAYERORGROUP)) {
        DPMSG_DESTROYPLAYERORGROUP m;
        std::memcpy(&m, data, sizeof m);
        s.destroyedId = m.dpId;
        // The player is gone: its number is answered by NetPlayerDestroyed and free again at
        // once, so players coming and going never use the 255 numbers up.
        s.destroyedNumber = PlayerNumberFromId(m.dpId);
        if (s.destroyedNumber > 0) s.playerNumbers[s.destroyedNumber] = 0;
        // A player that came and went before anyone asked is no longer announced as created;
        // asking would give the dead id a number.
        if (s.createdId == m.dpId) s.createdId = 0;
        s.eventLatched = true;
    } else if (type == DPSYS_SESSIONLOST) {
        s.sessionLost = true;
        // From here on the send commands see no game, although the session object stays until it
        // is freed.
        s.gameState = 0;
        s.eventLatched = true;
    } else if (type == DPSYS_HOST) {
        s.nowHost = true;
        s.eventLatched = true;
    }
}

// Malformed messages are refused here, before anything copies by their size field.
void NetSession::QueueMessage(const uint8_t* data, std::size_t size, DPID from, DPID to) {
    // The message is parsed only as a check, and the raw bytes are queued with sender and
    // receiver; GetNetMessage parses them again when it takes them out.
    ReadMessage read;
    if (ReadNetMessage(data, size, read) != MessageVerdict::kAccepted) {
        ++State().refusedMessages;
        return;
    }
    try {
        queue_.push_back(QueuedNetMessage{std::vector<uint8_t>(data, data + size), from, to});
        queuedBytes_ += size;
    } catch (const std::bad_alloc&) {
        // Running out of memory drops the message and counts it with the refused ones, so
        // receiving can go on.
        ++State().refusedMessages;
    }
}

// Moves waiting messages from the transport into the queue. It answers 0 when nothing is left or
// the byte limit is reached, 1 without a DirectPlay object or after an event, and an error code
// when receiving fails.
int NetSession::ReceiveAll() {
    if (!play_) return 1;
    State().eventLatched = false;
    for (;;) {
        if (queuedBytes_ >= kMaxQueuedMessageBytes) return 0;  // the rest waits in the transport
        DPID from = 0, to = 0;
        // The buffer starts empty, so the first Receive fails with the needed size and the loop
        // repeats it with a buffer of that size. A 300-byte message thus takes two calls, the
        // second of which delivers it.
        DWORD size = static_cast<DWORD>(receiveBuffer_.size());
        HRESULT hr = play_->Receive(&from, &to, DPRECEIVE_ALL, receiveBuffer_.empty() ? nullptr : receiveBuffer_.data(),
                                    &size);
        if (hr == DPERR_BUFFERTOOSMALL) {
            try {
                receiveBuffer_.assign(size, 0);
            } catch (const std::bad_alloc&) {
                receiveBuffer_ = {};
                return E_OUTOFMEMORY;
            }
            continue;
        }
        if (hr == DPERR_NOMESSAGES) return 0;
        if (FAILED(hr)) return hr;
        // After a successful Receive, size is the length of this message, and that is what both
        // handlers get.
        if (from == DPID_SYSMSG) OnSystemMessage(receiveBuffer_.data(), size);
        else QueueMessage(receiveBuffer_.data(), size, from, to);
        // The buffer follows the largest message only until that message is handled.
        receiveBuffer_ = {};
        // Stopping after an event gives the program a chance to read the latch before a later
        // message can overwrite it. The remaining messages wait for the next call.
        if (State().eventLatched) return 1;
    }
}

bool NetSession::PopMessage(QueuedNetMessage& out) {
    // Polling comes first, so a message that has just arrived can be returned by the same call.
    Poll();
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= std::min(queuedBytes_, out.message.size());
    return true;
}

std::size_t QueuedMessageBytes() {
    // Without a session the answer is 0, so the count can be asked for at any time.
    const auto& session = State().session;
    return session ? session->queuedBytes_ : 0;
}

// ---- lifecycle of the session ----

bool EnsureNetSession(int* number) {
    // Makes the session on first use with a default connection, an empty address and the first
    // listed session. An existing session is returned as it is, without repeating these steps.
    MultiplayerState& s = State();
    if (s.session) return true;
    s.session.reset(new (std::nothrow) NetSession());
    if (!s.session || !s.session->Valid()) {
        s.session.reset();
        return false;
    }
    // None of these three failures undoes the session; each leaves a soft code and the function
    // still returns true. The order matters, since the address needs a connection and the
    // selection needs the list that SetAddress fills.
    if (!s.session->SelectConnection(-1)) Soft(kSoftNoConnection);
    if (!s.session->SetAddress("")) Soft(kSoftAddressFailed);
    if (!s.session->SelectSession(0)) Soft(kSoftSessionNotSelectable);
    // A number chosen before the session existed cannot refer to its list, so it becomes the first
    // entry. Joining session 3 as the very first command therefore selects index 0.
    if (number) *number = 0;
    return true;
}

void FreeNetGame() {
    MultiplayerState& s = State();
    FreeCurrentMessage();
    // Destroying the session closes it and drops its queue. The latches are cleared afterwards, so
    // no event of the old game is reported in the next one.
    s.session.reset();
    s.gameState = 0;
    s.sessionLost = false;
    s.createdId = s.destroyedId = 0;
    s.destroyedNumber = 0;
    s.nowHost = false;
    s.eventLatched = false;
}

}  // namespace vantor::multiplayer

using namespace vantor::multiplayer;

namespace {

// Writes the texts, and the four values of each if given, into the program's checklist. Numbers
// must then have one row per text, since both are read with the same index.
void FillStrings(const std::vector<std::string>& texts, bool values, const std::vector<std::array<int, 4>>* numbers,
                 std::size_t length) {
    CoreRecord* r = State().record ? State().record : GetCoreRecord();
    int count = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // An entry that cannot be provided ends the filling, and count then covers just the
        // entries written before it.
        if (!EnsureChecklistEntry(static_cast<unsigned>(i), static_cast<unsigned>(length))) break;
        ChecklistEntry& e = r->checklist[i];
        std::memcpy(e.string, texts[i].c_str(), texts[i].size() + 1);
        if (numbers) {
            e.valueA = (*numbers)[i][0];
            e.valueB = (*numbers)[i][1];
            e.valueC = (*numbers)[i][2];
            e.valueD = (*numbers)[i][3];
        }
        ++count;
    }
    r->checklistHasStrings = 1;
    // Values are announced only if at least one entry was written; an empty list also clears the
    // present mark below.
    r->checklistHasValues = values && count > 0 ? 1 : 0;
    r->checklistCount = count;
    r->checklistPresent = count > 0 ? 1 : 0;
}

// Gives the length without the terminator, and 0 for an empty list.
std::size_t Longest(const std::vector<std::string>& texts) {
    std::size_t n = 0;
    for (const auto& t : texts) n = t.size() > n ? t.size() : n;
    return n;
}

// Shared by both connection commands. The program counts connections from 1 and the session from
// 0, so connection 1 selects index 0. A number out of range is a runtime error, while a connection
// that does not work is only a soft code.
void SelectAndAddress(int connection, const char* address) {
    if (connection < 1 || connection > kMaxConnections) {
        ReportRuntimeError(kErrorConnectionNumber);
        return;
    }
    if (!EnsureNetSession(nullptr)) {
        Soft(kSoftNoConnection);
        return;
    }
    NetSession& session = *State().session;
    if (!session.SelectConnection(connection - 1)) {
        Soft(kSoftNoConnection);
        return;
    }
    if (!session.SetAddress(address ? address : "")) Soft(kSoftAddressFailed);
}

// Checks everything before the transport is touched. A null name is a soft failure, whereas an
// empty one is a runtime error.
void Host(const char* sessionName, const char* playerName, int maxPlayers, DWORD flags) {
    MultiplayerState& s = State();
    if (s.gameState != 0) {
        Soft(kSoftAlreadyInGame);
        return;
    }
    if (!sessionName || !playerName || !EnsureNetSession(nullptr)) {
        Soft(kSoftHostFailed);
        return;
    }
    if (!*sessionName) {
        ReportRuntimeError(kErrorSessionName);
        return;
    }
    if (!*playerName) {
        ReportRuntimeError(kErrorPlayerName);
        return;
    }
    if (maxPlayers < kMinSessionPlayers || maxPlayers > kMaxSessionPlayers) {
        ReportRuntimeError(kErrorMaxPlayers);
        return;
    }
    if (!s.session->Host(sessionName, playerName, maxPlayers, flags)) {
        Soft(kSoftHostFailed);
        return;
    }
    s.gameState = 1;
    // The player numbers belong to one game, so the table starts empty and numbers from an earlier
    // game cannot reach the wrong player.
    for (DPID& id : s.playerNumbers) id = 0;
}

// Type 1 lets the host role move to another player when the host leaves, and type 2 makes a
// client/server session. Other types set no flag.
DWORD FlagsOfType(int type) {
    if (type == 1) return DPSESSION_MIGRATEHOST;
    if (type == 2) return DPSESSION_CLIENTSERVER;
    return 0;
}

// Answers through the soft codes only when report is set.
void Join(int number, const char* playerName, bool report) {
    MultiplayerState& s = State();
    // Both helpers stay silent when report is off, which lets JoinOrCreateNetGame treat a failed
    // join as the normal reason to host.
    auto soft = [&](int code) {
        if (report) Soft(code);
    };
    auto error = [&](int code) {
        if (report) ReportRuntimeError(code);
    };
    if (s.gameState != 0) return soft(kSoftAlreadyInGame);
    if (!playerName) return error(kErrorPlayerName);
    int index = number - 1;
    // The index is passed by address because a newly made session resets it to 0. The range test
    // below still looks at the number the program gave.
    if (!EnsureNetSession(&index)) return soft(kSoftJoinFailed);
    if (number < 1 || number > kMaxSessions) return error(kErrorSessionNumber);
    if (!s.session->SelectSession(index)) return soft(kSoftSessionNotSelectable);
    if (!*playerName) return error(kErrorPlayerName);
    switch (s.session->Join(playerName)) {
        case 1:
            s.gameState = 2;
            // State 2 marks a joined game, against 1 for a hosted one; the number table is cleared
            // here as it is for hosting.
            for (DPID& id : s.playerNumbers) id = 0;
            return;
        case 2: return soft(kSoftPlayerNotCreated);
        case 3: return soft(kSoftSessionFull);
        default: return soft(kSoftJoinFailed);
    }
}

}  // namespace

void ChecklistForNetConnections() {
    MultiplayerState& s = State();
    // Listing needs only the enumeration done by the constructor, so the session is made directly,
    // without the default connection, address and selection of EnsureNetSession.
    if (!s.session) s.session.reset(new (std::nothrow) NetSession());
    if (!s.session || !s.session->Valid()) {
        s.session.reset();
        FillStrings({}, false, nullptr, 0);
        return;
    }
    std::vector<std::string> names;
    for (const auto& c : s.session->connections) names.push_back(c.name);
    FillStrings(names, false, nullptr, Longest(names));
}

void SetNetConnection(int connection) { SelectAndAddress(connection, ""); }
void SetNetConnectionAddress(int connection, const char* address) { SelectAndAddress(connection, address); }

void ChecklistForNetSessions() {
    MultiplayerState& s = State();
    if (!s.session) EnsureNetSession(nullptr);
    if (!s.session) {
        FillStrings({}, false, nullptr, 0);
        return;
    }
    // The list is made anew, so the entries shown match the numbers JoinNetGame takes: the third
    // entry is session 3 and index 2.
    s.session->RefreshSessions();
    std::vector<std::string> texts;
    std::vector<std::array<int, 4>> values;
    for (const auto& e : s.session->sessions) {
        texts.push_back(e.text);
        // The first two values are the present and the highest number of players, the same figures
        // as in the text.
        values.push_back({e.current, e.maximum, 0, 0});
    }
    FillStrings(texts, true, &values, Longest(texts));
}

void CreateNetGame(const char* sessionName, const char* playerName, int maxPlayers) {
    // Has the same effect as CreateNetGameOfType with type 1.
    Host(sessionName, playerName, maxPlayers, DPSESSION_MIGRATEHOST);
}

void CreateNetGameOfType(const char* sessionName, const char* playerName, int maxPlayers, int type) {
    Host(sessionName, playerName, maxPlayers, FlagsOfType(type));
}

void JoinNetGame(int session, const char* playerName) { Join(session, playerName, true); }
// Differs from JoinNetGame only in its silence; it tries the session number it is given.
void JoinFirstNetGame(int session, const char* playerName) { Join(session, playerName, false); }

// Tries the first session quietly and hosts a game if that did not lead into one. The game state
// decides, because the join itself returns nothing.
int JoinOrCreateNetGame(const char* sessionName, const char* playerName, int maxPlayers, int type) {
    MultiplayerState& s = State();
    JoinFirstNetGame(1, playerName);
    if (s.gameState == 0) {
        CreateNetGameOfType(sessionName, playerName, maxPlayers, type);
    } else if (s.session->EnumPlayers()) {
        // The other players are numbered before the local one. After joining a game with two
        // others, they get 1 and 2 and this call answers 3; a newly hosted game answers 1.
        for (const auto& p : s.session->players)
            if (p.id != s.session->localPlayer) PlayerNumberFromId(p.id);
    }
    if (!s.session) return 0;
    return PlayerNumberFromId(s.session->localPlayer);
}

// Clears the number table itself, because FreeNetGame leaves that table alone.
void CloseNetGame() {
    State().gameState = 0;
    for (DPID& id : State().playerNumbers) id = 0;
    FreeNetGame();
}

// Lists the named players and brings the number table into line with them. Outside a game it
// returns early and the checklist keeps its earlier contents.
void ChecklistForNetPlayers() {
    MultiplayerState& s = State();
    if (s.gameState == 0 || !s.session) return;
    s.session->EnumPlayers();
    std::vector<std::string> names;
    std::vector<std::array<int, 4>> values;
    bool listed[256] = {};
    for (const auto& p : s.session->players) {
        if (p.name.empty()) continue;
        const int number = PlayerNumberFromId(p.id);
        if (number > 0) listed[number] = true;
        names.push_back(p.name);
        // The four values are the player's number, its DirectPlay id, whether it is the local
        // player and whether it is the server player.
        values.push_back({number, static_cast<int>(p.id), p.id == s.session->localPlayer ? 1 : 0,
                          p.id == DPID_SERVERPLAYER ? 1 : 0});
    }
    FillStrings(names, true, &values, kMaxTextChars);
    // Numbers without a listed player become free. This runs after the loop above, so a number
    // given out during the listing is marked and survives.
    for (int n = 1; n <= kMaxPlayerNumber; ++n)
        if (!listed[n]) s.playerNumbers[n] = 0;
}

void CreateNetPlayer(const char* name) { CreateNetPlayerNumber(name); }

int CreateNetPlayerNumber(const char* name) {
    MultiplayerState& s = State();
    if (s.gameState == 0 || !s.session) {
        Soft(kSoftNoGame);
        return 0;
    }
    DPID id = 0;
    if (FAILED(s.session->CreateLocalPlayer(name, id))) {
        Soft(kSoftPlayerNotCreated);
        return 0;
    }
    const int number = PlayerNumberFromId(id);
    // A full table answers -1, which the program sees as 0; the player itself has been created by
    // then.
    return number < 0 ? 0 : number;
}

// Takes the program's player number, not the DirectPlay id. An impossible number is a runtime
// error, while an unused one gives a soft code.
void DestroyNetPlayer(int player) {
    MultiplayerState& s = State();
    if (player < 1 || player > kMaxPlayerNumber) {
        ReportRuntimeError(kErrorPlayerNumber);
        return;
    }
    if (s.gameState == 0 || !s.session) {
        Soft(kSoftNoGame);
        return;
    }
    const DPID id = s.playerNumbers[player];
    if (!id) {
        Soft(kSoftPlayerNotMapped);
        return;
    }
    if (FAILED(s.session->DestroyPlayer(id))) {
        Soft(kSoftPlayerNotDestroyed);
        return;
    }
    // The number is freed only after DirectPlay destroyed the player, so a failed attempt can be
    // repeated with the same number.
    s.playerNumbers[player] = 0;
}

int NetGameExists() { return State().gameState > 0 ? 1 : 0; }

// Reports a lost session once: reading clears the latch, and the next call answers 0 until another
// loss arrives.
int NetGameLost() {
    MultiplayerState& s = State();
    if (s.session) s.session->Poll();
    const int answer = s.sessionLost ? 1 : 0;
    s.sessionLost = false;
    return answer;
}

int NetPlayerCreated() {
    MultiplayerState& s = State();
    if (s.session) s.session->Poll();
    const DPID id = s.createdId;
    s.createdId = 0;
    if (!id) return 0;
    // The new player gets its number here if it has none yet, so the answer can be used at once as
    // the receiver of a message. A full table gives 0.
    const int number = PlayerNumberFromId(id);
    return number < 0 ? 0 : number;
}

int NetPlayerDestroyed() {
    MultiplayerState& s = State();
    if (s.session) s.session->Poll();
    const DPID id = s.destroyedId;
    // The number was stored when the message arrived, since the table no longer knows the player.
    // By now the same number may belong to someone else.
    const int number = s.destroyedNumber;
    s.destroyedId = 0;
    s.destroyedNumber = 0;
    if (!id) return 0;
    return number < 0 ? 0 : number;
}

// Answers 1 once after DirectPlay made this machine the host, and then clears the latch.
int NetGameNowHosting() {
    MultiplayerState& s = State();
    if (s.session) s.session->Poll();
    const int answer = s.nowHost ? 1 : 0;
    s.nowHost = false;
    return answer;
}
