// The socket layer on real POSIX sockets (Linux).
//
// Only our own types appear here; every POSIX header and type stays inside
// the implementation file, so the protocol core never sees them.
#pragma once

#include "platform/socket_layer.h"

// A static table of POSIX implementations of every entry of SocketLayer.
// Install it with InstallSocketLayer(PosixSocketLayer()).
const SocketLayer* PosixSocketLayer();
