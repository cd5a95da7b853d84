// Unwind protection for the sampler entry points.
#include "foundation/host.h"

namespace {

struct ProtectedCall {
  void (*body)(void*);
  void (*cleanup)(void*);
  void* data;
};

SEXP run_body(void* call) {
  ProtectedCall* c = static_cast<ProtectedCall*>(call);
  c->body(c->data);
  return R_NilValue;
}

// R calls this both after a normal return and before it continues a jump.
void run_cleanup(void* call, Rboolean /* jump */) {
  ProtectedCall* c = static_cast<ProtectedCall*>(call);
  c->cleanup(c->data);
}

}  // namespace

void host_run_protected(void (*body)(void* data), void (*cleanup)(void* data),
                        void* data) {
  ProtectedCall call = {body, cleanup, data};
  SEXP cont = Rf_protect(R_MakeUnwindCont());
  R_UnwindProtect(run_body, &call, run_cleanup, &call, cont);
  Rf_unprotect(1);
}

void host_error(const char* message) { Rf_error("%s", message); }
