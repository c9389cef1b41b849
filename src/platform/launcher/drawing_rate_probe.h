#pragma once
// How fast the GL driver draws the kind of pixel a lit surface of the game
// costs: a floor seen at a slant, its colour and normal textures filtered
// the way the game filters them, lit and added over itself a few times, into
// an off-screen target of a fixed size. A software renderer's speed depends
// on the processors and the threads it may use, which only a measurement on
// the machine sees.
#include <optional>

namespace zolt::platform {

// Seconds one of the probe's passes takes over a pixel: the best of a few
// rounds, after one that builds the driver's code; none when no context
// could be made or the drawing could not be set up.
std::optional<double> measure_drawing_rate();

}  // namespace zolt::platform
