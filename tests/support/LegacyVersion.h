// The run time reports a version below 6, so components run in legacy mode, while this lives;
// then the one it found.
#pragma once

#include "System.h"

class TLegacyVersion {
public:
    TLegacyVersion() : major_(Win32MajorVersion()), minor_(Win32MinorVersion())
    {
        SetWin32Version(5, 1);
    }
    ~TLegacyVersion() { SetWin32Version(major_, minor_); }
    TLegacyVersion(const TLegacyVersion&) = delete;
    TLegacyVersion& operator=(const TLegacyVersion&) = delete;

private:
    DWORD major_;
    DWORD minor_;
};
