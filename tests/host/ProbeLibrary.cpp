// A library with nothing in it but a marker, for tests that load libraries from places.
extern "C" __attribute__((visibility("default"))) int kpallexProbeLibrary()
{
    return 1;
}
