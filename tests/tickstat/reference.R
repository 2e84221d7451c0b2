# The field's methods on the very runs tickstat compared, as references for
# its host calls with several runs a side: limma's moderated t of each
# run's typical gap, each run weighted by the precision of its own, with a
# robust prior trended on the host's level; and edgeR's quasi-likelihood F
# test of the long gaps as counts. A host's p is the smaller of the two,
# doubled (the typical gap's alone, undoubled, where no run has a long gap),
# adjusted across the fleet by Benjamini and Hochberg's method.
#
# Reads the runs (fleet, host, side, typical, se2, long, gaps), one line a
# run; writes one line a host called: fleet, host, -1 (better) or 1 (worse).
suppressPackageStartupMessages({
    library(limma)
    library(edgeR)
})
args <- commandArgs(trailingOnly = TRUE)
runs <- read.table(args[1], header = TRUE)
alpha <- 0.05
calls <- list()
for (fleet in split(runs, runs$fleet)) {
    fleet <- fleet[order(fleet$host, fleet$side), ]
    hosts <- unique(fleet$host)
    per_host <- nrow(fleet) / length(hosts)
    side <- fleet$side[seq_len(per_host)]
    design <- model.matrix(~ factor(side, levels = c(0, 1)))
    shape <- function(values) matrix(values, nrow = length(hosts), byrow = TRUE)
    typical <- shape(fleet$typical)
    weights <- 1 / shape(fleet$se2)
    counts <- shape(fleet$long)
    fit <- eBayes(lmFit(typical, design, weights = weights), trend = TRUE, robust = TRUE)
    p <- fit$p.value[, 2]
    lean <- sign(fit$coefficients[, 2])
    held <- rowSums(counts) > 0
    if (sum(held) >= 3) {
        y <- DGEList(counts[held, , drop = FALSE], lib.size = rep(100, ncol(counts)))
        # Its robust prior fails on some fleets of few held hosts: then the
        # ordinary one.
        y <- tryCatch(estimateDisp(y, design, robust = TRUE), error = function(e) estimateDisp(y, design))
        test <- glmQLFTest(glmQLFit(y, design, robust = TRUE), coef = 2)
        p_long <- test$table$PValue
        long_first <- p_long < p[held]
        lean[held][long_first] <- sign(test$table$logFC[long_first])
        p[held] <- pmin(1, 2 * pmin(p[held], p_long))
    }
    q <- p.adjust(p, method = "BH")
    called <- q < alpha & lean != 0
    if (any(called)) {
        calls[[length(calls) + 1]] <- data.frame(fleet = fleet$fleet[1], host = hosts[called], call = lean[called])
    }
}
out <- if (length(calls) > 0) do.call(rbind, calls) else data.frame(fleet = integer(), host = integer(), call = integer())
write.table(out, args[2], row.names = FALSE, quote = FALSE)
