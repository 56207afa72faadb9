// The diagnostics provider's property set, one table per container kind, in the order a
// reader reads them: X(kind, text length, name) with kinds U32, I32, BOOL, U64 and TEXT.
// The provider offers exactly these properties; the reader's records hold exactly these fields.
#pragma once

// Lists properties once so that the code needing them can be generated from the list. A user
// passes its own macro as X, and a table expands to one call of it per row, in row order, so a new
// row reaches each place that expands the table. Nothing separates the rows, so the user's macro
// must bring its own semicolon or comma. The length is above 0 for TEXT rows and 0 for the others.
// These system rows hold the only U64 values: 8 GiB is 8589934592 bytes, while a U32 ends at
// 4294967295.
#define DXDIAG_SYSTEM_INFO_PROPERTIES(X) \
    X(U32, 0, dwOSMajorVersion) \
    X(U32, 0, dwOSMinorVersion) \
    X(U32, 0, dwOSBuildNumber) \
    X(U32, 0, dwOSPlatformID) \
    X(U32, 0, dwDirectXVersionMajor) \
    X(U32, 0, dwDirectXVersionMinor) \
    X(TEXT, 2, szDirectXVersionLetter) \
    X(BOOL, 0, bDebug) \
    X(BOOL, 0, bNECPC98) \
    X(U64, 0, ullPhysicalMemory) \
    X(U64, 0, ullUsedPageFile) \
    X(U64, 0, ullAvailPageFile) \
    X(BOOL, 0, bNetMeetingRunning) \
    X(BOOL, 0, bIsD3D8DebugRuntimeAvailable) \
    X(BOOL, 0, bIsD3DDebugRuntime) \
    X(BOOL, 0, bIsDInput8DebugRuntimeAvailable) \
    X(BOOL, 0, bIsDInput8DebugRuntime) \
    X(BOOL, 0, bIsDMusicDebugRuntimeAvailable) \
    X(BOOL, 0, bIsDMusicDebugRuntime) \
    X(BOOL, 0, bIsDDrawDebugRuntime) \
    X(BOOL, 0, bIsDPlayDebugRuntime) \
    X(BOOL, 0, bIsDSoundDebugRuntime) \
    X(I32, 0, nD3DDebugLevel) \
    X(I32, 0, nDDrawDebugLevel) \
    X(I32, 0, nDIDebugLevel) \
    X(I32, 0, nDMusicDebugLevel) \
    X(I32, 0, nDPlayDebugLevel) \
    X(I32, 0, nDSoundDebugLevel) \
    X(I32, 0, nDShowDebugLevel) \
    X(TEXT, 260, szWindowsDir) \
    X(TEXT, 100, szBuildLab) \
    X(TEXT, 100, szDxDiagVersion) \
    X(TEXT, 100, szSetupParamEnglish) \
    X(TEXT, 200, szProcessorEnglish) \
    X(TEXT, 200, szSystemManufacturerEnglish) \
    X(TEXT, 200, szSystemModelEnglish) \
    X(TEXT, 200, szBIOSEnglish) \
    X(TEXT, 100, szPhysicalMemoryEnglish) \
    X(TEXT, 200, szCSDVersion) \
    X(TEXT, 100, szDirectXVersionEnglish) \
    X(TEXT, 100, szDirectXVersionLongEnglish) \
    X(TEXT, 200, szMachineNameLocalized) \
    X(TEXT, 100, szOSLocalized) \
    X(TEXT, 100, szOSExLocalized) \
    X(TEXT, 300, szOSExLongLocalized) \
    X(TEXT, 200, szLanguagesLocalized) \
    X(TEXT, 100, szPageFileLocalized) \
    X(TEXT, 100, szTimeLocalized) \
    X(TEXT, 200, szMachineNameEnglish) \
    X(TEXT, 100, szOSEnglish) \
    X(TEXT, 100, szOSExEnglish) \
    X(TEXT, 300, szOSExLongEnglish) \
    X(TEXT, 200, szLanguagesEnglish) \
    X(TEXT, 100, szPageFileEnglish) \
    X(TEXT, 100, szTimeEnglish)

