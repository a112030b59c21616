// What a desktop's session runs beside the game: an XSETTINGS manager publishing the
// desktop's scale, and xrdb setting the screen's resources. For the desktop-scale tests and
// the measurements.
#pragma once

#include "child_process.hpp"
#include "xclient.hpp"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

// A desktop's own scale as its settings daemons publish it: xsettingsd, an XSETTINGS
// manager, publishing `settings` (the lines of its file) on screen 0 of the display. It
// reads its file again on SIGHUP.
class settings_manager {
  public:
    settings_manager(xclient& on, const std::string& display, const std::string& settings);
    ~settings_manager();
    settings_manager(const settings_manager&) = delete;
    settings_manager& operator=(const settings_manager&) = delete;
    // True once the manager owns the settings selection and has published its property.
    bool ready() const { return ready_; }
    // Publishes other settings; true once the property holds them (its serial moved on).
    bool change(const std::string& settings);
    // Ends the manager; true once the selection has no owner.
    bool stop();
    // True where xsettingsd and xrdb, which set_resources runs, are installed.
    static bool available();
    // The manager's process, -1 once it has stopped.
    pid_t pid() const { return process_ ? process_->pid() : -1; }

  private:
    xclient& on_;
    std::string file_;
    std::unique_ptr<child_process> process_;
    bool ready_ = false;
};

// The settings property's serial on screen 0 as its manager last set it, where one is.
std::optional<unsigned long> settings_serial(xclient& on);

// Sets the screen's resources to `text` with xrdb, as a desktop's session does, or removes
// them all for an empty text; true when xrdb succeeded.
bool set_resources(const std::string& display, const std::string& text);
