// A loadable module without registration entry points.
extern "C" __attribute__((visibility("default"))) int KdBareModuleMarker() { return 1; }
