// Registers the native routines that R reaches through .C.  Dynamic lookup is
// off, but symbols are not forced, so both .C(C_name, ...) inside the package
// and .C("name", ..., PACKAGE = "chordmix") from outside reach them.
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

namespace {

#define ROUTINE(name, n, types) {#name, (DL_FUNC) & name, n, types}

const R_CMethodDef c_methods[] = {
    {NULL, NULL, 0, NULL}};

#undef ROUTINE

}  // namespace

extern "C" void R_init_chordmix(DllInfo* dll) {
  R_registerRoutines(dll, c_methods, NULL, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
