/*
 * Wraps a WebRTC VAD core together with the sample rate it is fed at, so callers pass frames
 * without a rate. fvad_new creates and initialises the core, the setters check their argument
 * before it reaches the core or the stored rate, and fvad_process checks the frame length against
 * the stored rate before running the core.
 */
#include "engine/vad/fvad.h"

#include <stdlib.h>

#include "webrtc/common_audio/vad/include/webrtc_vad.h"

struct Fvad {
  VadInst* core;
  int sample_rate;
};

Fvad* fvad_new(void) {
  Fvad* inst = malloc(sizeof *inst);
  if (!inst) return NULL;
  inst->core = WebRtcVad_Create();
  if (!inst->core) {
    free(inst);
    return NULL;
  }
  // Init also sets the least aggressive mode.
  if (WebRtcVad_Init(inst->core) != 0) {
    WebRtcVad_Free(inst->core);
    free(inst);
    return NULL;
  }
  // The default rate until fvad_set_sample_rate picks another; each fvad_process call hands this
  // field to the core.
  inst->sample_rate = 8000;
  return inst;
}

void fvad_free(Fvad* inst) {
  if (!inst) return;
  WebRtcVad_Free(inst->core);
  free(inst);
}

int fvad_set_mode(Fvad* inst, int mode) {
  if (!inst || mode < 0 || mode > 3) return -1;
  return WebRtcVad_set_mode(inst->core, mode) == 0 ? 0 : -1;
}

int fvad_set_sample_rate(Fvad* inst, int sample_rate) {
  if (!inst) return -1;
  switch (sample_rate) {
    case 8000:
    case 16000:
    case 32000:
    case 48000:
      inst->sample_rate = sample_rate;
      return 0;
    default:
      return -1;
  }
}

int fvad_process(Fvad* inst, const int16_t* frame, size_t length) {
  if (!inst || !frame) return -1;
  // Rejects a length that is not 10, 20 or 30 ms at the stored rate before the core sees the
  // frame; at 16000 Hz that means 160, 320 or 480 samples.
  if (WebRtcVad_ValidRateAndFrameLength(inst->sample_rate, length) != 0) return -1;
  int voiced = WebRtcVad_Process(inst->core, inst->sample_rate, frame, length);
  if (voiced < 0) return -1;
  // Any positive result from the core becomes 1.
  return voiced > 0 ? 1 : 0;
}
