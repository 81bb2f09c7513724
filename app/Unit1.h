// Module Unit1: the diagnostics window. Its start-up report names the system version and where
// the endpoint-audio library lies; its list holds one line per audio render device, kept current
// while the window is open.
#pragma once

#include "AudioVolume.h"
#include "Classes.h"
#include "DeviceLine.h"
#include "FindFile.h"
#include "Forms.h"
#include "StdCtrls.h"

#include <memory>

class TForm1 : public TForm {
public:
    TListBox* ListBox1; // line i belongs to component i
    TMemo* Memo1;       // the start-up report

    explicit TForm1(TComponent* owner);
    ~TForm1() override;

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);

    // The components in creation order; nullptr until FormCreate has made the list.
    const TList<TAudioVolume*>* AudioVolumes() const { return FAudioVolumes.get(); }

private:
    void WriteReport();
    TAudioVolume* AppendAudioVolume();
    void WriteDeviceLine(int index);
    void FreeAudioVolumes() noexcept;
    void HandleMasterVolumeEvent(TComponent* Sender, bool ByMyAction, float Volume, bool Mute);

    // Holds its components without owning them: FormDestroy frees them, then the list.
    std::unique_ptr<TList<TAudioVolume*>> FAudioVolumes;
};
