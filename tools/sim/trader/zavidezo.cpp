// The trade-kernel library that the terminal loads before the trader library: its presence is
// all the binding checks, so it exports one marker.
extern "C" __attribute__((visibility("default"))) int ZaVidezoPresent() { return 1; }
