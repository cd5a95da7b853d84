// The core's one door to the services of its host process: random draws, the
// generator state, console output, interrupt checks, negative infinity, BLAS and
// LAPACK, and the unwind-protect call that lets an entry point clean up when an
// interrupt check does not return.
//
// Inside R these are R's own symbols.  The C++ unit tests compile the core with
// CHORDMIX_TEST_HOST defined and link a test host that defines the same symbols
// (scripted draws, a call log, captured output, scripted interrupts).
#ifndef CHORDMIX_FOUNDATION_HOST_H
#define CHORDMIX_FOUNDATION_HOST_H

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
}

#else  // the test host

#include <cstddef>

typedef struct chordmix_test_sexp* SEXP;
typedef enum { FALSE = 0, TRUE } Rboolean;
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
SEXP R_MakeUnwindCont(void);
[[noreturn]] void R_ContinueUnwind(SEXP cont);
[[noreturn]] void Rf_error(const char* format, ...);
SEXP R_UnwindProtect(SEXP (*fun)(void* data), void* data,
                     void (*cleanfun)(void* data, Rboolean jump),
                     void* cleandata, SEXP cont);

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

// Runs body(data) so that, should an interrupt check inside it not return,
// cleanup(data) still runs before the host carries the jump on (and R reports
// the interrupt or error as usual).  On a normal return cleanup(data) runs too.
// No C++ object with a destructor may live in the frames of body that a jump
// crosses.
void host_run_protected(void (*body)(void* data), void (*cleanup)(void* data),
                        void* data);

// Ends the current call with an R error carrying message (it does not
// return).  Only for failures the caller could not have prevented, such as
// running out of memory; called where no C++ object is alive.
[[noreturn]] void host_error(const char* message);

// Runs body() so that no allocation failure leaves a .C routine as a C++
// exception: it becomes an R error, raised once body's frames are gone.
// What body had allocated before the failure is not recovered.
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
