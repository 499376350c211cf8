#pragma once
// A small voice activity detector API over the WebRTC VAD: 16-bit mono PCM at
// 8, 16, 32 or 48 kHz in frames of 10, 20 or 30 ms.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Fvad Fvad;

// A new detector in mode 0 at 8000 Hz; NULL when memory runs out.
Fvad* fvad_new(void);
void fvad_free(Fvad* inst);

// Aggressiveness 0 (least) to 3 (most). 0 on success, -1 for another mode.
int fvad_set_mode(Fvad* inst, int mode);

// 8000, 16000, 32000 or 48000. 0 on success, -1 for another rate.
int fvad_set_sample_rate(Fvad* inst, int sample_rate);

// 1 when the frame holds voice, 0 when not, -1 when the frame length does not
// fit the sample rate.
int fvad_process(Fvad* inst, const int16_t* frame, size_t length);

#ifdef __cplusplus
}
#endif
