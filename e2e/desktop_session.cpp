// Runs xsettingsd and xrdb for the desktop-scale tests and reads the settings property's
// serial to tell when they have published.
#include "desktop_session.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

std::string installed(const char* name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

// xsettingsd reads a file only when its last line ends.
std::string whole_lines(const std::string& text) {
    return text.empty() || text.back() == '\n' ? text : text + "\n";
}

// A private file holding `text`, for a helper program to read.
std::string scratch_file(const std::string& text) {
    char name[] = "/tmp/gomoku-desktop-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) {
        ::close(fd);
    }
    std::ofstream(name, std::ios::trunc) << text;
    return name;
}

} // namespace

std::optional<unsigned long> settings_serial(xclient& on) {
    Display* d = on.display();
    const Window owner = XGetSelectionOwner(d, XInternAtom(d, "_XSETTINGS_S0", False));
    if (owner == None) {
        return std::nullopt;
    }
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<unsigned long> serial;
    if (XGetWindowProperty(d, owner, XInternAtom(d, "_XSETTINGS_SETTINGS", False), 0, 4, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 8 && count >= 8) {
        // The serial follows the byte order, in the property's own order.
        const bool big = data[0] == 1;
        unsigned long v = 0;
        for (int i = 0; i < 4; ++i) {
            v = v << 8 | data[big ? 4 + i : 7 - i];
        }
        serial = v;
    }
    if (data != nullptr) {
        XFree(data);
    }
    return serial;
}

settings_manager::settings_manager(xclient& on, const std::string& display,
                                   const std::string& settings)
    : on_(on), file_(scratch_file(whole_lines(settings))) {
    launch run = game_on(display);
    run.program = installed("xsettingsd");
    run.args = {"-c", file_};
    process_ = std::make_unique<child_process>(run);
    ready_ = eventually([&] { return settings_serial(on_).has_value(); });
}

settings_manager::~settings_manager() {
    stop();
    ::unlink(file_.c_str());
}

bool settings_manager::change(const std::string& settings) {
    const auto before = settings_serial(on_);
    std::ofstream(file_, std::ios::trunc) << whole_lines(settings);
    // A SIGHUP that reaches xsettingsd while it is still reloading for the one before can
    // go unheeded, so it is sent again while the property stays as it was.
    for (int attempt = 0; attempt < 10; ++attempt) {
        ::kill(process_->pid(), SIGHUP);
        if (eventually([&] { return settings_serial(on_) != before; }, milliseconds(500))) {
            return true;
        }
    }
    return false;
}

bool settings_manager::stop() {
    if (!process_) {
        return true;
    }
    ::kill(process_->pid(), SIGTERM);
    process_->wait_exit();
    process_.reset();
    return eventually([&] { return !settings_serial(on_).has_value(); });
}

bool settings_manager::available() {
    return !installed("xsettingsd").empty() && !installed("xrdb").empty();
}

bool set_resources(const std::string& display, const std::string& text) {
    const std::string file = scratch_file(text);
    launch run = game_on(display);
    run.program = installed("xrdb");
    run.args = text.empty() ? std::vector<std::string>{"-remove"}
                            : std::vector<std::string>{"-nocpp", "-load", file};
    child_process xrdb(run);
    const bool done = xrdb.wait_exit() == 0;
    ::unlink(file.c_str());
    return done;
}
