# The prior of the Gaussian graphical models that make up the components of
# both samplers: its constructor, its print method, and its resolution into
# the model the core reads once the number of variables is known.

#' Prior of the Gaussian graphical model components
#'
#' Sets the prior of every component (mixture cluster or hidden state) of
#' [dpm_ggm()] and [ihmm_ggm()]: a multivariate normal distribution with mean
#' `mu` and precision matrix `K` that is zero off a decomposable graph `G`,
#' with
#' * `G`: each edge present independently with probability `edge_prob`,
#'   restricted to decomposable graphs;
#' * `K` given `G`: G-Wishart with `df` degrees of freedom and scale matrix
#'   `scale` (Roverato 2002), equivalently a hyper inverse Wishart law for the
#'   covariance (Dawid and Lauritzen 1993);
#' * `mu` given `K`: normal with mean `mean` and precision `mean_weight * K`.
#'
#' Both `scale` and `mean` apply to the data as fitted: in standardised units
#' (every column centred to mean 0 and scaled to standard deviation 1) when
#' the fitting function is called with `standardize = TRUE`, its default, and
#' in the units of the data otherwise. As the number of variables p is known
#' only when the model is fitted, `scale` and `mean` may be given as single
#' numbers that the fitting function expands to p x p and length p.
#'
#' Each component's posterior, by which every sampler of [dpm_ggm()] and
#' [ihmm_ggm()] scores labels and graph moves and draws parameters, has the
#' full posterior scale
#' \deqn{D + S + \frac{n \kappa_0}{n + \kappa_0} (\bar x - m_0)(\bar x - m_0)^T}{D + S + (n k0 / (n + k0)) (xbar - m0)(xbar - m0)^T}
#' for a component of n members with mean xbar and scatter matrix S about
#' it, D = `scale`, m0 = `mean` and k0 = `mean_weight` (Dawid and Lauritzen
#' 1993). [`predict()`][predict.dpm_ggm] and [cluster_graphs()] use the same
#' scale.
#'
#' @param df Degrees of freedom of the G-Wishart prior of the precision
#'   matrices: a single number > 0. The prior's density is proportional to
#'   |K|^((df - 2) / 2) exp(-tr(K D) / 2), a proper law for every df > 0.
#' @param scale Scale matrix D of the G-Wishart prior: `NULL` (the default)
#'   for w times the data's within-cluster shape on standardised data, with
#'   w = max(0.1, 10^(-2/p)), and the identity on data fitted in their own
#'   units; a single number > 0 for that multiple of the identity; or a p x p
#'   symmetric positive definite matrix. The within-cluster shape is the
#'   covariance of the standardised rows about their k-means centres (5
#'   centres, found under a fixed seed that leaves the session's random
#'   stream alone), scaled so that its diagonal sums to p: the data's
#'   covariance, as in the prior of Fraley and Raftery (2007), without the
#'   spread between clusters. It is shrunk toward the identity only as far
#'   as needed to keep its smallest eigenvalue at 1e-4 or more. Clusters
#'   that each fill 1/10 of the standardised data's volume have a share
#'   10^(-2/p) of its variance in every direction: a small share on few
#'   variables (0.32 at p = 4), most of it on many (0.86 at p = 30), where
#'   the centres of well separated clusters move every variable only a
#'   little. This rule recovered the clusters best on the package's panel of
#'   simulated and real data sets (see the vignette); a fixed scale either
#'   merges clusters on many variables or splits them on few, and the
#'   identity's shape blurs clusters that differ only in directions of small
#'   variance.
#' @param mean Prior mean m0 of the component means: `NULL` for zeros, a
#'   single number for that value in every variable, or a numeric vector of
#'   length p.
#' @param mean_weight Weight k0 of the prior mean, in observations: `NULL`
#'   (the default) for w / (1 - w) on standardised data, with w of `scale`,
#'   so that the spread of the cluster means makes up the rest of the data's
#'   variance (0.46 at p = 4, 6.0 at p = 30), and 0.01 on data fitted in their
#'   own units; or a single number > 0. Small values leave the component means
#'   to the data, at a cost of about log(n / k0) / 2 per variable to every
#'   cluster, which on many variables outweighs what separates clusters.
#'   Large values cost the graphs: the mean's precision is `mean_weight`
#'   times the component's, so a cluster whose mean lies far from m0 gains
#'   the term (n k0 / (n + k0)) (xbar - m0)(xbar - m0)^T in its posterior
#'   scale (see Details), a dependence along its direction from m0 that its
#'   members need not have. On well separated clusters, where the graphs
#'   matter more than finding the clusters, a small weight such as 0.05
#'   recovers the graphs far better (see the vignette).
#' @param edge_prob Prior probability of each edge: `NULL` (the default)
#'   for min(1/2, 1 / (p - 1)), about one expected neighbour per variable
#'   whatever the number of variables p, or a single number strictly between
#'   0 and 1. Dense graph priors at large p make every graph nearly
#'   complete, under which the posterior prefers merged clusters; the
#'   sparse default recovered the clusters best on the package's panel (see
#'   the vignette).
#' @param mean_term Deprecated, with no effect: giving it, `TRUE` or `FALSE`,
#'   warns (class `chordmix_deprecated`). The samplers always use the full
#'   posterior scale (see Details). It will be removed in the next release.
#' @return An object of class `ggm_prior`: a list with the five other arguments,
#'   `scale`, `mean` and `mean_weight` as given (`NULL`, a number, or a matrix
#'   or vector).
#'   It prints as a short description.
#' @references
#' Dawid, A. P. and Lauritzen, S. L. (1993). Hyper Markov laws in the
#' statistical analysis of decomposable graphical models. *The Annals of
#' Statistics*, 21(3), 1272--1317.
#'
#' Fraley, C. and Raftery, A. E. (2007). Bayesian regularization for normal
#' mixture estimation and model-based clustering. *Journal of
#' Classification*, 24(2), 155--181.
#'
#' Roverato, A. (2002). Hyper inverse Wishart distribution for
#' non-decomposable graphs and its application to Bayesian inference for
#' Gaussian graphical models. *Scandinavian Journal of Statistics*, 29(3),
#' 391--411.
#' @seealso [dpm_ggm()], [ihmm_ggm()].
#' @examples
#' ggm_prior()
#' # Sparser graphs, and a vaguer precision prior.
#' ggm_prior(df = 5, scale = 2, edge_prob = 0.2)
#' set.seed(1)
#' x <- gmm_clusters$x[c(1:10, 51:60, 101:110), ]
#' fit <- dpm_ggm(x, n_burn = 10, n_reps = 10, prior = ggm_prior(edge_prob = 0.2),
#'   progress = FALSE)
#' fit$prior
#' @export
ggm_prior <- function(df = 3, scale = NULL, mean = NULL, mean_weight = NULL,
                      edge_prob = NULL, mean_term) {
  call <- sys.call()
  if (!missing(mean_term)) {
    warn_deprecated(mean_term_deprecation, call)
  }
  prior <- structure(
    list(df = df, scale = scale, mean = mean, mean_weight = mean_weight, edge_prob = edge_prob),
    class = "ggm_prior"
  )
  check_ggm_prior(prior, call = call)
}

