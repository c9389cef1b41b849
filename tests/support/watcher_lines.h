#pragma once
// Assembly lines that the main tasks tests put in place of the game's have
// in common: each starts the sample level's tasks it needs, in the order it
// needs them, clears its locals and counts its frames.
#include <initializer_list>
#include <string>

namespace zolt::test {

enum class LevelTask {
    pack,                // the level's pack behind the loading screen
    statics_and_crates,  // the statics and crates, stepping the physics
    sounds,              // the sounds, which the crates and the doorway play
    fire,                // the fire
    shots_at_the_wall,   // the shots at the wall
    hud,                 // the HUD
    two_player_mode,     // the two-player mode
    rooms,               // the rooms, camera, viewport, player and bot
    menu,                // the Escape menu
    door_and_chain,      // the door to room C and the chain
};

// The assembly lines that start the tasks in that order, each with no
// argument and no delay.
inline std::string start_level_tasks(std::initializer_list<LevelTask> tasks) {
    struct Entry {
        const char* code;
        const char* what;
    };
    // By LevelTask: the sample's code resource and entry each task begins at.
    static constexpr Entry entries[] = {
        {"code(0, 6, 1)", "the level's pack behind the loading screen"},
        {"code(0, 3, 1)", "the statics and crates"},
        {"code(0, 4, 1)", "the sounds"},
        {"code(0, 5, 1)", "the fire"},
        {"code(0, 5, 2)", "the shots at the wall"},
        {"code(0, 7, 1)", "the HUD"},
        {"code(0, 8, 1)", "the two-player mode"},
        {"code(0, 9, 1)", "the rooms, camera, viewport, player and bot"},
        {"code(0, 11, 1)", "the Escape menu"},
        {"code(0, 12, 1)", "the door and the chain"},
    };
    std::string lines;
    for (const LevelTask task : tasks) {
        const Entry& entry = entries[static_cast<int>(task)];
        lines += "    push_zero\n    push_word ";
        lines += entry.code;
        lines += "\n    start_task          ; ";
        lines += entry.what;
        lines += "\n";
    }
    return lines;
}

// The lines that set each of the locals to 0 (reserve leaves them as the
// stack was).
inline std::string clear_locals(std::initializer_list<int> locals) {
    std::string lines;
    for (const int local : locals) {
        lines += "    push_zero\n    pop_local1 " + std::to_string(local) + "\n";
    }
    return lines;
}

// The lines that make a ray's result object into the local.
inline std::string make_ray_result(int local) {
    return "    set_r0 16\n    set_r2 0\n    create_object\n    push_r0\n    pop_local1 " + std::to_string(local) +
           "\n";
}

// The lines that wait for the next frame to report (the watcher's
// next_frame, with clock 0's target at the last report in target_local) and
// count it in frames_local.
inline std::string count_next_frame(int target_local, int frames_local) {
    const std::string target = std::to_string(target_local);
    const std::string frames = std::to_string(frames_local);
    return "    push_local1 " + target + "\n    call_local next_frame\n    drop1\n    push_r0\n    pop_local1 " +
           target + "\n    push_local1 " + frames + "\n    increment\n    pop_local1 " + frames + "\n";
}

}  // namespace zolt::test
