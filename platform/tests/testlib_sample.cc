// A library the loader tests open: one exported function and one hidden one.
extern "C" __attribute__((visibility("default"))) int vor_sample_answer() { return 42; }

extern "C" int vor_sample_hidden() { return 7; }
