// The FTP library's commands: one connection at a time, kept in the library; results are 1
// for success and 0 for failure, and GetFtpFailure / GetFtpFailureText tell what the
// server said. Every call blocks until the server answers or its time-out passes.
// Strings are handed out through the core record's string service; the caller frees them.
#pragma once

int FtpConnect(const char* server, const char* user, const char* password);
int FtpConnectEx(const char* server, const char* user, const char* password, int windowFlag);
int FtpDisconnect();
int FtpDisconnectEx(int hangUp);
int FtpSetDir(const char* folder);
int FtpUpload(const char* localPath);
int FtpDownload(const char* remoteName, const char* localPath);
int FtpDownloadProgressive(const char* remoteName, const char* localPath, int size);
int FtpDelete(const char* remoteName);
int FtpFindFirst();
int FtpFindNext();
void FtpTerminateDownload();
void FtpProceedDownload();
char* GetFtpFailureText();
char* GetFtpLastString();
char* GetFtpFileName();
int GetFtpFileType();
int GetFtpFileSize();
int GetFtpProgress();
int GetFtpStatus();
int GetFtpFailure();

namespace vantor::ftp {

// The string commands in the engine's protocol: a previous result passed in is freed.
char* GetFtpFailureText(char* previous);
char* GetFtpLastString(char* previous);
char* GetFtpFileName(char* previous);

}  // namespace vantor::ftp
