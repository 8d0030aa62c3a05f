// Borrowed privileges: download and serput may be installed set-user-ID root, for the I/O-port
// permission only (direct_port_io.h). Once that is taken, the process gives up the borrowed
// identity for good, so that files named by the user are opened with the user's own rights.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Gives up a set-user-ID or set-group-ID identity; nothing to do for a plain process. The
// reason on failure.
std::optional<std::string> drop_borrowed_privileges();

using PrivilegeDrop = std::function<std::optional<std::string>()>;
