// A library that the loader finds under the driver's name but that has none of its exports: the
// end-to-end tests put it first on the search path to see every program report a driver that
// cannot be loaded.
extern "C" int velcanNotADriver() { return 0; }
