// The core's one door to the services of its host process: random draws, the
// generator state, console output, interrupt checks, negative infinity, BLAS and
// LAPACK, and the protected call by which the core asks R for something that
// may raise an R error or an interrupt without letting that jump cross C++
// frames.
//
// Inside R these are R's own symbols.  The C++ unit tests compile the core with
// CHORDMIX_TEST_HOST defined and link a test host that defines the same symbols
// (scripted draws, a call log, captured output, scripted interrupts and
// elapsed-time errors).
#ifndef CHORDMIX_FOUNDATION_HOST_H
#define CHORDMIX_FOUNDATION_HOST_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#ifndef USE_FC_LEN_T
#define USE_FC_LEN_T
#endif

#ifndef CHORDMIX_TEST_HOST

#define R_NO_REMAP
#define R_NO_REMAP_RMATH
#include <R.h>
#include <Rinternals.h>
#include <Rmath.h>
#include <R_ext/BLAS.h>
#include <R_ext/Lapack.h>
#include <R_ext/Utils.h>

// Rmath.h declares the random variates under their remapped names only when
// it may also define macros such as `beta` and `choose`; the core keeps those
// names free and declares the library symbols itself.
extern "C" {
double Rf_rnorm(double mean, double sd);
double Rf_rgamma(double shape, double scale);
double Rf_rbeta(double a, double b);
double Rf_rchisq(double df);
double Rf_rbinom(double n, double p);
// Raises a user interrupt as R does on its own; no included header declares it.
void Rf_onintr(void);
}

#else  // the test host

typedef struct chordmix_test_sexp* SEXP;
typedef enum { FALSE = 0, TRUE } Rboolean;
typedef unsigned int SEXPTYPE;
typedef std::ptrdiff_t R_xlen_t;
typedef int R_len_t;
#define STRSXP 16
#define VECSXP 19
typedef size_t FC_LEN_T;
#define FCONE , (FC_LEN_T)1
#define F77_CALL(x) x##_
#define F77_NAME(x) x##_

extern "C" {
double unif_rand(void);
double Rf_rnorm(double mean, double sd);
double Rf_rgamma(double shape, double scale);
double Rf_rbeta(double a, double b);
double Rf_rchisq(double df);
double Rf_rbinom(double n, double p);
void GetRNGstate(void);
void PutRNGstate(void);
void Rprintf(const char* format, ...);
void R_CheckUserInterrupt(void);
extern double R_NegInf;

extern SEXP R_NilValue;
SEXP Rf_protect(SEXP s);
void Rf_unprotect(int n);
SEXP Rf_allocVector(SEXPTYPE type, R_xlen_t length);
SEXP Rf_mkChar(const char* text);
void SET_STRING_ELT(SEXP x, R_xlen_t i, SEXP v);
SEXP STRING_ELT(SEXP x, R_xlen_t i);
SEXP VECTOR_ELT(SEXP x, R_xlen_t i);
int TYPEOF(SEXP x);
R_len_t Rf_length(SEXP x);
const char* R_CHAR(SEXP x);
Rboolean Rf_inherits(SEXP x, const char* klass);
[[noreturn]] void Rf_error(const char* format, ...);
void Rf_onintr(void);
Rboolean R_ToplevelExec(void (*fun)(void* data), void* data);
SEXP R_tryCatch(SEXP (*body)(void* data), void* bdata, SEXP conds,
                SEXP (*handler)(SEXP cond, void* data), void* hdata,
                void (*finally)(void* data), void* fdata);

void dgemm_(const char* transa, const char* transb, const int* m, const int* n,
            const int* k, const double* alpha, const double* a, const int* lda,
            const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, FC_LEN_T transa_len, FC_LEN_T transb_len);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda,
             int* info, FC_LEN_T uplo_len);
void dposv_(const char* uplo, const int* n, const int* nrhs, double* a,
            const int* lda, double* b, const int* ldb, int* info,
            FC_LEN_T uplo_len);
}

#endif  // CHORDMIX_TEST_HOST

