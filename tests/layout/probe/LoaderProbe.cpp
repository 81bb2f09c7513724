// The window's start-up as the program makes it, run from wherever a test has put a copy of this
// file: its Windows folder is the one laid out beside that place, so whatever lies there as the
// endpoint library is what its COM loads. It writes to standard output what the test reads:
// every message box as it is shown (the leak report at the end included), the report's line
// that names the library, and what two later requests for the enumerator's class answer.
#include "MMDevApi.h"
#include "Unit1.h"

#include <standin.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string Ascii(std::u16string_view text)
{
    std::string ascii;
    for (const char16_t c : text)
        ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return ascii;
}

int WriteBox(HWND, std::u16string_view text, std::u16string_view caption, UINT type)
{
    std::printf("box: %#x %s: %s\n", type, Ascii(caption).c_str(), Ascii(text).c_str());
    std::fflush(stdout);
    return IDOK;
}

HRESULT RequestEnumerator()
{
    IMMDeviceEnumerator* enumerator = nullptr;
    const HRESULT result =
        CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                         IID_IMMDeviceEnumerator, reinterpret_cast<void**>(&enumerator));
    if (enumerator)
        enumerator->Release();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    standin::SetMessageBoxHandler(&WriteBox);
    Application->Initialize();
    TForm1* form = nullptr;
    Application->CreateForm(form);
    std::printf("report: %s\n", Ascii(form->Memo1->Lines().Get(1)).c_str());
    for (int i = 0; i < 2; ++i)
        std::printf("request: %#010x\n", static_cast<unsigned>(RequestEnumerator()));
    std::fflush(stdout);
    return 0;
}
