// The diagnostics window on the simulated audio service, in a fresh application: devices to
// add, the window to create, and what its list shows.
#pragma once

#include "GuiFixture.h"

#include "AudioService.h"
#include "ComObj.h"
#include "Unit1.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#define ENVIRONMENT_NAME(name) L##name
#else
#define ENVIRONMENT_NAME(name) name
#endif

namespace fs = std::filesystem;

// A stereo 48 kHz float device shows as "<name>, Stereo, 48.0 kHz, 16 Bit - <percent>".
inline UnicodeString StereoLine(const UnicodeString& name, const UnicodeString& percent)
{
    return name + u", Stereo, 48.0 kHz, 16 Bit - " + percent;
}

// "Windir" pointing at a folder made for the test, put back as it was afterwards.
class TWindowsFolder {
public:
    TWindowsFolder() : saved_(Variable(Name))
    {
        std::mt19937_64 random{std::random_device{}()};
        do
            path_ = fs::temp_directory_path() / ("windir-" + std::to_string(random() % 1000000000));
        while (!fs::create_directory(path_));
        SetVariable(Name, path_.native());
    }
    ~TWindowsFolder()
    {
        SetVariable(Name, saved_);
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TWindowsFolder(const TWindowsFolder&) = delete;
    TWindowsFolder& operator=(const TWindowsFolder&) = delete;

    // `relative` is written with '/'; the result is the platform's path, as the search gives it.
    UnicodeString AddFile(const std::string& relative)
    {
        const fs::path file = (path_ / relative).make_preferred();
        fs::create_directories(file.parent_path());
        std::ofstream(file).put('x');
        return file.u16string();
    }

private:
    using Text = fs::path::string_type;
    static constexpr const fs::path::value_type* Name = ENVIRONMENT_NAME("Windir");

    // The environment as the program reads it: the system's on Windows, the C library's (which
    // the stand-in reads) elsewhere.
    static std::optional<Text> Variable(const fs::path::value_type* name)
    {
#ifdef _WIN32
        const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
        if (size == 0)
            return std::nullopt;
        Text value(size, L'\0');
        value.resize(GetEnvironmentVariableW(name, value.data(), size));
        return value;
#else
        const char* value = std::getenv(name);
        return value ? std::optional<Text>(value) : std::nullopt;
#endif
    }
    static void SetVariable(const fs::path::value_type* name, const std::optional<Text>& value)
    {
#ifdef _WIN32
        SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
#else
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
#endif
    }

    const std::optional<Text> saved_;
    fs::path path_;
};

// The window made as the program makes it, and what its list shows.
class FormTest : public GuiTest {
protected:
    TForm1* CreateForm1()
    {
        TForm1* form = nullptr;
        Application->CreateForm(form);
        return form;
    }

    static std::vector<UnicodeString> Lines(const TForm1* form)
    {
        return LinesOf(form->ListBox1->Items());
    }

    static int ComponentCount(const TForm1* form)
    {
        return form->AudioVolumes() ? form->AudioVolumes()->Count() : 0;
    }
};

class WindowTest : public FormTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(apartment_.Result()));
        ASSERT_EQ(service_.Register(), S_OK);
        SetWin32Version(6, 1);
        GuiTest::SetUp();
        Application->Initialize();
    }

    void AddDevice(const UnicodeString& name, float volume, bool mute = false)
    {
        simaudio::DeviceDescription described;
        described.friendlyName = name;
        described.format = simaudio::MakeFloatFormat(2, 48000, false);
        described.masterVolume = volume;
        described.mute = mute;
        service_.AddDevice(described);
    }

    // The handler the window gave component `index`.
    static TOnVolumeEvent HandlerOf(const TForm1* form, int index)
    {
        return form->AudioVolumes()->Items(index)->OnMasterVolumeEvent();
    }

    // Changes a device as another program would: from a thread of its own.
    void ChangeElsewhere(const std::function<void()>& change) { std::thread(change).join(); }

    TComApartment apartment_;
    simaudio::AudioService service_;
    TWindowsFolder windowsFolder_;
};
