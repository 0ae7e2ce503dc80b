// A shared library that is not the hook: it loads, but has no Hook to call.
extern "C" __attribute__((visibility("default"))) int NotAHook(void) {
  return 1;
}
