#pragma once
// Hints that keep the lightmaps of the sectors next to the camera resident:
// their textures are stamped as used a few frames ago, so the texture budget
// does not pick them first when it needs room, yet the camera's own sector
// still counts as the most recent. The viewport update keeps every viewing
// camera's sector resident this way once a frame. Main thread only.
namespace zolt::servers {

class Sector;

// When the sector asks for it: the sectors beyond its enabled portals.
void touch_neighbour_sector_resources(const Sector& sector);
// The sectors its area record lists for prefetch.
void touch_linked_sector_resources(const Sector& sector);
// The camera's sector: both hints, and its own lightmap, when loaded,
// stamped as used now.
void keep_camera_sector_resident(const Sector& sector);

}  // namespace zolt::servers
