// The host's remote-control link: a local socket private to the user (a directory of mode 0700 in
// $XDG_RUNTIME_DIR, else /tmp/kobla-UID; peers of another user are turned away).
#pragma once

#include <memory>
#include <string>

#include "host/remote_link.h"

// The socket's path; empty with `why` filled when no safe place for it exists.
std::string remote_socket_path(std::string* why);

// Listens on the socket. Null when another instance already listens (`why` empty) or the socket cannot
// be made (`why` says why). A socket left behind by a crashed instance is replaced; one whose instance
// listens but takes no connections (stopped, too busy) stays its own.
std::unique_ptr<RemoteServer> remote_listen(std::string* why);

// Null when no instance listens, or none takes the connection within a second.
std::unique_ptr<RemoteClient> remote_connect();
