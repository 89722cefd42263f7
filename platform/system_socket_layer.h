// The socket layer of the platform the finder is built for: POSIX sockets on
// Linux, Windows Sockets on Windows.  The build picks the file that
// implements it; no code asks which one it got.
#pragma once

#include "platform/socket_layer.h"

const SocketLayer* SystemSocketLayer();
