// A bounded randomised driver for the graph readers and the three graph entry
// points: a fixed seed and a few thousand small cases, each judged by
// conditions worked out independently of the code under test (a model of the
// file formats, chordality by simplicial vertex removal, brute-force
// primeness), so that a fault shows as a broken condition or a sanitizer
// report rather than as agreement with itself.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph_test_util.h"
#include "test_host.h"

using gt::Sets;
using Ints = std::vector<int>;
using Adj = std::vector<std::vector<int>>;

namespace {

// ---------------------------------------------------------------------------
// Graph files: a model of the two formats, valid files and their mutations.

// The whitespace-separated tokens of a text, each read as the readers
// document: an optional sign and decimal digits, nothing else, at most 31
// characters, within int.
class Tokens {
 public:
  explicit Tokens(const std::string& text) : text_(text) {}

  // The next token's value in *value and whether it is a number; false, with
  // *number false too, at the end of the text.
  bool next(int* value, bool* number) {
    *number = false;
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) pos_++;
    if (pos_ == text_.size()) return false;
    const size_t start = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_]))) pos_++;
    *number = parse(text_.substr(start, pos_ - start), value);
    return true;
  }
  // Reads a number; false for a missing token or one that is not a number.
  bool number(int* value) {
    bool ok = false;
    return next(value, &ok) && ok;
  }
  // Bytes after the last token read.
  long long rest() const { return static_cast<long long>(text_.size() - pos_); }

 private:
  static bool parse(const std::string& s, int* value) {
    if (s.size() > 31) return false;
    const size_t first = s[0] == '+' || s[0] == '-' ? 1 : 0;
    if (first == s.size()) return false;
    long long v = 0;
    for (size_t k = first; k < s.size(); k++) {
      if (s[k] < '0' || s[k] > '9') return false;
      v = std::min(v * 10 + (s[k] - '0'), 1LL << 40);  // saturates far outside int
    }
    if (s[0] == '-') v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
  }
  const std::string& text_;
  size_t pos_ = 0;
};

struct GraphFile {
  int result = 0;
  int n = 0;  // vertices afterwards; 0 when the graph stays unsized
  Adj adj;
};

// What ReadGraph should make of text: N in 1..4096 and no more than the bytes
// left, then N pairs a != b in 1..N; a bad pair keeps the edges before it.
GraphFile model_graph_file(const std::string& text) {
  Tokens t(text);
  GraphFile out;
  int n = 0;
  if (!t.number(&n) || n < 1 || n > 4096 || t.rest() < n) return out;
  out.n = n;
  out.adj.assign(n, Ints(n, 0));
  for (int i = 0; i < n; i++) {
    int a = 0;
    int b = 0;
    if (!t.number(&a) || !t.number(&b) || a < 1 || a > n || b < 1 || b > n || a == b) return out;
    out.adj[a - 1][b - 1] = out.adj[b - 1][a - 1] = 1;
  }
  out.result = 1;
  return out;
}

struct MssFile {
  int result = 0;
  Sets sets;  // empty after a failure
};

// What ReadMss should make of text: K in 0..2^20 and no more than the bytes
// left, then K sets, each m in 1..4096 (no more than the bytes left) and m
// distinct members in 1..4096, kept 0-based and ascending.
MssFile model_mss_file(const std::string& text) {
  Tokens t(text);
  MssFile out;
  int k = 0;
  if (!t.number(&k) || k < 0 || k > (1 << 20) || t.rest() < k) return out;
  Sets sets;
  for (int i = 0; i < k; i++) {
    int m = 0;
    if (!t.number(&m) || m < 1 || m > 4096 || t.rest() < m) return out;
    Ints set(m);
    for (int& x : set) {
      if (!t.number(&x) || x < 1 || x > 4096) return out;
      x--;
    }
    std::sort(set.begin(), set.end());
    if (std::adjacent_find(set.begin(), set.end()) != set.end()) return out;
    sets.push_back(set);
  }
  out.result = 1;
  out.sets = sets;
  return out;
}

