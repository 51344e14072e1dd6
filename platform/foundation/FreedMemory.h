#pragma once
// Gives the system back the memory the allocator holds freed. Freed blocks stay in the
// process (ready for the next allocation) until asked: after a screen full of
// pictures and rows is closed, the app's resident size would stay at its peak.

namespace pf {

// Returns the free pages of every heap to the system. Costs a pass over the heaps:
// call it when a large part of the app has just gone (a stack back at its root).
void giveBackFreedMemory();
// Times it ran in this process.
int freedMemoryGivenBack();

}  // namespace pf
