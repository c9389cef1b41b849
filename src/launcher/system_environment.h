#pragma once
// The launcher's environment on this machine: its own folder, the user's
// documents folder and locale, the real libraries, disks, processes and
// display.
#include "launcher/game_process.h"
#include "launcher/launcher_program.h"

namespace zolt::launcher {

class SystemGammaControl : public GammaControl {
public:
    bool read_ramp(GammaRamp& ramp) override;
    bool write_ramp(const GammaRamp& ramp) override;
};

class SystemProcessControl : public ProcessControl {
public:
    uint32_t start(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder) override;
    bool wait(uint32_t* exit_code) override;

private:
    int process_ = -1;
};

// The name another launcher is recognised by. One launcher runs at a time
// for each user and installation: the lock is kept in the user's own folder
// under this name and the installation's (the launcher's folder's) mark.
constexpr const char single_instance_name[] = "QuorvaneRunningCheckMutex";
std::string get_single_instance_name(const std::string& base, const std::string& launcher_folder);

LauncherEnvironment make_system_environment(LauncherUi& ui, GammaControl& gamma, ProcessControl& processes);

}  // namespace zolt::launcher
