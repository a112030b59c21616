// The end-to-end driver, the one header its users include: the X servers it starts, the
// delaying proxy, the X client that drives input and reads pictures, the game as a child
// process, and a desktop's settings daemons. Used by the end-to-end tests and programs.
#pragma once

#include "board.hpp"
#include "child_process.hpp"
#include "delay_proxy.hpp"
#include "desktop_session.hpp"
#include "free_display.hpp"
#include "picture_check.hpp"
#include "x_servers.hpp"
#include "xclient.hpp"
