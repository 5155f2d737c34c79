/* SPDX-License-Identifier: MIT */
/* analysis.h -- the analysis core's .Call entry points (analysis.c). */
#ifndef TAVISK_R_ANALYSIS_H
#define TAVISK_R_ANALYSIS_H

#include <Rinternals.h>

/* Declares routines that init.c lists in its registration table, which is how R's .Call reaches
   them by name. Arguments and results are all SEXPs, so the prototypes say nothing about the R
   type or length expected. The table casts each function to DL_FUNC, which discards its signature:
   a changed parameter list needs the count in init.c changed with it, since the compiler cannot
   compare the two. */
SEXP tavisk_enum_names(SEXP enumeration);
SEXP tavisk_setting_of(SEXP name);
SEXP tavisk_setting_checked(SEXP name, SEXP value);
SEXP tavisk_fit_settings(SEXP settings);
/* Registered with 0 arguments; the explicit void makes this a full prototype, where empty
   parentheses before C23 would leave the parameters unchecked. */
SEXP tavisk_library_band_of(void);
SEXP tavisk_seed_checked(SEXP seed);
/* Registered with 9 arguments, from time to weights; a tenth would need that entry raised to 10,
   or R would reject the longer call. */
SEXP tavisk_fit_labelled(SEXP time, SEXP status, SEXP label, SEXP labels, SEXP reference,
                         SEXP weighted, SEXP coding, SEXP settings, SEXP weights);
SEXP tavisk_fit_counts(SEXP counts, SEXP settings);
SEXP tavisk_fit_contents(SEXP pointer, SEXP count_names);
SEXP tavisk_fit_at_times(SEXP pointer, SEXP times);
SEXP tavisk_fit_rows_at_times(SEXP pointer, SEXP times);
SEXP tavisk_fit_quantiles(SEXP pointer, SEXP probs);
SEXP tavisk_fit_rmeans(SEXP pointer, SEXP taus);
SEXP tavisk_fit_contrasts(SEXP pointer, SEXP pmix_a, SEXP pmix_b);
SEXP tavisk_fit_contrast_at_of(SEXP pointer, SEXP pmix_a, SEXP pmix_b, SEXP times);
SEXP tavisk_fit_summary_text(SEXP pointer, SEXP group, SEXP labels, SEXP columns, SEXP dropped);
SEXP tavisk_paper_headings_of(SEXP pointer, SEXP group, SEXP labels, SEXP at_pmix);
SEXP tavisk_range_summary_text(SEXP pointer, SEXP pmix, SEXP group, SEXP labels, SEXP columns,
                               SEXP dropped, SEXP times, SEXP decimals);
SEXP tavisk_range_envelope_of(SEXP pointer, SEXP pmix);
SEXP tavisk_estimate_cells(SEXP surv, SEXP lower, SEXP upper, SEXP decimals);
SEXP tavisk_count_texts(SEXP counts, SEXP min_count, SEXP count_round);
SEXP tavisk_fit_default_times_of(SEXP pointer);
SEXP tavisk_rmean_line(SEXP pointer, SEXP values, SEXP level, SEXP from_bootstrap);
/* .Call matches by position, so swapping curves and defined_to, both SEXPs, would still compile. */
SEXP tavisk_bootstrap_rmeans(SEXP pointer, SEXP curves, SEXP defined_to, SEXP taus);
SEXP tavisk_bootstrap_quantiles(SEXP pointer, SEXP curves, SEXP defined_to, SEXP probs);
SEXP tavisk_fit_censor_marks_of(SEXP pointer, SEXP from, SEXP to, SEXP bins);
SEXP tavisk_risk_rows_of(SEXP pointers, SEXP groups, SEXP labels, SEXP fit_labels, SEXP times);
SEXP tavisk_bootstrap_replicates(SEXP pointer, SEXP seed, SEXP first, SEXP count);
SEXP tavisk_bootstrap_statistics(SEXP curves, SEXP level, SEXP min_boot, SEXP threads);
SEXP tavisk_bootstrap_at_times(SEXP pointer, SEXP statistics, SEXP replicates, SEXP times);
/* Registered with 8 arguments, so std_err, lower and n_boot must be passed on every call, in this
   order. */
SEXP tavisk_bootstrap_text_of(SEXP pointer, SEXP seed, SEXP replicates, SEXP level, SEXP min_boot,
                              SEXP std_err, SEXP lower, SEXP n_boot);
SEXP tavisk_library_tables(SEXP time, SEXP status, SEXP sample, SEXP coding);
SEXP tavisk_labelled_tables(SEXP time, SEXP status, SEXP label, SEXP labels, SEXP coding);
SEXP tavisk_pointer_alive(SEXP pointer);
SEXP tavisk_core_version(void);

#endif
