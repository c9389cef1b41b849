#pragma once
// An effect on every source voice that scales what the voice plays by a gain
// which moves linearly, frame by frame, toward a target. The engine's own
// volume changes take effect between mixing passes, as a step; a sound that
// starts in the middle of its wave needs a ramp finer than that. Shared by
// the files of this folder only.
#include <FAPO.h>

namespace zolt::platform {

struct VoiceGainRamp;

// One reference held by the caller; the voice whose chain carries it holds
// its own.
VoiceGainRamp* create_voice_gain_ramp();
FAPO* get_voice_gain_ramp_effect(VoiceGainRamp* ramp);
void release_voice_gain_ramp(VoiceGainRamp* ramp);
// Main thread: the next mixing pass sets the gain to from and moves it to
// to over seconds of output.
void request_voice_gain_ramp(VoiceGainRamp* ramp, float from, float to, float seconds);
// As above, from wherever the gain stands when the pass takes the request.
void request_voice_gain_fade(VoiceGainRamp* ramp, float to, float seconds);

}  // namespace zolt::platform
