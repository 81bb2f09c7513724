#include "ResultCodes.h"

#include <cerrno>

namespace alsamixer {

MMRESULT ResultOfAlsaError(int error)
{
    switch (-error) {
    case 0:
        return MMSYSERR_NOERROR;
    case ENOMEM:
        return MMSYSERR_NOMEM;
    case EBUSY:
        return MMSYSERR_ALLOCATED;
    case EINVAL:
        return MMSYSERR_INVALPARAM;
    // The device, or the sound server behind it, is not there (any more).
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ECONNREFUSED:
    case ECONNRESET:
    case ENOTCONN:
    case EPIPE:
    case ESHUTDOWN:
        return MMSYSERR_NODRIVER;
    // The device is there but may not be used.
    case EACCES:
    case EPERM:
        return MMSYSERR_NOTENABLED;
    default:
        return MMSYSERR_ERROR;
    }
}

} // namespace alsamixer
