// The library that holds ALSA's mixer for the program (MixerOnDemand loads it): its one entry
// makes the driver, which installs itself as the stand-in's mixer driver.
#include "AlsaMixer.h"
#include "DriverLibrary.h"

extern "C" standin::MixerDriver* MakeAlsaMixerDriver()
{
    return new alsamixer::AlsaMixer();
}
