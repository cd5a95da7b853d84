#' Simulated clusters with known graphs
#'
#' 150 observations of 6 variables in three clusters of 50, each cluster drawn
#' from a Gaussian graphical model with its own decomposable graph: a
#' multivariate normal distribution whose precision matrix is zero off the
#' graph (positive partial correlations of about 0.45 on the edges, unit
#' variances). The cluster means are several standard deviations apart:
#' (4, -4, 4, -4, 4, -4) in cluster 1, 0 in cluster 2 and (-4, 4, -4, 4, -4,
#' 4) in cluster 3. The graphs are a chain x1 - x2 - ... - x6 (cluster 1), the
#' two triangles {x1, x2, x3} and {x4, x5, x6} (cluster 2), and a star around
#' x1 with leaves x4, x5, x6 together with the edge x2 - x3 (cluster 3). The
#' rows are in cluster order.
#'
#' @format A list with
#' \describe{
#'   \item{`x`}{a 150 x 6 numeric matrix with column names `x1` to `x6`;}
#'   \item{`labels`}{an integer vector of the 150 true cluster labels, 1 to 3;}
#'   \item{`graphs`}{a list of the three true 6 x 6 adjacency matrices
#'     (integer, with the variable names as dimnames), one per cluster.}
#' }
#' @source Simulated by `data-raw/clusters.R` in the package sources.
#' @seealso [dpm_ggm()]
#' @examples
#' str(gmm_clusters, max.level = 1)
#' decompose_graph(gmm_clusters$graphs[[2]])$cliques
#' @name gmm_clusters
#' @docType data
#' @keywords datasets
NULL

#' Simulated time series with regime changes
#'
#' A series of 300 time steps of 4 variables in three regimes of 100 steps
#' (steps 1-100, 101-200 and 201-300). Within a regime the steps are
#' independent draws from a Gaussian graphical model with its own
#' decomposable graph (positive partial correlations of about 0.45 on the
#' edges, unit variances) and its own mean: 0 in regime 1, (4, -4, 4, -4) in
#' regime 2 and (-4, -4, 4, 4) in regime 3. The graphs are the chain
#' y1 - y2 - y3 - y4 (regime 1), the triangle {y1, y2, y3} with y4 on its own
#' (regime 2), and the edges y1 - y4 and y2 - y3 (regime 3).
#'
#' @format A list with
#' \describe{
#'   \item{`x`}{a 300 x 4 numeric matrix, one time step per row, with column
#'     names `y1` to `y4`;}
#'   \item{`states`}{an integer vector of the 300 true regimes, 1 to 3;}
#'   \item{`graphs`}{a list of the three true 4 x 4 adjacency matrices
#'     (integer, with the variable names as dimnames), one per regime.}
#' }
#' @source Simulated by `data-raw/regimes.R` in the package sources.
#' @seealso [ihmm_ggm()]
#' @examples
#' str(regime_series, max.level = 1)
#' matplot(regime_series$x, type = "l", lty = 1)
#' @name regime_series
#' @docType data
#' @keywords datasets
NULL
