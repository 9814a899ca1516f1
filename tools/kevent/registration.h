// The two in-process servers the showcase uses, found beside the program (in the build tree, or in
// an installed tree's library folder) and registered into the state root through their own
// DllRegisterServer. Registering again changes nothing, so it runs on every start: a first run
// and any later one begin alike, also after the build tree has moved.
#pragma once

namespace kevent {

// Prints what it registers; a failing step throws SFailure.
void RegisterServers();

}  // namespace kevent