std::string join(const std::vector<std::string>& tokens, std::mt19937& rng) {
  static const char* const kSpace[] = {" ", "\n", "\t", "  ", "\r\n", " \n "};
  std::uniform_int_distribution<int> pick(0, 5);
  std::string text;
  for (const auto& s : tokens) text += s + kSpace[pick(rng)];
  return text;
}

std::vector<std::string> valid_graph_tokens(std::mt19937& rng) {
  const int n = std::uniform_int_distribution<int>(1, 10)(rng);
  std::vector<std::string> t{std::to_string(n)};
  std::uniform_int_distribution<int> vertex(1, n);
  for (int i = 0; i < n && n > 1; i++) {
    const int a = vertex(rng);
    int b = vertex(rng);
    while (b == a) b = vertex(rng);
    t.push_back(std::to_string(a));
    t.push_back(std::to_string(b));
  }
  return t;
}

std::vector<std::string> valid_mss_tokens(std::mt19937& rng) {
  const int k = std::uniform_int_distribution<int>(0, 5)(rng);
  std::vector<std::string> t{std::to_string(k)};
  for (int i = 0; i < k; i++) {
    Ints members(12);
    for (int v = 0; v < 12; v++) members[v] = v + 1;
    std::shuffle(members.begin(), members.end(), rng);
    const int m = std::uniform_int_distribution<int>(1, 5)(rng);
    t.push_back(std::to_string(m));
    for (int j = 0; j < m; j++) t.push_back(std::to_string(members[j]));
  }
  return t;
}

// Numbers at and beyond every bound the readers check.
const char* const kSpecialNumbers[] = {
    "0", "-1", "1", "11", "-0", "+3", "4096", "4097", "1048576", "1048577", "2147483647",
    "2147483648", "-2147483648", "-2147483649", "4294967297", "99999999999999999999",
    "-99999999999999999999", "0000000000000000000000000000002",  // 31 characters: 2
    "00000000000000000000000000000000012",  // 35 characters: too long to be a number
    "1e3", "0x10", "--1", "+", "-", "3,"};

// One random change to a valid file's tokens or bytes.
std::string mutate(std::vector<std::string> t, std::mt19937& rng) {
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const int kind = std::uniform_int_distribution<int>(0, 6)(rng);
  if (kind == 0) {  // a token replaced by a special number
    t[below(t.size())] = kSpecialNumbers[below(std::size(kSpecialNumbers))];
  } else if (kind == 1) {  // a vertex just out of range, or an offset one
    std::string& s = t[below(t.size())];
    s = std::to_string(std::stoll(s) + (below(2) ? 1 : -1) * static_cast<long long>(1 + below(12)));
  } else if (kind == 2) {  // an extra token
    t.insert(t.begin() + below(t.size() + 1), std::to_string(below(14)));
  } else if (kind == 3 && t.size() > 1) {  // a missing token
    t.erase(t.begin() + below(t.size()));
  }
  std::string text = join(t, rng);
  if (kind == 4) {  // truncation
    text.resize(below(text.size() + 1));
  } else if (kind == 5) {  // a digit changed
    std::vector<size_t> digits;
    for (size_t i = 0; i < text.size(); i++) {
      if (std::isdigit(static_cast<unsigned char>(text[i]))) digits.push_back(i);
    }
    if (!digits.empty()) text[digits[below(digits.size())]] = static_cast<char>('0' + below(10));
  } else if (kind == 6) {  // random bytes, NUL and non-ASCII included
    const size_t count = 1 + below(4);
    for (size_t i = 0; i < count; i++) {
      const char byte = static_cast<char>(below(256));
      if (below(2) && !text.empty()) {
        text[below(text.size())] = byte;
      } else {
        text.insert(text.begin() + below(text.size() + 1), byte);
      }
    }
  }
  return text;
}

