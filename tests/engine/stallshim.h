// stallshim.h: stands in for a medium whose reads block (a network share that went away, a disk spinning up):
// while the gate is closed, reads of the files it names wait in the read call.
#pragma once

namespace stallshim {

// From now on, reads of files whose path contains `fragment`, at or beyond byte `from` of the file, wait
// until open() is called.  Covers read, pread and fread, whichever library calls them.
void close(const char *fragment, long long from = 0);
// Lets every waiting read go on.
void open();
// How many reads are waiting now.
int waiting();

} // namespace stallshim
