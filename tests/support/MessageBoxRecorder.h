// Records every message box instead of showing it, for as long as it lives.
#pragma once

#include <standin.h>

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
