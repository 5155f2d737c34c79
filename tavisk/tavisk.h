/* SPDX-License-Identifier: MIT */
/* tavisk.h -- public interface of the tavisk library, version 1.1.0

   tavisk estimates the survival curve of a population that mixes two
   samples, and reports its standard error and a 95% confidence band.
   The library is four routines with a Fortran-style calling frame, so that
   R (.C), Fortran, Python (ctypes), C and Windows hosts can all load it at
   run time and call it by name:

     samplemean_   arithmetic mean of a vector
     samplevar_    sample variance of a vector, divisor n - 1
     stepout_      value of a step function stored as a two-column table
     estimator_    the mixture survival estimate, its standard error,
                   confidence limits and per-row accumulators

   The calling frame, shared by all four routines:
     - every argument is passed by address, scalars included;
     - a count is a 32-bit signed integer (int32_t) on every platform,
       never a size type; a count of zero or less means an empty vector or
       table, and nothing of that array is read or written;
     - a real is an IEEE 754 double;
     - a vector of n holds n consecutive doubles, element 1 first;
     - a two-column table of n rows holds 2n consecutive doubles stored
       column by column: the n entries of column 1 (times), then the n
       entries of column 2 (values).  Element (i,2) lies n doubles after
       element (i,1), so a table must always be passed with the row count
       it was laid out with.

   What the library promises:
     - Exact bits.  Every result is the IEEE double arithmetic of the
       formulas below, in the grouping written, with no reassociation and
       no fused multiply-add.  The same inputs give the same bits on every
       call, on every thread, whatever was called before.  The only
       platform-dependent part is the C library's exp().
     - No checks, no errors.  The routines test none of their inputs.
       Arithmetic faults (0/0, x/0, inf - inf, overflow) give IEEE
       infinities, NaNs and signed zeros, which flow into the results.
       Unordered tables are scanned as they stand.  No value of any input
       makes a routine read or write outside the extents given below; only
       invalid pointers or arrays shorter than their counts can do that.
     - No state.  Nothing is allocated, nothing is kept between calls, no
       file, environment variable or global is read, nothing is printed.
       The floating-point environment (rounding mode, exception masks) is
       neither read nor changed.  Calls may run concurrently on any
       threads, as long as no output array of one call is read or written
       by another call running at the same time.
     - Only these four symbols are exported, and the library's own calls
       among them never leave the library, even when the host defines
       functions of the same names.
*/

#ifndef TAVISK_H
#define TAVISK_H

#include <stdint.h>

/* The one statement of the version: CMake, the R package and the Python
   package all read it from these lines. */
#define TAVISK_VERSION_MAJOR 1
#define TAVISK_VERSION_MINOR 1
#define TAVISK_VERSION_PATCH 0
#define TAVISK_VERSION "1.1.0"

/* TAVISK_CALL is the calling convention of the four routines: cdecl on
   32-bit Windows (the caller removes the arguments), the platform default
   everywhere else. */
#if defined(_WIN32) && !defined(_WIN64)
#define TAVISK_CALL __cdecl
#else
#define TAVISK_CALL
#endif

/* TAVISK_API marks the four exported routines.  The library itself is
   built with hidden visibility, so nothing else leaves it. */
#if defined(_WIN32)
#define TAVISK_API
#elif defined(__GNUC__)
#define TAVISK_API __attribute__((visibility("default")))
#else
#define TAVISK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* samplemean_ -- arithmetic mean of x(1) .. x(n).

   @param x  vector of *n doubles, read.
   @param n  count, read.
   @return   s / n, where s = ((+0 + x(1)) + x(2)) + ... + x(n) is the plain
             running sum in element order and n is converted to double.
   @pre      x points to at least *n doubles when *n > 0.

   With *n <= 0 no element is read and the division is still made: *n = 0
   gives NaN (0/0), *n < 0 gives -0.  With *n = 1 the result is x(1),
   except that -0 comes back as +0. */
TAVISK_API double TAVISK_CALL samplemean_(const double *x, const int32_t *n);