// The file time is split into two U32 halves, so the whole value is high * 4294967296 + low:
// halves 1 and 5 give 4294967301. The size is an I32 and cannot express more than 2147483647
// bytes.
#define DXDIAG_FILE_INFO_PROPERTIES(X) \
    X(TEXT, 260, szPath) \
    X(TEXT, 260, szName) \
    X(TEXT, 50, szVersion) \
    X(TEXT, 100, szLanguageEnglish) \
    X(TEXT, 100, szLanguageLocalized) \
    X(U32, 0, dwFileTimeLow) \
    X(U32, 0, dwFileTimeHigh) \
    X(TEXT, 30, szDatestampEnglish) \
    X(TEXT, 30, szDatestampLocalized) \
    X(TEXT, 50, szAttributes) \
    X(I32, 0, lNumBytes) \
    X(BOOL, 0, bExists) \
    X(BOOL, 0, bBeta) \
    X(BOOL, 0, bDebug) \
    X(BOOL, 0, bObsolete) \
    X(BOOL, 0, bProblem)

// The last row of a table carries no backslash. A row added below it needs one on the row above,
// or the new row falls outside the macro and is compiled as ordinary code.
#define DXDIAG_SYSTEM_DEVICE_PROPERTIES(X) \
    X(TEXT, 500, szDescription) \
    X(TEXT, 300, szDeviceID)

// Backslashes join the lines before comments are removed, so a line comment inside a table would
// swallow the rows after it. Notes on single rows belong above the table.
#define DXDIAG_DIRECTX_FILES_PROPERTIES(X) \
    X(TEXT, 3000, szDXFileNotesLocalized) \
    X(TEXT, 3000, szDXFileNotesEnglish)

// The kind column decides the type, not the name's prefix: iAdapter is U32. The vendor id is TEXT
// here but U32 in the input tables. The eleven texts of length 3000 add up to 33000 characters, or
// 132000 bytes with a 4-byte wchar_t, which matters to a record that stores them in place on a
// stack.
#define DXDIAG_DISPLAY_INFO_PROPERTIES(X) \
    X(TEXT, 100, szDeviceName) \
    X(TEXT, 200, szDescription) \
    X(TEXT, 200, szKeyDeviceID) \
    X(TEXT, 200, szKeyDeviceKey) \
    X(TEXT, 200, szManufacturer) \
    X(TEXT, 100, szChipType) \
    X(TEXT, 100, szDACType) \
    X(TEXT, 100, szRevision) \
    X(TEXT, 100, szDisplayMemoryLocalized) \
    X(TEXT, 100, szDisplayMemoryEnglish) \
    X(TEXT, 100, szDisplayModeLocalized) \
    X(TEXT, 100, szDisplayModeEnglish) \
    X(U32, 0, dwWidth) \
    X(U32, 0, dwHeight) \
    X(U32, 0, dwBpp) \
    X(U32, 0, dwRefreshRate) \
    X(TEXT, 100, szMonitorName) \
    X(TEXT, 100, szMonitorMaxRes) \
    X(TEXT, 100, szDriverName) \
    X(TEXT, 100, szDriverVersion) \
    X(TEXT, 100, szDriverAttributes) \
    X(TEXT, 100, szDriverLanguageEnglish) \
    X(TEXT, 100, szDriverLanguageLocalized) \
    X(TEXT, 100, szDriverDateEnglish) \
    X(TEXT, 100, szDriverDateLocalized) \
    X(I32, 0, lDriverSize) \
    X(TEXT, 100, szMiniVdd) \
    X(TEXT, 100, szMiniVddDateLocalized) \
    X(TEXT, 100, szMiniVddDateEnglish) \
    X(I32, 0, lMiniVddSize) \
    X(TEXT, 100, szVdd) \
    X(BOOL, 0, bCanRenderWindow) \
    X(BOOL, 0, bDriverBeta) \
    X(BOOL, 0, bDriverDebug) \
    X(BOOL, 0, bDriverSigned) \
    X(BOOL, 0, bDriverSignedValid) \
    X(TEXT, 100, szDeviceIdentifier) \
    X(TEXT, 50, szDriverSignDate) \
    X(U32, 0, dwDDIVersion) \
    X(TEXT, 100, szDDIVersionEnglish) \
    X(TEXT, 100, szDDIVersionLocalized) \
    X(U32, 0, iAdapter) \
    X(TEXT, 50, szVendorId) \
    X(TEXT, 50, szDeviceId) \
    X(TEXT, 50, szSubSysId) \
    X(TEXT, 50, szRevisionId) \
    X(U32, 0, dwWHQLLevel) \
    X(BOOL, 0, bNoHardware) \
    X(BOOL, 0, bDDAccelerationEnabled) \
    X(BOOL, 0, b3DAccelerationExists) \
    X(BOOL, 0, b3DAccelerationEnabled) \
    X(BOOL, 0, bAGPEnabled) \
    X(BOOL, 0, bAGPExists) \
    X(BOOL, 0, bAGPExistenceValid) \
    X(TEXT, 100, szDXVAModes) \
    X(TEXT, 100, szDDStatusLocalized) \
    X(TEXT, 100, szDDStatusEnglish) \
    X(TEXT, 100, szD3DStatusLocalized) \
    X(TEXT, 100, szD3DStatusEnglish) \
    X(TEXT, 100, szAGPStatusLocalized) \
    X(TEXT, 100, szAGPStatusEnglish) \
    X(TEXT, 3000, szNotesLocalized) \
    X(TEXT, 3000, szNotesEnglish) \
    X(TEXT, 3000, szRegHelpText) \
    X(TEXT, 3000, szTestResultDDLocalized) \
    X(TEXT, 3000, szTestResultDDEnglish) \
    X(TEXT, 3000, szTestResultD3D7Localized) \
    X(TEXT, 3000, szTestResultD3D7English) \
    X(TEXT, 3000, szTestResultD3D8Localized) \
    X(TEXT, 3000, szTestResultD3D8English) \
    X(TEXT, 3000, szTestResultD3D9Localized) \
    X(TEXT, 3000, szTestResultD3D9English)

