// The tables every mode of the program needs, read once at start-up before anything else runs.
#pragma once

namespace brimsolt::app {

// Loads the road tuning and the road sprite tables, the object catalogue, the reference tables, the visit cells, the
// creature tables and the template registry (built-in templates, then the custom folders).
// Failures propagate.
void load_tables();

// Sets the process heap up for generation, before anything large is allocated: every thread
// takes the one main heap, blocks up to 32 MiB come from it, freed memory stays with the
// process, and the heap grows in large steps of address space advised as huge pages where the
// kernel gives them on request. A generation touches tens of megabytes; each fresh small page
// costs a fault (about 11 us on a virtual machine), a huge page one fault for 512 of them.
// Under a limit of address space (ulimit -v), or once the system refuses a step, the heap grows
// by what each request needs, so that a limited process runs in what its work needs. Changes
// only where memory comes from, never what is computed. Does nothing under the sanitizers or
// without glibc.
void prepare_heap();

// Ends a command-line run with exit code `code`: the exit-time reports are printed, the
// standard streams flushed, and the process leaves without running the exit-time destructors
// (freeing the tables' many small blocks one by one at exit costs several milliseconds for
// nothing). Under the sanitizers it returns `code` instead, for a normal exit that their leak
// check follows.
int leave(int code);

}  // namespace brimsolt::app