/* samplevar_ -- sample variance of x(1) .. x(n), divisor n - 1, in the
   one-pass form

       q = (sum of x(i)*x(i), in element order) / n
       m = samplemean_(x, n)
       return (n * (q - m*m)) / (n - 1.0)

   @param x  vector of *n doubles, read (twice: squares, then the mean).
   @param n  count, read.
   @pre      x points to at least *n doubles when *n > 0.

   The one-pass form is deliberate and is followed to the letter: when the
   mean is large against the spread it loses accuracy, and for equal values
   the result can be slightly negative (three copies of 0.1 give about
   -1e-18).  The result is never clamped.  *n = 0 and *n = 1 give NaN;
   *n < 0 reads nothing and gives -0. */
TAVISK_API double TAVISK_CALL samplevar_(const double *x, const int32_t *n);

/* stepout_ -- value at time t of the step function stored in tab.

   @param tab   two-column table of *nrow rows, read: column 1 times,
                column 2 the value that holds up to and including each time.
   @param nrow  count, read.
   @param t     real, read.
   @return      tab(i,2) of the first row i, in row order, whose time
                satisfies tab(i,1) >= t; +0 if no row qualifies.
   @pre         tab points to at least 2 * *nrow doubles when *nrow > 0.

   The scan is linear from row 1 and stops at the first qualifying row:
   no later row is read, and column 2 is read for that one row only.  The
   test is the ordered comparison, false for NaN: a row with a NaN time
   never qualifies, and a NaN t gives +0.  Order is not assumed; an
   unordered column is scanned as it stands.  With *nrow <= 0 the table is
   not read and the result is +0. */
TAVISK_API double TAVISK_CALL stepout_(const double *tab, const int32_t *nrow, const double *t);