class GraphFuzz : public HostTest {
 protected:
  // Writes text, bytes as they are, to the test's file and returns its path.
  std::string& write(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
    return path_;
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_ =
      ::testing::TempDir() + "chordmix_fuzz_" + std::to_string(::getpid()) + ".txt";
};

// Readable form of a file for failure messages.
std::string shown(const std::string& text) {
  std::string s;
  for (unsigned char c : text) {
    s += std::isprint(c) ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c);
  }
  return s;
}

}  // namespace

// Every file, valid or mutated, reads exactly as the model says: the same
// result, and on success or failure the same vertices and edges (graphs) or
// the same lists, none after a failure (sets).
TEST_F(GraphFuzz, FilesReadAsTheirFormatSays) {
  std::mt19937 rng(20240917);
  for (int trial = 0; trial < 3000; trial++) {
    const bool mss = trial % 2 == 1;
    const auto tokens = mss ? valid_mss_tokens(rng) : valid_graph_tokens(rng);
    const std::string text = trial % 10 == 0 ? join(tokens, rng) : mutate(tokens, rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": \"" + shown(text) + "\"");
    std::string& path = write(text);
    Graph g;
    if (mss) {
      const MssFile want = model_mss_file(text);
      ASSERT_EQ(g.ReadMss(&path[0]), want.result);
      Sets got;
      for (int k = 0; k < g.nMss; k++) got.push_back(gt::prefix(g.Mss[k], g.MssDimens[k]));
      ASSERT_EQ(got, want.sets);
      if (want.result == 0) {
        ASSERT_EQ(g.Mss, nullptr);
        ASSERT_EQ(g.MssDimens, nullptr);
      }
    } else {
      const GraphFile want = model_graph_file(text);
      ASSERT_EQ(g.ReadGraph(&path[0]), want.result);
      ASSERT_EQ(g.nVertices, want.n);
      if (want.n == 0) {
        ASSERT_EQ(g.Edge, nullptr);
      } else {
        ASSERT_EQ(gt::adjacency(&g), want.adj);
      }
    }
  }
  EXPECT_TRUE(host::log().empty());
}

