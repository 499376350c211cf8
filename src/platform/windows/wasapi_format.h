#pragma once
// Windows wave format structures to and from the layer's records.

#include <windows.h>

#include <mmreg.h>

#include "platform/wave_format.h"

namespace tavik::platform {

// The record of a format the system gave (a mix format, a closest match).
WaveFormatRecord record_of(const WAVEFORMATEX& format);

// The extensible structure for a record, with its derived sizes and the usual
// speaker layout for one and two channels.
WAVEFORMATEXTENSIBLE extensible_of(const WaveFormatRecord& record);

}  // namespace tavik::platform
