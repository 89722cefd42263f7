/*
 * Runs the given callable at once and returns after it.
 */
#include "app/protocol_wait.h"

void WaitForProtocol(const std::function<void()>& call) { call(); }