# The fields of a prior. Priors and models made before `mean_term` was
# deprecated also carry that field; every reader ignores it.
prior_fields <- c("df", "scale", "mean", "mean_weight", "edge_prob")

mean_term_deprecation <- paste(
  "`mean_term` is deprecated and has no effect: the samplers always use the full",
  "posterior scale D + S + (n k0 / (n + k0)) (xbar - m0)(xbar - m0)^T.",
  "It will be removed in the next release."
)

#' Check the fields of a prior
#'
#' Used by [ggm_prior()], where the fields are its arguments, and again when
#' a fit resolves the prior, where they are fields of the `prior` argument
#' (which a user may have edited). O(p^3) for a scale matrix.
#'
#' @param prior A list with the fields of a `ggm_prior`.
#' @param field How a message names field `name` of the prior.
#' @inheritParams check_whole_number
#' @return `prior` with its numbers as doubles and a matrix scale made
#'   exactly symmetric.
#' @noRd
check_ggm_prior <- function(prior, call = sys.call(-1), field = function(name) sprintf("`%s`", name)) {
  check_fields(prior, prior_fields,
    what = "a complete prior", subject = "`prior`", call = call
  )
  prior$df <- check_number(prior$df, above = 0, subject = field("df"), call = call)
  # `[<-` with a list keeps a NULL scale as a field.
  prior["scale"] <- list(check_prior_scale(prior$scale, field("scale"), call))
  if (!is.null(prior$mean)) {
    if (!is.numeric(prior$mean) || !is.null(dim(prior$mean)) || length(prior$mean) == 0 ||
      !all(is.finite(prior$mean))) {
      abort_input(
        sprintf(
          "%s must be NULL or a vector of finite numbers, not %s.",
          field("mean"), describe_value(prior$mean)
        ),
        call
      )
    }
    prior$mean <- as.double(prior$mean)
  }
  if (!is.null(prior$mean_weight)) {
    prior$mean_weight <- check_number(prior$mean_weight, above = 0,
      subject = field("mean_weight"), call = call
    )
  }
  if (!is.null(prior$edge_prob)) {
    prior$edge_prob <- check_number(prior$edge_prob,
      above = 0, below = 1,
      subject = field("edge_prob"), call = call
    )
  }
  prior
}