#define DXDIAG_DXVA_CAPS_PROPERTIES(X) \
    X(TEXT, 100, szD3DInputFormat) \
    X(TEXT, 100, szD3DOutputFormat) \
    X(TEXT, 100, szGuid) \
    X(TEXT, 100, szCaps) \
    X(U32, 0, dwNumPreviousOutputFrames) \
    X(U32, 0, dwNumForwardRefSamples) \
    X(U32, 0, dwNumBackwardRefSamples)

// szDriverPath has length 261 here and in the capture table, against 260 for the path rows of the
// other tables, so a buffer sized for those is one character short.
#define DXDIAG_SOUND_DEVICE_PROPERTIES(X) \
    X(U32, 0, dwDevnode) \
    X(TEXT, 100, szGuidDeviceID) \
    X(TEXT, 200, szHardwareID) \
    X(TEXT, 200, szRegKey) \
    X(TEXT, 100, szManufacturerID) \
    X(TEXT, 100, szProductID) \
    X(TEXT, 200, szDescription) \
    X(TEXT, 200, szDriverName) \
    X(TEXT, 261, szDriverPath) \
    X(TEXT, 100, szDriverVersion) \
    X(TEXT, 100, szDriverLanguageEnglish) \
    X(TEXT, 100, szDriverLanguageLocalized) \
    X(TEXT, 100, szDriverAttributes) \
    X(TEXT, 60, szDriverDateEnglish) \
    X(TEXT, 60, szDriverDateLocalized) \
    X(TEXT, 200, szOtherDrivers) \
    X(TEXT, 200, szProvider) \
    X(TEXT, 100, szType) \
    X(I32, 0, lNumBytes) \
    X(BOOL, 0, bDriverBeta) \
    X(BOOL, 0, bDriverDebug) \
    X(BOOL, 0, bDriverSigned) \
    X(BOOL, 0, bDriverSignedValid) \
    X(I32, 0, lAccelerationLevel) \
    X(BOOL, 0, bDefaultSoundPlayback) \
    X(BOOL, 0, bDefaultVoicePlayback) \
    X(BOOL, 0, bVoiceManager) \
    X(BOOL, 0, bEAX20Listener) \
    X(BOOL, 0, bEAX20Source) \
    X(BOOL, 0, bI3DL2Listener) \
    X(BOOL, 0, bI3DL2Source) \
    X(BOOL, 0, bZoomFX) \
    X(U32, 0, dwFlags) \
    X(U32, 0, dwMinSecondarySampleRate) \
    X(U32, 0, dwMaxSecondarySampleRate) \
    X(U32, 0, dwPrimaryBuffers) \
    X(U32, 0, dwMaxHwMixingAllBuffers) \
    X(U32, 0, dwMaxHwMixingStaticBuffers) \
    X(U32, 0, dwMaxHwMixingStreamingBuffers) \
    X(U32, 0, dwFreeHwMixingAllBuffers) \
    X(U32, 0, dwFreeHwMixingStaticBuffers) \
    X(U32, 0, dwFreeHwMixingStreamingBuffers) \
    X(U32, 0, dwMaxHw3DAllBuffers) \
    X(U32, 0, dwMaxHw3DStaticBuffers) \
    X(U32, 0, dwMaxHw3DStreamingBuffers) \
    X(U32, 0, dwFreeHw3DAllBuffers) \
    X(U32, 0, dwFreeHw3DStaticBuffers) \
    X(U32, 0, dwFreeHw3DStreamingBuffers) \
    X(U32, 0, dwTotalHwMemBytes) \
    X(U32, 0, dwFreeHwMemBytes) \
    X(U32, 0, dwMaxContigFreeHwMemBytes) \
    X(U32, 0, dwUnlockTransferRateHwBuffers) \
    X(U32, 0, dwPlayCpuOverheadSwBuffers) \
    X(TEXT, 3000, szNotesLocalized) \
    X(TEXT, 3000, szNotesEnglish) \
    X(TEXT, 3000, szRegHelpText) \
    X(TEXT, 3000, szTestResultLocalized) \
    X(TEXT, 3000, szTestResultEnglish)