/* estimator_ -- survival estimate of a two-sample mixture on a grid.

   The population mixes sample 1 with weight 1 - pmix and sample 2 with
   weight pmix.  Row k of grid is one event at time tk = grid(k,1), of which
   the share fk = grid(k,2) belongs to sample 2 and 1 - fk to sample 1.
   At grid point k, with y1 and y2 the at-risk counts that stepout_ finds
   in tab1 and tab2 at tk, the routine adds the weighted hazard increments
   of both samples to the cumulative hazard and writes

       surv(k)   = exp(-cumhaz)
       sesurv(k) = sehaz * surv(k)
       upper(k)  = exp(z*sehaz - cumhaz)
       lower(k)  = exp(-cumhaz - z*sehaz),    z = 1.9600000381469727

   where sehaz is the standard error of cumhaz.  Its variance takes in the
   uncertainty of pmix, seen as a proportion in *nmix trials, that of the
   two shares at risk through the per-row accumulators infl1 and infl2,
   and the hazard terms of both samples.

   The formulas.  Every line below is IEEE double arithmetic, each
   operation rounded where it stands, in the grouping written (a term
   such as c1*dh1 that appears twice is one product, with the same bits).
   n1 and n2 are the sizes *n1 and *n2 as doubles, N is *nmix as a double,
   and p is pmix: in the lines of the point estimate as read before surv(k)
   is written, in the variance lines as read after it.  cumhaz, dpi, mart1,
   mart2, prev1, prev2, lag1, lag2, cross1 and cross2 start at +0 and carry
   from grid point to grid point; the tests y < 1 and y >= 0.5 are false
   for a NaN count.

     point estimate at grid point k, counts y1 and y2 at tk:
       r1 = y1 / n1                     r2 = y2 / n2
       a1 = (1 - p) * r1                a2 = p * r2
       den = a1 + a2
       wt1 = a1 / den                   wt2 = a2 / den
       dh1 = y1 < 1 ? +0 : (1 - fk) / y1
       dh2 = y2 < 1 ? +0 : fk / y2
       inc2 = wt2 * dh2                 inc1 = wt1 * dh1
       cumhaz = (cumhaz + inc2) + inc1

     variance:
       den2 = den * den                 pq = (1 - p) * p
       g12 = (r2 * r1) / den2
       c2 = (r1 * pq) / den2            c1 = (r2 * pq) / den2
       dpi = ((-g12) * dh1 + dpi) + g12 * dh2
       vpi = ((1 - p) * (p * (dpi * dpi))) / N
       each row i of tab1 that the walk reaches (from row *n1 down, while
       tk > time(i) is false), then each such row of tab2:
         infl1(i) = (c1*dh1 + infl1(i)) + (-c1)*dh2
         infl2(i) = (infl2(i) + (-c2)*dh1) + c2*dh2
       v1 = samplevar_(infl1, n1) / n1  v2 = samplevar_(infl2, n2) / n2
       if y1 >= 0.5:  mart1 = mart1 + ((wt1 * wt1) * dh1) / r1
       if y2 >= 0.5:  mart2 = mart2 + ((wt2 * wt2) * dh2) / r2
       lag1 = lag1 + prev1              prev1 = y1 >= 0.5 ? inc1 / r1 : +0
       cross1 = cross1 + (r1 * (c1*dh1 + (-c1)*dh2)) * lag1
       lag2 = lag2 + prev2              prev2 = y2 >= 0.5 ? inc2 / r2 : +0
       cross2 = cross2 + (((-c2)*dh1 + c2*dh2) * r2) * lag2
       x1 = -(cross1 / n1)              x2 = -(cross2 / n2)
       varhaz = (x2 + x2) + ((x1 + x1) + (((v2 + (vpi + v1)) + mart1 / n1)
                                          + mart2 / n2))
       sehaz = varhaz < 0 ? +0 : sqrt(varhaz)

   samplevar_ is the routine above, over all rows, in row order; the
   counts in n1 and n2 are those read for each use (see "Counts that change
   during the call").

   @param tab1    two-column table of *n1 rows, read: times and at-risk
                  counts of sample 1.
   @param n1      count, read: rows of tab1, length of infl1, and the size
                  of sample 1 that turns a count into a share at risk.
   @param tab2    as tab1, for sample 2, with *n2 rows.
   @param n2      count, read.
   @param pmix    real, read: the weight of sample 2.
   @param nmix    count, read: the number of trials behind pmix.
   @param grid    two-column table of *ngrid rows, read: times tk, shares fk.
   @param ngrid   count, read: rows of grid, length of the four result
                  vectors.
   @param infl1   vector of *n1 doubles, written: set to +0 on entry, then
                  row i gathers sample 1's contribution at every grid point
                  whose walk reaches it (for a sorted table, the grid points
                  at which row i is still at risk).
   @param infl2   vector of *n2 doubles, written: the same for sample 2.
   @param surv    vector of *ngrid doubles, written: the estimate.
   @param sesurv  vector of *ngrid doubles, written: its standard error.
   @param upper   vector of *ngrid doubles, written: upper limit.
   @param lower   vector of *ngrid doubles, written: lower limit.
   @pre           every pointer is valid for the extent given; with a count
                  <= 0 its arrays are neither read nor written.

   Bad values: the routine checks nothing.  *n1 = 0 (or *n2 = 0) makes
   every result NaN; *n1 < 0 drops sample 1 from the mixture; *n1 = 1 gives
   NaN standard errors and limits.  A grid time past the last time of both
   tables, or any NaN that reaches cumhaz, makes that and every later
   result NaN.  *nmix = 0 divides by zero.  *ngrid <= 0 zeroes infl1 and
   infl2 and writes nothing else.  Negative or fractional counts, pmix or
   fk outside [0, 1] are used as they stand.

   Counts that change during the call: the extents of a call are those of
   its counts on entry.  A count is read afresh where it is used (see
   below), and an output that overlaps a count can change it; the value
   read is then limited to the count's value on entry, and a value of zero
   or less means no rows.  A count that shrinks, or keeps its value, is
   used as it stands, so results differ from those of a fixed count only
   where an output made a count grow.  No value of any count, on any
   target, makes a routine read or write outside the extents that the
   counts had on entry.

   Inputs are read where they are used, not copied on entry: grid row k at
   grid point k, and *n1, *n2, *pmix, *nmix afresh at each grid point.  The
   same array may be passed for several inputs.  If an output overlaps
   another argument, the result is defined by the order of the writes: on
   entry all of infl1, then all of infl2, are set to +0; then at each grid
   point k in row order surv(k), the rows of infl1 reached by the walk from
   row *n1 down, the rows of infl2 likewise, upper(k), lower(k), and last
   sesurv(k), computed from what surv(k) holds at that moment.

   Cost.  This paragraph is the one statement of the estimator's cost.
   When an output overlaps another argument, the definition itself runs:
   at every grid row a linear search of both tables, the walks, and the
   two sample variances over all rows, in the order of reads and writes
   above, so ngrid * (n1 + n2) element operations.  Otherwise every input
   is read once and the same bits come at the following cost.  A table
   whose times are sorted (non-decreasing, no NaN), with the grid in
   ascending order of time, costs:
     - per row of the table: one write when the walks leave the row
       behind, or at the end, and two additions (the row's value and its
       square), or, where more than 24 rows leave at one grid row, two
       repeated sums (below) for all of them;
     - per grid row: a search that gallops from the previous grid row's
       answer (none when the time repeats); the point terms, formed again
       (about twenty divisions) only when the row's two counts or its share
       differ from those of the previous row (a row whose time and share
       repeat the previous row's takes neither search nor test); about
       fifteen additions and multiplications for the hazard step; the four
       sums behind the two variances (each accumulator's values and their
       squares: the sum over the rows left behind followed by as many
       additions of one value as rows still at risk), each about 50
       integer operations and 3 additions, plus about 25 integer
       operations and 2 additions for every binade (power of two) that it
       crosses between the sum of the rows left behind and its total: 2 to
       4 binades on tables built from subjects; then about a dozen
       divisions, a square root and three exp calls.  On x86-64
       processors with AVX or AVX-512 (asked at run time, on systems other
       than Windows), the sums of the grid rows of a block go 16 or 32 at
       a time through vector registers, four or eight to a register,
       binade by binade in lockstep: about 40 vector operations and one
       vector division per binade of the slowest sum of a register; a sum
       that starts at zero, or crosses it, first takes up to 80 additions
       one by one.  With AVX-512 the divisions and the square root of
       eight grid rows also go at once.
   The grid is taken in blocks of 64 rows, the work that carries from row
   to row first, then each row's sums, variance, limits and exp calls, so
   that the rows of a block overlap in the processor.  Such a call is thus
   linear in n1 + n2 + ngrid.  A grid time below an earlier one sends that
   grid row's walk below the rows that every earlier walk reached: those
   rows are updated one by one and the sums formed again from the first row
   that is not +0, about two operations per row at risk, so a descending or
   shuffled grid costs in the order of ngrid * (n1 + n2).  An unsorted
   table costs its walk and one pass over its rows at every grid row.  The
   bits are the same whichever way a call goes. */
