// The leak checker's suppressions for the chat's window tests. A function of its own file:
// defined inline in a header it would not be emitted where nothing calls it.

// fontconfig keeps what it allocates for Qt's fonts until the process ends; that is no leak
// of ours.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