// Apart from the two recording defaults and dwFormats, these rows also occur in the playback table
// with the same kind and length, but szDescription is first here and seventh there. Share code by
// name, not by position.
#define DXDIAG_SOUND_CAPTURE_PROPERTIES(X) \
    X(TEXT, 200, szDescription) \
    X(TEXT, 100, szGuidDeviceID) \
    X(TEXT, 200, szDriverName) \
    X(TEXT, 261, szDriverPath) \
    X(TEXT, 100, szDriverVersion) \
    X(TEXT, 100, szDriverLanguageEnglish) \
    X(TEXT, 100, szDriverLanguageLocalized) \
    X(TEXT, 100, szDriverAttributes) \
    X(TEXT, 60, szDriverDateEnglish) \
    X(TEXT, 60, szDriverDateLocalized) \
    X(I32, 0, lNumBytes) \
    X(BOOL, 0, bDriverBeta) \
    X(BOOL, 0, bDriverDebug) \
    X(BOOL, 0, bDefaultSoundRecording) \
    X(BOOL, 0, bDefaultVoiceRecording) \
    X(U32, 0, dwFlags) \
    X(U32, 0, dwFormats)

// Acceleration takes two flags, so present but switched off (exists 1, enabled 0) differs from
// absent (both 0). Enabled comes first here, whereas the 3D pair of the display table lists exists
// first.
#define DXDIAG_MUSIC_INFO_PROPERTIES(X) \
    X(BOOL, 0, bDMusicInstalled) \
    X(TEXT, 260, szGMFilePath) \
    X(TEXT, 100, szGMFileVersion) \
    X(BOOL, 0, bAccelerationEnabled) \
    X(BOOL, 0, bAccelerationExists) \
    X(TEXT, 3000, szNotesLocalized) \
    X(TEXT, 3000, szNotesEnglish) \
    X(TEXT, 3000, szRegHelpText) \
    X(TEXT, 3000, szTestResultLocalized) \
    X(TEXT, 3000, szTestResultEnglish)

