// The WinMM audio-mixer calls the music library makes to set the speaker volume for CD
// audio. The desktop's mixer is never touched on Linux: there are no mixer devices, so
// every caller takes its "no mixer" path. Tests may stand in one mixer device.
#pragma once

#include "platform/win32/types.h"
#include "platform/winmm/mmsystem.h"

#ifndef MIXERR_INVALLINE
#define MIXERR_INVALLINE 1024
#endif
#ifndef MIXERR_INVALCONTROL
#define MIXERR_INVALCONTROL 1025
#endif

// Only declared here. HMIXER and HMIXEROBJ name the same pointer type, so an opened handle passes
// to each call without a cast.
struct HMIXER__;
using HMIXER = HMIXER__*;
using HMIXEROBJ = HMIXER__*;
using LPHMIXER = HMIXER*;

#ifndef MAXPNAMELEN
#define MAXPNAMELEN 32
#endif
#define MIXER_SHORT_NAME_CHARS 16
#define MIXER_LONG_NAME_CHARS 64

#ifndef CALLBACK_WINDOW
#define CALLBACK_WINDOW 0x00010000
#endif
// Lies in the top bit, clear of the query kinds below, so it can be combined with them.
#define MIXER_OBJECTF_HMIXER 0x80000000
#define MIXER_GETLINEINFOF_COMPONENTTYPE 0x00000003
#define MIXER_GETLINECONTROLSF_ONEBYTYPE 0x00000002
// Zero, so combining it with other flags changes nothing.
#define MIXER_SETCONTROLDETAILSF_VALUE 0x00000000
#define MIXERLINE_COMPONENTTYPE_DST_SPEAKERS 4
#define MIXERCONTROL_CONTROLTYPE_VOLUME 0x50030001

struct MIXERCAPS {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
};

// The caller sets cbStruct and dwComponentType; mixerGetLineInfo fills the line id, the two counts
// and szName, and leaves the other fields as they were.
struct MIXERLINE {
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    DWORD_PTR dwUser;
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    CHAR szShortName[MIXER_SHORT_NAME_CHARS];
    CHAR szName[MIXER_LONG_NAME_CHARS];
};

struct MIXERCONTROL {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    CHAR szShortName[MIXER_SHORT_NAME_CHARS];
    CHAR szName[MIXER_LONG_NAME_CHARS];
    // The range in which a caller scales its volume before mixerSetControlDetails.
    struct {
        DWORD dwMinimum;
        DWORD dwMaximum;
    } Bounds;
    DWORD cSteps;
};

// The caller owns the array at pamxctrl; cbmxctrl is the size of one element, not of the array.
struct MIXERLINECONTROLS {
    DWORD cbStruct;
    DWORD dwLineID;
    DWORD dwControlType;  // with MIXER_GETLINECONTROLSF_ONEBYTYPE
    DWORD cControls;
    DWORD cbmxctrl;
    MIXERCONTROL* pamxctrl;
};

struct MIXERCONTROLDETAILS_UNSIGNED {
    DWORD dwValue;
};

// paDetails points to the caller's values, for volume a MIXERCONTROLDETAILS_UNSIGNED, and
// cbDetails gives the size of one.
struct MIXERCONTROLDETAILS {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD cChannels;
    HWND hwndOwner;  // also cMultipleItems
    DWORD cbDetails;
    void* paDetails;
};

UINT mixerGetNumDevs();
MMRESULT mixerOpen(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
// deviceId is a device number or an open handle cast to an integer.
MMRESULT mixerGetDevCaps(UINT_PTR deviceId, MIXERCAPS* caps, UINT capsSize);
MMRESULT mixerGetLineInfo(HMIXEROBJ mixer, MIXERLINE* line, DWORD flags);
MMRESULT mixerGetLineControls(HMIXEROBJ mixer, MIXERLINECONTROLS* controls, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
