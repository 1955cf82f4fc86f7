// A library with a reference that nothing defines: binding it at load time must fail.
extern "C" int vor_sample_missing_function();

extern "C" __attribute__((visibility("default"))) int vor_sample_calls_missing() {
  return vor_sample_missing_function();
}
