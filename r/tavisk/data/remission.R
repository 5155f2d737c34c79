# SPDX-License-Identifier: MIT
# Leukaemia remission times in weeks: the trial of Freireich et al. (1963),
# Blood 21, 699-716, as used by Gehan (1965), Biometrika 52, 203-223.
# 6-mercaptopurine (6-MP) against placebo, 21 patients each; status 1 is a
# relapse, 0 a patient still in remission (censored).  The same records as
# the library's example host, examples/estimate.c.
remission <- data.frame(
  time = c(6, 6, 6, 6, 7, 9, 10, 10, 11, 13, 16, 17, 19, 20, 22, 23, 25, 32, 32, 34, 35,
           1, 1, 2, 2, 3, 4, 4, 5, 5, 8, 8, 8, 8, 11, 11, 12, 12, 15, 17, 22, 23),
  status = c(1, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0,
             rep(1, 21)),
  group = factor(rep(c("6-MP", "placebo"), each = 21), levels = c("6-MP", "placebo"))
)
