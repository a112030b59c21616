// The program object: its window, its widgets, the focus among them, and the event loop
// that hands each event to the widget under the pointer or in focus.
#include "application.hpp"

using namespace genv;

Application::Application() : XX(600), YY(700), focus(UINT32_MAX), widgets() {}

void Application::addWidget(Widget* w) {
    widgets.push_back(w);
}

void Application::Run() {
    // Without a window there is nothing to draw into and no input to wait for; the kit
    // reports the failure, so the program can end with status 1.
    if (!gout.open(XX, YY, false)) {
        return;
    }
    event ev{};
    while (gin >> ev && ev.keycode != key_escape) {
        if (ev.type == ev_mouse) {
            for (std::uint32_t i = 0; i < widgets.size(); ++i) {
                if (widgets.at(i)->is_selected(ev.pos_x, ev.pos_y)) {
                    focus = i;
                }
            }
        }
        if (focus != UINT32_MAX) {
            widgets.at(focus)->handle(ev);
        }
        // A widget registered by a handler above is drawn in this same pass.
        for (std::uint32_t i = 0; i < widgets.size(); ++i) {
            widgets.at(i)->draw();
        }
        gout << refresh;
    }
}