namespace {

// ---------------------------------------------------------------------------
// Adjacency arrays through the entry points.

using Mask = std::uint64_t;  // vertex sets; n <= 40
Mask bit(int v) { return Mask{1} << v; }

std::vector<Mask> neighbours(const Adj& adj) {
  std::vector<Mask> nb(adj.size(), 0);
  for (size_t v = 0; v < adj.size(); v++) {
    for (size_t u = 0; u < adj.size(); u++) {
      if (adj[v][u] != 0) nb[v] |= bit(static_cast<int>(u));
    }
  }
  return nb;
}

Ints members(Mask s) {
  Ints vs;
  for (int v = 0; s != 0; v++, s >>= 1) {
    if (s & 1) vs.push_back(v);
  }
  return vs;
}

// The maximal cliques when the graph is chordal: simplicial vertices are
// removed one after another, each with its remaining neighbours a clique
// candidate (a perfect elimination ordering), and the candidates inside
// another are dropped.  False when some step finds no simplicial vertex.
bool chordal_cliques(const std::vector<Mask>& nb, Sets* cliques) {
  const int n = static_cast<int>(nb.size());
  Mask alive = n == 0 ? 0 : ~Mask{0} >> (64 - n);
  std::vector<Mask> candidates;
  while (alive != 0) {
    int found = -1;
    for (int v = 0; v < n && found < 0; v++) {
      if (!(alive & bit(v))) continue;
      const Mask around = nb[v] & alive;
      bool simplicial = true;
      for (int u : members(around)) simplicial = simplicial && ((nb[u] | bit(u)) & around) == around;
      if (simplicial) found = v;
    }
    if (found < 0) return false;
    candidates.push_back(bit(found) | (nb[found] & alive));
    alive &= ~bit(found);
  }
  if (cliques != nullptr) {
    cliques->clear();
    for (Mask c : candidates) {
      bool inside = false;
      for (Mask d : candidates) inside = inside || (d != c && (c & d) == c);
      if (!inside) cliques->push_back(members(c));
    }
    *cliques = gt::sorted_sets(*cliques);
    cliques->erase(std::unique(cliques->begin(), cliques->end()), cliques->end());
  }
  return true;
}

bool chordal(const std::vector<Mask>& nb) { return chordal_cliques(nb, nullptr); }

Mask mask_of(const Ints& vs) {
  Mask m = 0;
  for (int v : vs) m |= bit(v);
  return m;
}

bool complete(const std::vector<Mask>& nb, Mask s) {
  for (int v : members(s)) {
    if (((nb[v] | bit(v)) & s) != s) return false;
  }
  return true;
}

// Whether the vertices of s are joined within s.
bool connected(const std::vector<Mask>& nb, Mask s) {
  if (s == 0) return true;
  Mask reached = s & (~s + 1);
  for (Mask last = 0; last != reached;) {
    last = reached;
    for (int v : members(reached)) reached |= nb[v] & s;
  }
  return reached == s;
}

int components(const std::vector<Mask>& nb) {
  const int n = static_cast<int>(nb.size());
  Mask left = n == 0 ? 0 : ~Mask{0} >> (64 - n);
  int count = 0;
  while (left != 0) {
    Mask reached = left & (~left + 1);
    for (Mask last = 0; last != reached;) {
      last = reached;
      for (int v : members(reached)) reached |= nb[v];
    }
    left &= ~reached;
    count++;
  }
  return count;
}

// Prime: connected, with no complete proper subset whose removal disconnects
// the rest.  Brute force over the subsets, so only for small sets.
bool prime(const std::vector<Mask>& nb, const Ints& vs) {
  const Mask s = mask_of(vs);
  if (!connected(nb, s)) return false;
  const int m = static_cast<int>(vs.size());
  for (unsigned sub = 1; sub + 1 < (1u << m); sub++) {
    Mask cut = 0;
    for (int j = 0; j < m; j++) {
      if ((sub >> j) & 1) cut |= bit(vs[j]);
    }
    if (complete(nb, cut) && !connected(nb, s & ~cut)) return false;
  }
  return true;
}

// The lists of an entry point's output, after checking the layout: count in
// 0..n, column c < count lists its size of ascending vertices, then zeros;
// later columns and sizes are all zero.  An empty message means well formed.
std::string read_lists(const Ints& cells, const Ints& sizes, int count, int n, Sets* lists) {
  if (count < 0 || count > n) return "count " + std::to_string(count);
  lists->clear();
  for (int c = 0; c < n; c++) {
    const int size = sizes[c];
    if (size < 0 || size > n || (c >= count && size != 0)) return "size " + std::to_string(size);
    const auto column = cells.begin() + static_cast<size_t>(c) * n;
    Ints list(column, column + size);
    for (int j = 0; j < size; j++) {
      if (list[j] < 0 || list[j] >= n || (j > 0 && list[j] <= list[j - 1])) return "list " + std::to_string(c);
    }
    if (std::any_of(column + size, column + n, [](int x) { return x != 0; })) {
      return "padding of column " + std::to_string(c);
    }
    if (c < count) lists->push_back(list);
  }
  return "";
}

struct HostLists {
  int flag = -7;
  int count = -7;
  int n_separators = -7;
  Ints cells, sizes, separators, separator_sizes;
};

// is_decomposable (or get_mpsub_R) on adj as R calls it: every output sized
// and filled with -7 beforehand.  adj must come back unchanged.
HostLists call_lists(bool prime_subgraphs, Ints adj, int n) {
  HostLists out;
  const size_t cells = static_cast<size_t>(n) * n;
  out.cells.assign(cells, -7);
  out.sizes.assign(n, -7);
  out.separators.assign(cells, -7);
  out.separator_sizes.assign(n, -7);
  const Ints before = adj;
  if (prime_subgraphs) {
    int unused = -7;
    get_mpsub_R(adj.data(), &n, out.cells.data(), out.sizes.data(), &unused, &out.count,
                out.separators.data(), out.separator_sizes.data(), &out.n_separators);
    EXPECT_EQ(unused, -7);
  } else {
    is_decomposable(adj.data(), &n, &out.flag, out.cells.data(), out.sizes.data(), &out.count,
                    out.separators.data(), out.separator_sizes.data(), &out.n_separators);
  }
  EXPECT_EQ(adj, before);
  return out;
}

// Cliques or prime subgraphs with their separators as a tree decomposition:
// every vertex and edge inside some set, separators complete, one fewer
// separator than sets in each component, and each vertex in exactly one
// more set than separators (the sets holding it form a subtree).
std::string check_tree(const std::vector<Mask>& nb, const Sets& sets, const Sets& separators) {
  const int n = static_cast<int>(nb.size());
  if (static_cast<int>(separators.size()) != static_cast<int>(sets.size()) - components(nb)) {
    return "separator count";
  }
  for (const auto& s : separators) {
    if (!complete(nb, mask_of(s))) return "incomplete separator";
  }
  for (int v = 0; v < n; v++) {
    int in_sets = 0;
    int in_separators = 0;
    Mask covered = 0;
    for (const auto& s : sets) {
      const Mask m = mask_of(s);
      if (m & bit(v)) in_sets++, covered |= m;
    }
    for (const auto& s : separators) in_separators += (mask_of(s) & bit(v)) != 0;
    if (in_sets - in_separators != 1) return "vertex " + std::to_string(v) + " off the tree";
    if ((nb[v] & ~covered) != 0) return "edge at " + std::to_string(v) + " uncovered";
  }
  return "";
}

// A random symmetric array with a zero diagonal: a random graph, made
// chordal half of the time, whose edges carry 1 or, now and then, any
// other nonzero int.
Ints random_adjacency(int n, std::mt19937& rng) {
  static const double kDensity[] = {0.05, 0.15, 0.3, 0.6, 0.9};
  gt::GraphPtr g = gt::random_graph(n, kDensity[rng() % 5], rng);
  if (rng() % 2) gt::random_triangulate(g.get(), rng);
  const bool odd_values = rng() % 2;
  std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
  Ints adj(static_cast<size_t>(n) * n, 0);
  for (int i = 0; i < n; i++) {
    for (int j = i + 1; j < n; j++) {
      if (!g->Edge[i][j]) continue;
      int value = 1;
      if (odd_values && rng() % 3 == 0) {
        const int kOdd[] = {2, -1, INT_MIN, INT_MAX, any(rng)};
        value = kOdd[rng() % 5];
        if (value == 0) value = 3;
      }
      adj[i * n + j] = adj[j * n + i] = value;
    }
  }
  return adj;
}

Adj square(const Ints& adj, int n) {
  Adj a(n, Ints(n));
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) a[i][j] = adj[i * n + j] != 0;
  }
  return a;
}

}  // namespace

