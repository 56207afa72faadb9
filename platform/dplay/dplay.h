// The session transport behind the multiplayer library, in the shape of DirectPlay 4: one
// connection (TCP/IP), compound addresses, session enumeration, host and join, players,
// send and receive with system messages. The wire protocol is our own (session_protocol.md).
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/types.h"

using DPID = DWORD;

// Sets the failure bit together with the facility, so FAILED is true for each of these codes. Code
// 30, for example, gives 0x8877001E.
#define MAKE_DPHRESULT(code) ((HRESULT)(0x88770000u | (code)))
#define DP_OK S_OK
#define DPERR_ALREADYINITIALIZED MAKE_DPHRESULT(5)
#define DPERR_ACCESSDENIED MAKE_DPHRESULT(10)
#define DPERR_BUFFERTOOSMALL MAKE_DPHRESULT(30)
#define DPERR_CANTCREATEPLAYER MAKE_DPHRESULT(70)
#define DPERR_INVALIDPLAYER MAKE_DPHRESULT(150)
#define DPERR_NOCONNECTION MAKE_DPHRESULT(170)
#define DPERR_NOMESSAGES MAKE_DPHRESULT(190)
#define DPERR_NOSESSIONS MAKE_DPHRESULT(200)
#define DPERR_TIMEOUT MAKE_DPHRESULT(210)
#define DPERR_UNINITIALIZED MAKE_DPHRESULT(220)
#define DPERR_CONNECTING MAKE_DPHRESULT(230)
#define DPERR_SESSIONLOST MAKE_DPHRESULT(240)
// These two reuse the general COM codes, so they cannot be told apart from E_INVALIDARG and
// E_FAIL.
#define DPERR_INVALIDPARAMS E_INVALIDARG
#define DPERR_GENERIC E_FAIL

// Both names are 0: as a sender it means the system, as a target it means everyone. Player ids
// therefore must not be 0.
#define DPID_SYSMSG 0u
#define DPID_ALLPLAYERS 0u
// Given to a player the host creates with DPPLAYER_SERVERPLAYER while this id is free.
// DestroyPlayer refuses it with DPERR_ACCESSDENIED.
#define DPID_SERVERPLAYER 1u

#define DPOPEN_JOIN 0x1u
#define DPOPEN_CREATE 0x2u
// Lets a peer take over when the host is lost. Without it the loss ends the session with
// DPSYS_SESSIONLOST.
#define DPSESSION_MIGRATEHOST 0x4u
#define DPSESSION_CLIENTSERVER 0x1000u
#define DPSESSION_DIRECTPLAYPROTOCOL 0x2000u
#define DPPLAYER_SERVERPLAYER 0x100u
// Relative to the process that asks: EnumPlayers sets it for the players created there.
#define DPPLAYER_LOCAL 0x8u
// Data travels over TCP whether or not this is set, so it does not alter how a message is
// delivered.
#define DPSEND_GUARANTEED 0x1u
#define DPRECEIVE_ALL 0x1u
#define DPCONNECTION_DIRECTPLAY 0x1u
#define DPESC_TIMEDOUT 0x1u
#define DPPLAYERTYPE_PLAYER 0x1u

#define DPSYS_CREATEPLAYERORGROUP 0x0003u
#define DPSYS_DESTROYPLAYERORGROUP 0x0005u
#define DPSYS_SESSIONLOST 0x0031u
// Queued in the process that has just become the host after a migration.
#define DPSYS_HOST 0x0101u

struct DPNAME {
    DWORD dwSize;
    DWORD dwFlags;
    LPSTR lpszShortNameA;
    LPSTR lpszLongNameA;
};

// Hosting reads the application, flags, player limit and name, and writes guidInstance. Joining
// picks the session by guidInstance alone. EnumSessions leaves the password, reserved and user
// fields zero.
struct DPSESSIONDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    GUID guidInstance;
    GUID guidApplication;
    DWORD dwMaxPlayers;
    DWORD dwCurrentPlayers;
    LPSTR lpszSessionNameA;
    LPSTR lpszPasswordA;
    DWORD_PTR dwReserved1;
    DWORD_PTR dwReserved2;
    DWORD_PTR dwUser1, dwUser2, dwUser3, dwUser4;
};

// lpData may be null only when dwDataSize is 0.
struct DPCOMPOUNDADDRESSELEMENT {
    GUID guidDataType;
    DWORD dwDataSize;
    LPVOID lpData;
};