// A zeroed block of cells * size bytes, or null when there is no memory for
// it, released only by release_block.  Inside R it is calloc, which takes a
// large block zeroed from the system, so pages never used are never written;
// the test host counts these blocks and can make one fail.  O(1) beyond the
// allocation.
#ifndef CHORDMIX_TEST_HOST
inline void* zeroed_block(std::size_t cells, std::size_t size) { return std::calloc(cells, size); }
inline void release_block(void* block) { std::free(block); }
#else
void* zeroed_block(std::size_t cells, std::size_t size);
void release_block(void* block);
#endif

// Why a call into R, or a whole run, stopped early: nothing, a user
// interrupt, or an R error (an elapsed-time limit, say) or core error with its
// message.  Trivially destructible, with the message in a fixed buffer, so it
// may live in a frame that raising it in R jumps across.
struct HostStop {
  enum class Kind { None, Interrupt, Error };
  static constexpr std::size_t kMessageSize = 512;

  Kind kind = Kind::None;
  char message[kMessageSize] = {};  // NUL-terminated; what an Error reports

  HostStop() = default;
  // Copies message (nullptr counts as empty), truncated to fit.  O(its length).
  HostStop(Kind kind_, const char* message_) noexcept : kind(kind_) {
    for (std::size_t i = 0; message_ != nullptr && message_[i] != '\0' && i + 1 < kMessageSize; i++)
      message[i] = message_[i];
  }
};

// Runs fn(data), which may call into R, so that an R error or a user interrupt
// raised inside it comes back as the returned HostStop instead of jumping
// across the caller's frames.
//
// Method: fn runs in R_tryCatch for the condition classes "error" and
// "interrupt" (an exiting handler keeps the error's message, the first element
// of the condition), inside R_ToplevelExec.  Catching the interrupt as a
// condition, rather than letting it jump to the toplevel context, keeps R
// from handling it twice: R would print its newline, flush pending warnings
// and run options("interrupt") once inside, and again when host_raise passes
// the interrupt on.  R_ToplevelExec is the safety net for any other jump (R
// has then reported it itself); that comes back as an Error.  No C++ object
// with a destructor may live in fn's frames.  Meant for the interrupt check
// and for progress callbacks into R.
//
// Cost: fn's, plus one evaluation of R's tryCatch (some microseconds).
HostStop host_protect(void (*fn)(void* data), void* data);

// host_protect without the toplevel context: fn runs in R_tryCatch for
// "error" and "interrupt" only, so the calling handlers of whoever called the
// core stay visible to the conditions fn signals.  A progress report needs
// that: its progress conditions must reach the handlers that draw the bar,
// in this session or, through a future, in another.  A jump that no handler
// of these classes catches (a restart invoked from outside) would cross the
// core's frames, so fn must not invoke one.  Cost: that of host_protect.
HostStop host_protect_in_context(void (*fn)(void* data), void* data);

// Whether the user asked to interrupt or an elapsed-time limit (setTimeLimit)
// ran out, without jumping: R_CheckUserInterrupt under host_protect.  R raises
// a time limit as an ordinary error ("reached elapsed time limit"), so that
// comes back as an Error with R's message.  Cost: that of host_protect.
HostStop host_check_interrupt();

// Seconds on a monotonic clock, for spacing out interrupt checks: the
// system's steady clock inside R; in the test host a scripted clock.  O(1).
double host_clock_seconds();

// Passes stop on to R: an Interrupt is raised again as a user interrupt
// (Rf_onintr), an Error becomes an R error with its message, None does
// nothing.  Call it once every owned object is freed and no C++ object with a
// destructor lives in a frame between here and R: it jumps.  Rf_onintr
// returns when a calling handler resumes the interrupt (or interrupts are
// suspended), and so then does host_raise; the caller then returns as after
// a finished run.  O(1).
void host_raise(const HostStop& stop);

// Ends the current call with an R error carrying message (it does not
// return).  Only for failures the caller could not have prevented, such as
// running out of memory; called where no C++ object with a destructor is
// alive.  O(1).
[[noreturn]] void host_error(const char* message);

// Runs body() so that no allocation failure leaves a .C routine as a C++
// exception: it becomes an R error, raised once body's frames are gone.
// body holds what it allocates in owning objects, so the unwinding has freed
// all of it before the error is raised.
template <class Body>
void guard_allocation(Body body) {
  bool failed = false;
  try {
    body();
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) host_error("not enough memory for the graph");
}

#endif  // CHORDMIX_FOUNDATION_HOST_H
