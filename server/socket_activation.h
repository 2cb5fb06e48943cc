// The listening socket systemd passes to a socket-activated service: fd 3,
// announced by LISTEN_FDS=1 and LISTEN_PID (this process's id), as
// sd_listen_fds(3) reads them, without linking libsystemd.
#pragma once

#include <string>

namespace wmserver {

// -1 when no socket was passed; otherwise fd 3, once it is known to be one
// listening stream socket (else -1 and why, in `error`). The variables are
// unset either way, so that no child takes them for its own.
int passedListener(std::string& error);

}  // namespace wmserver
