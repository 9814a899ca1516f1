// The showcase's scenario: a dispatcher created by its ProgID, the listeners the options name
// under the cookies 1, 2, ..., and the events posted in one round per SerializeEvents value, each
// round flushed and followed by what every listener received in it, in order.
#pragma once

#include "options.h"

namespace kevent {

// Runs it on the calling thread, which is in the multithreaded apartment; everything it creates
// is released before it returns. A failing step throws SFailure.
void RunScenario(const SOptions& options);

}  // namespace kevent
