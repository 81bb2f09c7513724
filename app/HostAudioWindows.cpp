#include "HostAudio.h"

// Windows brings its own audio service, and the application object enters COM by itself when it
// is initialised: nothing is registered or entered here.
struct THostAudio::Impl {};

THostAudio::THostAudio() = default;

THostAudio::~THostAudio() = default;