// Random graphs up to 40 vertices through the three entry points, the edges
// given as arbitrary nonzero ints: the decomposability flag against a
// simplicial-removal check, the cliques against the perfect elimination
// ordering's, the fill-in chordal, over the input and minimal, and the
// prime subgraphs a tree decomposition of prime sets.
TEST_F(GraphFuzz, EntryPointsAgreeWithIndependentChecks) {
  std::mt19937 rng(1337);
  for (int trial = 0; trial < 1500; trial++) {
    const int n = trial < 41 ? trial : std::uniform_int_distribution<int>(0, 40)(rng);
    const Ints adj = random_adjacency(n, rng);
    const Adj input = square(adj, n);
    const std::vector<Mask> nb = neighbours(input);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", n " + std::to_string(n));
    Sets want_cliques;
    const bool is_chordal = chordal_cliques(nb, &want_cliques);

    const HostLists d = call_lists(false, adj, n);
    ASSERT_EQ(d.flag, is_chordal ? 1 : 0);
    if (is_chordal) {
      Sets cliques, separators;
      ASSERT_EQ(read_lists(d.cells, d.sizes, d.count, n, &cliques), "");
      ASSERT_EQ(read_lists(d.separators, d.separator_sizes, d.n_separators, n, &separators), "");
      ASSERT_EQ(gt::sorted_sets(cliques), want_cliques);
      ASSERT_EQ(check_tree(nb, cliques, separators), "");
    } else {
      // The lists are left as they were.
      ASSERT_EQ(d.cells, Ints(adj.size(), -7));
      ASSERT_EQ(d.count, -7);
      ASSERT_EQ(d.n_separators, -7);
    }

    Ints filled = adj;
    int size = n;
    make_fill_in(filled.data(), &size);
    const Adj out = square(filled, n);
    std::vector<Mask> filled_nb = neighbours(out);
    for (int i = 0; i < n; i++) {
      ASSERT_EQ(filled_nb[i] & bit(i), 0u) << "loop at " << i;
      ASSERT_EQ(nb[i] & ~filled_nb[i], 0u) << "edge at " << i << " lost";
      for (int j = 0; j < n; j++) ASSERT_EQ(filled[i * n + j], out[j][i]) << "not 0/1 and symmetric";
    }
    ASSERT_TRUE(chordal(filled_nb));
    if (is_chordal) {
      ASSERT_EQ(filled_nb, nb);
    }
    // Minimal: no single fill edge can go (Rose, Tarjan and Lueker 1976).
    for (int i = 0; i < n; i++) {
      for (int j : members(filled_nb[i] & ~nb[i])) {
        if (j < i) continue;
        filled_nb[i] &= ~bit(j);
        filled_nb[j] &= ~bit(i);
        ASSERT_FALSE(chordal(filled_nb)) << "fill edge " << i << "-" << j << " not needed";
        filled_nb[i] |= bit(j);
        filled_nb[j] |= bit(i);
      }
    }

    const HostLists p = call_lists(true, adj, n);
    Sets primes, separators;
    ASSERT_EQ(read_lists(p.cells, p.sizes, p.count, n, &primes), "");
    ASSERT_EQ(read_lists(p.separators, p.separator_sizes, p.n_separators, n, &separators), "");
    ASSERT_EQ(check_tree(nb, primes, separators), "");
    if (is_chordal) {
      ASSERT_EQ(gt::sorted_sets(primes), want_cliques);
    }
    for (const auto& s : primes) {
      if (s.size() <= 12) {
        ASSERT_TRUE(prime(nb, s)) << "a set splits at a complete separator";
      }
    }
  }
  EXPECT_TRUE(host::log().empty());
}

