# limma's robust prior of variances (fitFDistRobustly, as eBayes(robust =
# TRUE, trend = TRUE) fits it) of the variances given: one line a variance
# (s2, df, level; level NA for none), one line out each (scale, df).
suppressPackageStartupMessages(library(limma))
args <- commandArgs(trailingOnly = TRUE)
given <- read.table(args[1], header = TRUE)
covariate <- if (anyNA(given$level)) NULL else given$level
fit <- suppressWarnings(limma:::fitFDistRobustly(given$s2, df1 = given$df, covariate = covariate))
write.table(data.frame(scale = rep_len(fit$scale, nrow(given)), df = fit$df2.shrunk), args[2],
            row.names = FALSE, quote = FALSE)
