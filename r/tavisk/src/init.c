/* init.c -- registers the tavisk routines with R.

   The four library routines take every argument by address, counts as
   32-bit integers and reals as doubles: exactly R's .C frame, so they are
   registered as they stand and can be called by name,
       .C("estimator_", ..., PACKAGE = "tavisk").

   .C returns the (copied) arguments and has no place for a function
   result, so the double that samplemean_, samplevar_ and stepout_ return
   is lost when they are called through .C.  The three *_result routines
   below call them and store that double in one more argument. */

#include <stdint.h>

#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "tavisk.h"

/* R's integer is a 32-bit int on every platform R runs on; the library's
   counts are int32_t.  Refuse to build where the two differ. */
typedef char r_integer_is_int32[(sizeof(int) == sizeof(int32_t)) ? 1 : -1];

static void samplemean_result(const double *x, const int32_t *n, double *result) {
  *result = samplemean_(x, n);
}

static void samplevar_result(const double *x, const int32_t *n, double *result) {
  *result = samplevar_(x, n);
}

static void stepout_result(const double *tab, const int32_t *nrow, const double *t,
                           double *result) {
  *result = stepout_(tab, nrow, t);
}

static R_NativePrimitiveArgType estimator_types[14] = {
    REALSXP, INTSXP, REALSXP, INTSXP, REALSXP, INTSXP, REALSXP, INTSXP,
    REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP};
static R_NativePrimitiveArgType vector_types[2] = {REALSXP, INTSXP};
/* stepout_ (tab, nrow, t), and the vector routines with their result. */
static R_NativePrimitiveArgType real_count_real_types[3] = {REALSXP, INTSXP, REALSXP};
static R_NativePrimitiveArgType stepout_result_types[4] = {REALSXP, INTSXP, REALSXP,
                                                           REALSXP};

static const R_CMethodDef c_methods[] = {
    {"estimator_", (DL_FUNC)&estimator_, 14, estimator_types},
    {"samplemean_", (DL_FUNC)&samplemean_, 2, vector_types},
    {"samplevar_", (DL_FUNC)&samplevar_, 2, vector_types},
    {"stepout_", (DL_FUNC)&stepout_, 3, real_count_real_types},
    {"samplemean_result", (DL_FUNC)&samplemean_result, 3, real_count_real_types},
    {"samplevar_result", (DL_FUNC)&samplevar_result, 3, real_count_real_types},
    {"stepout_result", (DL_FUNC)&stepout_result, 4, stepout_result_types},
    {NULL, NULL, 0, NULL}};

void attribute_visible R_init_tavisk(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, NULL, NULL, NULL);
  /* Only the registered names can be called: no search of the shared
     object for other symbols. */
  R_useDynamicSymbols(dll, FALSE);
}
