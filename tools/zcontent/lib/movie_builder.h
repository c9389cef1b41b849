#pragma once
// Movies from Ogg Theora files (.ogv): the Theora stream is taken out of
// the Ogg pages packet by packet and written as a movie's video resource
// (frame size, packet buffer size, frame duration, the frame index with its
// keyframes) and packet resource (the three header packets, then one packet
// a frame, each behind its 32-byte record). Other streams of the file, such
// as its sound, are left out: a movie's soundtrack is an Ogg Vorbis file of
// its own beside the packs.
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::tools {

struct MovieResources {
    std::vector<uint8_t> video;
    std::vector<uint8_t> packets;
};

// False, with a message naming the file, for a file without a Theora
// stream, a stream libtheora's header reader refuses, a frame size the
// engine does not play, a cropped picture or chroma other than 4:2:0.
bool build_movie_resources(const std::vector<uint8_t>& ogv, const std::string& name, MovieResources* out,
                           std::string* error);

}  // namespace zolt::tools
