// A mixer driver whose every call a test states, installed for as long as it lives.
#pragma once

#include <gmock/gmock.h>
#include <standin.h>

class MockMixerDriver : public standin::MixerDriver {
public:
    MockMixerDriver() : previous_(standin::SetMixerDriver(this)) {}
    ~MockMixerDriver() override { standin::SetMixerDriver(previous_); }

    MOCK_METHOD(UINT, GetNumDevs, (), (override));
    MOCK_METHOD(MMRESULT, Open, (LPHMIXER, UINT, DWORD_PTR, DWORD_PTR, DWORD), (override));
    MOCK_METHOD(MMRESULT, Close, (HMIXER), (override));
    MOCK_METHOD(MMRESULT, GetLineInfo, (HMIXEROBJ, LPMIXERLINEW, DWORD), (override));
    MOCK_METHOD(MMRESULT, GetLineControls, (HMIXEROBJ, LPMIXERLINECONTROLSW, DWORD), (override));
    MOCK_METHOD(MMRESULT, GetControlDetails, (HMIXEROBJ, LPMIXERCONTROLDETAILS, DWORD), (override));

private:
    standin::MixerDriver* previous_;
};