# NULL, a positive number, or a symmetric positive definite matrix (made
# exactly symmetric, as the core reads one triangle or the other).
check_prior_scale <- function(scale, subject, call) {
  if (is.null(scale)) {
    return(NULL)
  }
  if (is.null(dim(scale))) {
    if (is.numeric(scale) && length(scale) == 1) {
      return(check_number(scale, above = 0, subject = subject, call = call))
    }
    abort_input(
      sprintf(
        "%s must be NULL, a positive number or a symmetric positive definite matrix, not %s.",
        subject, describe_value(scale)
      ),
      call
    )
  }
  if (!is.matrix(scale) || !is.numeric(scale) || nrow(scale) != ncol(scale) ||
    nrow(scale) == 0 || !all(is.finite(scale))) {
    abort_input(
      sprintf(
        "%s must be a square matrix of finite numbers, not %s.",
        subject, describe_value(scale)
      ),
      call
    )
  }
  scale <- matrix(as.double(scale), nrow(scale))
  if (!isSymmetric(scale, tol = 100 * .Machine$double.eps)) {
    abort_input(sprintf("%s must be a symmetric matrix.", subject), call)
  }
  scale <- (scale + t(scale)) / 2
  if (inherits(tryCatch(chol(scale), error = identity), "error")) {
    abort_input(sprintf("%s must be a positive definite matrix.", subject), call)
  }
  scale
}

#' Resolve a prior for data of p variables
#'
#' Expands `scale` to a p x p matrix and `mean` to a vector of length p, the
#' form the core reads, after checking the prior's fields again. O(p^2), or
#' O(p^3) for a scale matrix.
#'
#' @param prior An object of class `ggm_prior`.
#' @param p The number of variables.
#' @param standardized Whether the data are fitted standardised, which sets
#'   the default scale.
#' @param x The data as fitted, whose within-cluster shape is the default
#'   scale's on standardised data; `NULL` for the identity's.
#' @inheritParams check_whole_number
#' @return A list with `df`, `scale` (p x p), `mean` (length p),
#'   `mean_weight` and `edge_prob`, in that order.
#' @noRd
resolve_prior <- function(prior, p, standardized, x = NULL, call = sys.call(-1)) {
  check_inherits(prior, "ggm_prior",
    what = "a prior made by ggm_prior()", subject = "`prior`", call = call
  )
  field <- function(name) sprintf("`%s` of `prior`", name)
  prior <- check_ggm_prior(prior, call = call, field = field)
  # A prior made before the deprecation may ask for D + S, which no sampler
  # offers any longer.
  if (isFALSE(prior$mean_term)) {
    warn_deprecated(
      paste(
        "`mean_term = FALSE` of `prior`, made by an earlier version, is ignored:",
        "the samplers always use the full posterior scale."
      ),
      call
    )
  }
  scale <- prior$scale
  share <- default_variance_share(p)
  if (is.null(scale)) {
    scale <- if (!standardized) {
      diag(p)
    } else if (is.null(x)) {
      share * diag(p)
    } else {
      share * default_scale_shape(x)
    }
  } else if (!is.matrix(scale)) {
    scale <- scale * diag(p)
  } else if (nrow(scale) != p) {
    abort_input(
      sprintf(
        "%s must be a %d x %d matrix, one row and column per variable of the data; it is %d x %d.",
        field("scale"), p, p, nrow(scale), ncol(scale)
      ),
      call
    )
  }
  mean <- prior$mean
  if (is.null(mean)) {
    mean <- double(p)
  } else {
    check_length(mean, c(1, p), subject = field("mean"), call = call)
    mean <- rep_len(mean, p)
  }
  list(
    df = prior$df, scale = scale, mean = mean,
    mean_weight = if (!is.null(prior$mean_weight)) {
      prior$mean_weight
    } else if (standardized) {
      share / (1 - share)
    } else {
      default_raw_mean_weight
    },
    edge_prob = if (is.null(prior$edge_prob)) default_edge_prob(p) else prior$edge_prob
  )
}