// Arrays no R caller passes (entries anywhere, one-sided, on the diagonal)
// need give no meaningful answer, but must stay inside the arrays: well-formed
// lists and a fill-in in 0s and 1s, and no sanitizer report.
TEST_F(GraphFuzz, AnyArrayStaysInBounds) {
  std::mt19937 rng(4242);
  for (int trial = 0; trial < 600; trial++) {
    const int n = std::uniform_int_distribution<int>(0, 24)(rng);
    const double density = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    std::bernoulli_distribution set(density);
    Ints adj(static_cast<size_t>(n) * n, 0);
    for (int& a : adj) {
      if (set(rng)) a = rng() % 4 == 0 ? static_cast<int>(rng()) | 1 : 1;
    }
    SCOPED_TRACE("trial " + std::to_string(trial) + ", n " + std::to_string(n));
    for (bool prime_subgraphs : {false, true}) {
      const HostLists out = call_lists(prime_subgraphs, adj, n);
      if (out.flag == 0) continue;
      Sets lists;
      ASSERT_EQ(read_lists(out.cells, out.sizes, out.count, n, &lists), "");
      ASSERT_EQ(read_lists(out.separators, out.separator_sizes, out.n_separators, n, &lists), "");
    }
    Ints filled = adj;
    int size = n;
    make_fill_in(filled.data(), &size);
    for (int a : filled) ASSERT_TRUE(a == 0 || a == 1);
  }
  EXPECT_TRUE(host::log().empty());
}
