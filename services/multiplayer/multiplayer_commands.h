// The multiplayer library's public commands: one session at a time over the platform's
// session transport, players numbered 1..255 on first sight, typed messages to one player
// or all, and the player, loss and new-host events as latches. Text results are handed out
// through the core record's string service; the caller frees them.
#pragma once

void ChecklistForNetConnections();
void SetNetConnection(int connection);
void SetNetConnectionAddress(int connection, const char* address);
void ChecklistForNetSessions();
void CreateNetGame(const char* sessionName, const char* playerName, int maxPlayers);
void CreateNetGameOfType(const char* sessionName, const char* playerName, int maxPlayers, int type);
void JoinNetGame(int session, const char* playerName);
// JoinNetGame without any report (1 is the first session found).
void JoinFirstNetGame(int session, const char* playerName);
int JoinOrCreateNetGame(const char* sessionName, const char* playerName, int maxPlayers, int type);
void CloseNetGame();
void ChecklistForNetPlayers();
void CreateNetPlayer(const char* name);
int CreateNetPlayerNumber(const char* name);
void DestroyNetPlayer(int player);
int NetGameExists();
int NetGameLost();
int NetPlayerCreated();
int NetPlayerDestroyed();
int NetGameNowHosting();

void SendNetMessageInteger(int player, int value);
void SendNetMessageFloat(int player, float value);
void SendNetMessageString(int player, const char* text);
void SendNetMessageMemblock(int player, int block);
void SendNetMessageMemblock(int player, int block, int guaranteed);
void SendNetMessageImage(int player, int image, int guaranteed);
void SendNetMessageBitmap(int player, int bitmap, int guaranteed);
void SendNetMessageSound(int player, int sound, int guaranteed);
void SendNetMessageMesh(int player, int mesh, int guaranteed);
void GetNetMessage();
int NetMessageExists();
int NetMessageType();
int NetMessagePlayerFrom();
int NetMessagePlayerTo();
int NetMessageInteger();
float NetMessageFloat();
// A previous result passed in is freed through the string service.
char* NetMessageString(char* previous);
void NetMessageMemblock(int block);
void NetMessageImage(int image);
void NetMessageBitmap(int bitmap);
void NetMessageSound(int sound);
void NetMessageMesh(int mesh);
int NetQueueLength();
