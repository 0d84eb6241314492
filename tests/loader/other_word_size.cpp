// Built for the other word size (-m32 in a 64-bit build, -m64 in a 32-bit one) under the
// driver's name: the platform refuses to load it, and the loader has to say why.
extern "C" int velOtherWordSize() { return 0; }