/* clang-format off */
TAVISK_API void TAVISK_CALL estimator_(const double *tab1, const int32_t *n1,
                                       const double *tab2, const int32_t *n2,
                                       const double *pmix, const int32_t *nmix,
                                       const double *grid, const int32_t *ngrid,
                                       double *infl1, double *infl2,
                                       double *surv, double *sesurv,
                                       double *upper, double *lower);
/* clang-format on */

/* Pointer types for hosts that load the library at run time and look the
   routines up by name (dlsym, GetProcAddress), in the way zlib.h declares
   its callback types.  They carry TAVISK_CALL, so a pointer declared with
   them calls the routine in its own convention on every platform:

       tavisk_estimator_fn estimator;
       *(void **)&estimator = dlsym(lib, "estimator_");
*/
typedef double(TAVISK_CALL *tavisk_samplemean_fn)(const double *x, const int32_t *n);
typedef double(TAVISK_CALL *tavisk_samplevar_fn)(const double *x, const int32_t *n);
typedef double(TAVISK_CALL *tavisk_stepout_fn)(const double *tab, const int32_t *nrow,
                                               const double *t);
typedef void(TAVISK_CALL *tavisk_estimator_fn)(const double *tab1, const int32_t *n1,
                                               const double *tab2, const int32_t *n2,
                                               const double *pmix, const int32_t *nmix,
                                               const double *grid, const int32_t *ngrid,
                                               double *infl1, double *infl2, double *surv,
                                               double *sesurv, double *upper, double *lower);

#ifdef __cplusplus
}
#endif

#endif /* TAVISK_H */