// A length belongs to its row, not to the name: szGuid is 300 here and 100 in the other tables
// that have it, and szDescription ranges from 200 to 500.
#define DXDIAG_MUSIC_PORT_PROPERTIES(X) \
    X(TEXT, 300, szGuid) \
    X(BOOL, 0, bSoftware) \
    X(BOOL, 0, bKernelMode) \
    X(BOOL, 0, bUsesDLS) \
    X(BOOL, 0, bExternal) \
    X(U32, 0, dwMaxAudioChannels) \
    X(U32, 0, dwMaxChannelGroups) \
    X(BOOL, 0, bDefaultPort) \
    X(BOOL, 0, bOutputPort) \
    X(TEXT, 300, szDescription)

// The notes rows carry Input in their names, unlike szNotesEnglish in the sound device table, so a
// helper with one fixed notes name would miss them.
#define DXDIAG_INPUT_INFO_PROPERTIES(X) \
    X(BOOL, 0, bPollFlags) \
    X(TEXT, 3000, szInputNotesLocalized) \
    X(TEXT, 3000, szInputNotesEnglish) \
    X(TEXT, 3000, szRegHelpText)

// szFFDriverDateEnglish has no Localized partner, unlike the driver dates of the display and sound
// tables, so code that handles such rows in pairs needs an exception here.
#define DXDIAG_INPUT_DEVICE_PROPERTIES(X) \
    X(TEXT, 260, szInstanceName) \
    X(BOOL, 0, bAttached) \
    X(U32, 0, dwVendorID) \
    X(U32, 0, dwProductID) \
    X(U32, 0, dwJoystickID) \
    X(U32, 0, dwDevType) \
    X(TEXT, 260, szFFDriverName) \
    X(TEXT, 260, szFFDriverDateEnglish) \
    X(TEXT, 260, szFFDriverVersion) \
    X(I32, 0, lFFDriverSize)

#define DXDIAG_RELATED_DEVICE_PROPERTIES(X) \
    X(U32, 0, dwVendorID) \
    X(U32, 0, dwProductID) \
    X(TEXT, 260, szDescription) \
    X(TEXT, 260, szLocation) \
    X(TEXT, 260, szMatchingDeviceId) \
    X(TEXT, 260, szUpperFilters) \
    X(TEXT, 260, szService) \
    X(TEXT, 260, szLowerFilters) \
    X(TEXT, 260, szOEMData) \
    X(TEXT, 260, szFlags1) \
    X(TEXT, 260, szFlags2)

// The voice wizard rows are three Localized results followed by three English ones, not
// alternating pairs like the notes and test results. A partner lies three rows away: rows 6 and 9
// hold the full duplex test.
#define DXDIAG_NETWORK_INFO_PROPERTIES(X) \
    X(TEXT, 3000, szNetworkNotesLocalized) \
    X(TEXT, 3000, szNetworkNotesEnglish) \
    X(TEXT, 3000, szRegHelpText) \
    X(TEXT, 3000, szTestResultLocalized) \
    X(TEXT, 3000, szTestResultEnglish) \
    X(TEXT, 200, szVoiceWizardFullDuplexTestLocalized) \
    X(TEXT, 200, szVoiceWizardHalfDuplexTestLocalized) \
    X(TEXT, 200, szVoiceWizardMicTestLocalized) \
    X(TEXT, 200, szVoiceWizardFullDuplexTestEnglish) \
    X(TEXT, 200, szVoiceWizardHalfDuplexTestEnglish) \
    X(TEXT, 200, szVoiceWizardMicTestEnglish)