# The edge probability of the default graph prior for p variables: about one
# expected neighbour per variable, at most 1/2 (the panel's choice,
# bench/panel.R).
default_edge_prob <- function(p) {
  if (p < 2) 0.5 else min(0.5, 1 / (p - 1))
}

# The share of the standardised data's variance that the default prior gives
# a cluster in every direction: that of clusters filling 1/10 of the data's
# volume each, 10^(-2/p), but never below 0.1, which on one or two
# variables would ask for clusters too narrow to hold real ones (the panel's
# choice, bench/panel.R).
default_variance_share <- function(p) {
  max(0.1, default_volume_clusters^(-2 / p))
}
default_volume_clusters <- 10

# The shape of the default prior scale on standardised data x: the
# covariance of the rows about their k-means centres (5 centres), scaled to
# trace p.  In the regularising prior of Fraley and Raftery (2007) the scale
# is the data's covariance shrunk by the clusters' share of the volume; about
# the centres, the spread between clusters is left out of it, so the prior's
# clusters share the data's own within-cluster axes and not the directions
# that set the clusters apart.  On crabs, where every variable measures size
# and the classes differ only in directions of small variance, an identity
# scale blurs exactly those directions.  The k-means run keeps the caller's
# random stream (a local seed), so a fit's draws follow set.seed() as
# before.  A shape that is singular or nearly so (more variables than rows,
# columns that sum to a constant) is shrunk toward the identity until its
# smallest eigenvalue is default_scale_floor.  O(n p^2 + p^3) and a k-means
# fit.
default_scale_shape <- function(x) {
  p <- ncol(x)
  centres <- min(default_shape_centres, nrow(unique(x)) - 1L)
  labels <- if (centres >= 2) {
    tryCatch(with_local_seed(1, kmeans_labels(x, centres)), error = function(e) NULL)
  }
  if (!is.null(labels)) {
    x <- x - (rowsum(x, labels) / tabulate(labels))[labels, , drop = FALSE]
  }
  # crossprod() fills both triangles from one: exactly symmetric.
  shape <- crossprod(x)
  spread <- sum(diag(shape))
  if (!(spread > 0)) {
    return(diag(p))
  }
  shape <- shape * (p / spread)
  least <- min(eigen(shape, symmetric = TRUE, only.values = TRUE)$values)
  if (least < default_scale_floor) {
    weight <- (default_scale_floor - least) / (1 - least)
    shape <- (1 - weight) * shape + weight * diag(p)
  }
  shape
}
default_shape_centres <- 5L
default_scale_floor <- 1e-4

# The default mean weight on data fitted in their own units, whose scale the
# prior does not know.
default_raw_mean_weight <- 0.01

#' @export
print.ggm_prior <- function(x, ...) {
  scale <- x$scale
  scale_text <- if (is.null(scale)) {
    sprintf(
      "max(0.1, %s^(-2/p)) times the within-cluster shape on standardised data, else the identity",
      format(default_volume_clusters)
    )
  } else if (!is.matrix(scale)) {
    sprintf("%s times the identity", format(scale, digits = 4))
  } else {
    sprintf("a %d x %d matrix", nrow(scale), ncol(scale))
  }
  mean <- x$mean
  weight_text <- if (is.null(x$mean_weight)) {
    sprintf("w / (1 - w) with w the scale's multiple on standardised data, else %s",
            format(default_raw_mean_weight))
  } else {
    format(x$mean_weight, digits = 4)
  }
  mean_text <- if (is.null(mean)) {
    "0"
  } else if (length(mean) == 1) {
    format(mean, digits = 4)
  } else {
    sprintf("a vector of length %d", length(mean))
  }
  fields <- c(
    precision = sprintf("G-Wishart, %s degrees of freedom, scale %s", format(x$df, digits = 4), scale_text),
    mean = sprintf("%s, weight %s", mean_text, weight_text),
    graph = if (is.null(x$edge_prob)) {
      "each edge with probability min(1/2, 1 / (p - 1)), about one neighbour per variable"
    } else {
      sprintf("each edge with probability %s", format(x$edge_prob, digits = 4))
    }
  )
  cat("<ggm_prior> prior of the Gaussian graphical model components\n")
  cat(sprintf("  %s%s\n", formatC(paste0(names(fields), ":"), width = -12), fields), sep = "")
  invisible(x)
}
