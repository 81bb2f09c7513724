// The window's report on a desktop where nothing names a Windows folder: its library line names
// the very file that serves the endpoint interfaces in this run.
#include "LayoutFixture.h"

#include "GuiFixture.h"
#include "PrivatePulseServer.h"
#include "Unit1.h"

namespace {

class ReportTest : public GuiTest {
protected:
    const DesktopEnvironment environment_;
};

TEST_F(ReportTest, NamesTheEndpointLibraryThatServesTheWindow)
{
    const pulse_test::PrivatePulseServer server({{"stereo48", "Speakers", "s16le", 48000, 2}});
    const ScopedEnvironment aim("PULSE_SERVER", server.Address());
    SetWin32Version(6, 1);
    Application->Initialize();
    TForm1* form = nullptr;
    Application->CreateForm(form);

    const std::u16string library = u"MMDevAPI: " BUILT_WINDOWS_FOLDER u"/System32/MMDevAPI.dll";
    ASSERT_EQ(form->Memo1->Lines().Count(), 3);
    EXPECT_EQ(form->Memo1->Lines().Get(1), library);
    EXPECT_TRUE(IsMapped(HostPath(form->Memo1->Lines().Get(1).substr(10))));
    EXPECT_EQ(LinesOf(form->ListBox1->Items()),
              std::vector<UnicodeString>{u"Speakers, Stereo, 48.0 kHz, 8 Bit - 100"});
    EXPECT_TRUE(boxes_.empty());
}

} // namespace
