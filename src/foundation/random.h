// Random variates and probability vectors.  Every draw comes from the host's
// generator (unif_rand, Rf_rnorm, Rf_rgamma); callers hold the generator state
// between GetRNGstate and PutRNGstate.  Nothing here keeps state.
#ifndef CHORDMIX_FOUNDATION_RANDOM_H
#define CHORDMIX_FOUNDATION_RANDOM_H

// Uniform integer in 0..n-1 by truncating u * n (one uniform draw).  O(1).
int rand_int(int n);
// The same from a uniform u already drawn.  O(1).
inline int index_of_uniform(double u, int n) { return static_cast<int>(u * n); }
// Index of a uniformly chosen non-zero entry of flags[0..n-1], count being
// the number of such entries (one uniform draw); -1 when there is none.  O(n).
int sample_from(const int* flags, int n, int count);
// The same from a uniform u already drawn.  O(n).
int sample_from(double u, const int* flags, int n, int count);
// One Dirichlet(alpha[0..n-1]) draw into out: n gamma(alpha[i], 1) draws,
// then normalised by their sum.  O(n).
void rdirichlet(const double* alpha, int n, double* out);
// Index drawn from the probabilities p[0..n-1] by inversion, subtracting each
// mass from one uniform draw (drawn even when n <= 0); -1 when the masses add
// up to no more than the draw.  O(n).
int rand_int_weighted(int n, const double* p);
// rand_int_weighted for label draws, which need a valid index: when rounding
// leaves the draw above the accumulated masses, the last index with non-zero
// probability is taken (n - 1 if every mass is 0).  Same single uniform draw.
// O(n).
int draw_index(int n, const double* p);
// Log-weights to probabilities, the largest subtracted before exponentiating
// so that no weight overflows.  O(n).
void logs_to_probs(double* v, int n);
// The same over the entries whose indicator is non-zero; others are
// untouched.  O(n).
void logs_to_probs_ind(double* v, int n, const int* ind);
// Divides the weights by their sum.  O(n).
void weights_to_probs(double* w, int n);

#endif  // CHORDMIX_FOUNDATION_RANDOM_H
