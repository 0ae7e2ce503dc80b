#pragma once

namespace talvenor::platform {

// Keeps freed heap memory in the process and serves buffers of up to 16 MiB from the heap.
// The programs build and drop megabyte-sized encoded tables all the time; with the default
// settings each one is mapped fresh from the system and faulted in page by page, which made
// table encoding nine times and decoding six times slower in the codec benchmark.
// Call once at program start. `max_arenas` above 0 caps the C library's heaps per process
// (by default up to eight per core, and each keeps its freed memory): a server whose worker
// threads all build large answers at once would otherwise keep that much over again.
void TuneAllocator(int max_arenas = 0);

}  // namespace talvenor::platform

namespace talvenor::platform {

// Lets the process open as many descriptors as the system allows it (the soft limit is
// raised to the hard one): every client holds two connections, and thousands of clients
// are normal for the server.
void RaiseFileLimit();

}  // namespace talvenor::platform