// A file and its path have separate rows with lengths 100 and 260, so a file name cut out of a
// valid path can still be too long for its own row.
#define DXDIAG_NETWORK_APP_PROPERTIES(X) \
    X(TEXT, 200, szName) \
    X(TEXT, 100, szGuid) \
    X(TEXT, 100, szExeFile) \
    X(TEXT, 260, szExePath) \
    X(TEXT, 50, szExeVersionLocalized) \
    X(TEXT, 50, szExeVersionEnglish) \
    X(TEXT, 100, szLauncherFile) \
    X(TEXT, 260, szLauncherPath) \
    X(TEXT, 50, szLauncherVersionLocalized) \
    X(TEXT, 50, szLauncherVersionEnglish) \
    X(BOOL, 0, bRegistryOK) \
    X(BOOL, 0, bProblem) \
    X(BOOL, 0, bFileMissing) \
    X(U32, 0, dwDXVer)

// The rows shared with the application table do not line up by position: the name takes two rows
// here and bInstalled is added, so dwDXVer is row 12 here and row 14 there.
#define DXDIAG_NETWORK_SP_PROPERTIES(X) \
    X(TEXT, 200, szNameLocalized) \
    X(TEXT, 200, szNameEnglish) \
    X(TEXT, 100, szGuid) \
    X(TEXT, 100, szFile) \
    X(TEXT, 260, szPath) \
    X(TEXT, 50, szVersionLocalized) \
    X(TEXT, 50, szVersionEnglish) \
    X(BOOL, 0, bRegistryOK) \
    X(BOOL, 0, bProblem) \
    X(BOOL, 0, bFileMissing) \
    X(BOOL, 0, bInstalled) \
    X(U32, 0, dwDXVer)

// English precedes Localized here, the reverse of the name rows in the table above. Both rows have
// the same kind and length, so the compiler would not notice a swap.
#define DXDIAG_NETWORK_ADAPTER_PROPERTIES(X) \
    X(TEXT, 200, szAdapterName) \
    X(TEXT, 200, szSPNameEnglish) \
    X(TEXT, 200, szSPNameLocalized) \
    X(TEXT, 100, szGuid) \
    X(U32, 0, dwFlags)

#define DXDIAG_VOICE_CODEC_PROPERTIES(X) \
    X(TEXT, 200, szName) \
    X(TEXT, 100, szGuid) \
    X(TEXT, 500, szDescription) \
    X(U32, 0, dwFlags) \
    X(U32, 0, dwMaxBitsPerSecond)

// ClsidFilter and ClsidCat are TEXT although their names lack the sz prefix, so class ids arrive
// as text and need parsing before they can be compared with a GUID.
#define DXDIAG_SHOW_FILTER_PROPERTIES(X) \
    X(TEXT, 1024, szName) \
    X(TEXT, 32, szVersion) \
    X(TEXT, 300, ClsidFilter) \
    X(TEXT, 260, szFileName) \
    X(TEXT, 32, szFileVersion) \
    X(TEXT, 1024, szCatName) \
    X(TEXT, 300, ClsidCat) \
    X(U32, 0, dwInputs) \
    X(U32, 0, dwOutputs) \
    X(U32, 0, dwMerit)

// The sizes are TEXT, unlike the U64 memory figures of the system table, so they cannot be added,
// and comparing them as text misleads: "9 GB" sorts after "10 GB".
#define DXDIAG_LOGICAL_DISK_PROPERTIES(X) \
    X(TEXT, 64, szDriveLetter) \
    X(TEXT, 128, szFreeSpace) \
    X(TEXT, 128, szMaxSpace) \
    X(TEXT, 128, szFileSystem) \
    X(TEXT, 512, szModel) \
    X(TEXT, 512, szPNPDeviceID) \
    X(U32, 0, dwHardDriveIndex)
// L"name" from a property name inside the tables' macros.
#define DXDIAG_WIDE2(text) L##text
// The extra step lets an argument that is itself a macro expand before L is pasted on. With TITLE
// defined as "a" this gives L"a", while DXDIAG_WIDE2(TITLE) gives the unknown name LTITLE. The
// argument must end up as a string literal, since a variable's name would be glued to the L too.
#define DXDIAG_WIDE(text) DXDIAG_WIDE2(text)
