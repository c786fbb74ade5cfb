// The program's defaults for AddressSanitizer's runtime, in the builds that have it (tools/CMakeLists.txt).

// The libraries a framework module brings in when it is loaded (rav1e, librsvg, gnutls, ...) keep dynamic
// thread-local storage, and this runtime's leak check crashes walking it at exit: it does not track that
// storage. Every allocation is still tracked and checked.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
