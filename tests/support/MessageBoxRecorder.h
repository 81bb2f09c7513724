// Records every message box instead of showing it, for as long as it lives.
#pragma once

#include <standin.h>

#include <gmock/gmock.h>

#include <cstring>

#include <string>
#include <vector>

struct TRecordedBox {
    std::u16string text;
    std::u16string caption;
    UINT type;
    HWND owner = nullptr;
};

class TMessageBoxRecorder {
public:
    TMessageBoxRecorder()
        : previous_(standin::SetMessageBoxHandler(
              [this](HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) {
                  boxes.push_back({std::u16string(text), std::u16string(caption), type, owner});
                  return IDOK;
              }))
    {
    }
    ~TMessageBoxRecorder() { standin::SetMessageBoxHandler(std::move(previous_)); }
    TMessageBoxRecorder(const TMessageBoxRecorder&) = delete;
    TMessageBoxRecorder& operator=(const TMessageBoxRecorder&) = delete;

    std::vector<TRecordedBox> boxes;

private:
    standin::MessageBoxHandler previous_;
};

// The box the mixer's routines show when a call fails: its text under "Confirm", OK alone, no
// owner.
inline auto IsConfirmBox(std::u16string text)
{
    using testing::Field;
    return testing::AllOf(Field(&TRecordedBox::text, std::move(text)),
                          Field(&TRecordedBox::caption, u"Confirm"),
                          Field(&TRecordedBox::type, static_cast<UINT>(MB_OK)),
                          Field(&TRecordedBox::owner, static_cast<HWND>(nullptr)));
}

// Whether two structures hold the same bytes, padding included: what a call was to leave alone.
template <class T> bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