// System messages as Receive hands them out (sender DPID_SYSMSG).
struct DPMSG_GENERIC {
    // Comes first in each system message, so a receiver can read it through DPMSG_GENERIC and then
    // cast to the full type.
    DWORD dwType;
};
struct DPMSG_CREATEPLAYERORGROUP {
    DWORD dwType;
    DWORD dwPlayerType;
    DPID dpId;
    // Taken after the new player was added, so it includes that player.
    DWORD dwCurrentPlayers;
    DWORD dwFlags;
};
// Carries no player count; the player has already left the table when this is queued.
struct DPMSG_DESTROYPLAYERORGROUP {
    DWORD dwType;
    DWORD dwPlayerType;
    DPID dpId;
    DWORD dwFlags;
};

using LPDPENUMCONNECTIONSCALLBACK = BOOL (*)(const GUID* serviceProvider, LPVOID connection, DWORD connectionSize,
                                             const DPNAME* name, DWORD flags, LPVOID context);
using LPDPENUMSESSIONSCALLBACK2 = BOOL (*)(const DPSESSIONDESC2* session, DWORD* timeout, DWORD flags, LPVOID context);
using LPDPENUMPLAYERSCALLBACK2 = BOOL (*)(DPID player, DWORD playerType, const DPNAME* name, DWORD flags,
                                          LPVOID context);

// Service providers and address elements.
extern const GUID DPSPGUID_TCPIP;
// Declared for callers that compare providers; this transport connects through TCP/IP only.
extern const GUID DPSPGUID_IPX;
extern const GUID DPSPGUID_MODEM;
extern const GUID DPSPGUID_SERIAL;
extern const GUID DPAID_ServiceProvider;
extern const GUID DPAID_INet;
extern const GUID DPAID_Phone;
extern const GUID DPAID_ComPort;
extern const IID IID_IDirectPlay4A;
extern const IID IID_IDirectPlayLobby3A;

// InitializeConnection must come before EnumSessions and before hosting. The player calls and Send
// fail with DPERR_NOCONNECTION until Open has returned DP_OK.
struct IDirectPlay4A : IUnknown {
    virtual HRESULT EnumConnections(const GUID* application, LPDPENUMCONNECTIONSCALLBACK callback, LPVOID context,
                                    DWORD flags) = 0;
    virtual HRESULT InitializeConnection(LPVOID connection, DWORD flags) = 0;
    // Timeout 0 takes the transport's default wait.
    virtual HRESULT EnumSessions(DPSESSIONDESC2* session, DWORD timeout, LPDPENUMSESSIONSCALLBACK2 callback,
                                 LPVOID context, DWORD flags) = 0;
    // Fails with DPERR_ALREADYINITIALIZED once a session is open; Close must come first.
    virtual HRESULT Open(DPSESSIONDESC2* session, DWORD flags) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT CreatePlayer(DPID* player, DPNAME* name, HANDLE event, LPVOID data, DWORD dataSize,
                                 DWORD flags) = 0;
    virtual HRESULT DestroyPlayer(DPID player) = 0;
    virtual HRESULT EnumPlayers(GUID* session, LPDPENUMPLAYERSCALLBACK2 callback, LPVOID context, DWORD flags) = 0;
    virtual HRESULT Send(DPID from, DPID to, DWORD flags, LPVOID data, DWORD size) = 0;
    // On entry *size is the room in data, on return the message's size. If the room is too small,
    // the message stays queued for another try.
    virtual HRESULT Receive(DPID* from, DPID* to, DWORD flags, LPVOID data, DWORD* size) = 0;

protected:
    // Protected and not virtual, so an object cannot be deleted through the interface; its
    // lifetime goes through Release.
    ~IDirectPlay4A() = default;
};

struct IDirectPlayLobby3A : IUnknown {
    // With address null (or *size too small) writes the size needed and answers
    // DPERR_BUFFERTOOSMALL.
    virtual HRESULT CreateCompoundAddress(const DPCOMPOUNDADDRESSELEMENT* elements, DWORD count, LPVOID address,
                                          DWORD* size) = 0;

protected:
    ~IDirectPlayLobby3A() = default;
};
using IDirectPlayLobbyA = IDirectPlayLobby3A;

// Stands in for CoCreateInstance(CLSID_DirectPlay, ..., iid): IID_IDirectPlay4A only.
HRESULT DirectPlayCreateInstance(REFIID iid, void** object);
// A non-null outer is refused with E_NOINTERFACE, and the other pointer and data arguments are
// ignored.
HRESULT DirectPlayLobbyCreateA(GUID* serviceProvider, IDirectPlayLobbyA** lobby, IUnknown* outer, LPVOID data,
                               DWORD dataSize);
