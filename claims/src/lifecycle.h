// Load state of the claims interface: loadLodgeline, unloadLodgeline, lodgeCountJVMs.
// Hosts must not run Load/Unload concurrently with any other call.
#ifndef LODGELINE_LIFECYCLE_H_
#define LODGELINE_LIFECYCLE_H_

namespace lodgeline {

// Creates or reuses the runtime and links the client; 0, 1008, 1001, 1011, 1013 or 1014.
int LoadLodgeline();
// Unloads the client (the runtime stays); 1003 when not loaded, else 0. Closes the log.
int UnloadLodgeline();
// Number of runtimes in the process; 0 or 1998.
int CountJVMs(int* count);

}  // namespace lodgeline

#endif  // LODGELINE_LIFECYCLE_H_
