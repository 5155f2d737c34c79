/* SPDX-License-Identifier: MIT */
/* subjects.h -- the package's own tables from one record per subject
   (subjects.c); no part of the library. */
#ifndef TAVISK_R_SUBJECTS_H
#define TAVISK_R_SUBJECTS_H

#include <Rinternals.h>

SEXP subject_tables(SEXP time, SEXP status, SEXP sample, SEXP order);

#endif
