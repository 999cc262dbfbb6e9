// Linked into every executable of a sanitizer build (never into a release):
// AddressSanitizer options that hold however the program or its tests are
// started. Settings given in ASAN_OPTIONS still take precedence.
//
// intercept_tls_get_addr=0: the Firebird client and its engine plugin are
// loaded at run time and keep thread-local variables, which glibc places in
// dynamic TLS blocks taken from malloc. With the interception on, GCC 12's
// LeakSanitizer guesses each block's extent by reading a header that glibc
// stopped writing in 2.25; for a block that happens to start 16 bytes into a
// page (every new engine thread's does, and the main thread's does in about
// one allocator state in 64) it reads garbage such as 0x4ee-0x28000015f0 and
// the leak checker's tracer dies on a segmentation fault at exit, although
// every test passed. Without the interception the blocks are still found: they
// are ordinary heap blocks reached from each thread's DTV, so leaks of the
// program's own memory are reported exactly as before.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
