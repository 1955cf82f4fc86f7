// libVorCore.so is the vor_core archive linked whole; this unit only gives the shared library
// a source of its own. The exported names are fixed by the version script made from vor/vor.h.
#include "vor/vor.h"
