// Graph text files (an edge list, and a list of vertex sets: the minimal
// sufficient statistics of a model), the graph made from such sets, and the
// text report of a graph.  Files number vertices from 1, memory from 0.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "graph/graph.h"

namespace {

// Largest vertex count or vertex number a file may give.  The dense
// representation needs three n x n int matrices, about 200 MB at this size.
const int kMaxFileVertices = 4096;
// Largest number of vertex sets a statistics file may give.
const int kMaxFileSets = 1 << 20;

// Bytes between the stream's position and its end, or -1 when the stream
// cannot tell (a pipe).  The position is kept.
long long remaining_bytes(FILE* f) {
  const long pos = std::ftell(f);
  if (pos < 0) return -1;
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  if (std::fseek(f, pos, SEEK_SET) != 0 || end < pos) return -1;
  return static_cast<long long>(end) - pos;
}

// Whether a count read from the stream is plausible: count further items
// (pairs, sets or numbers), each needing at least one byte, fit in the rest
// of the stream.  This rejects only counts far beyond the file's contents,
// before anything is allocated; a modest overcount fails while reading.
bool can_hold(FILE* f, long long count) {
  const long long rest = remaining_bytes(f);
  return rest < 0 || rest >= count;
}

// Reads the next whitespace-separated token as a decimal int.  strtol's
// overflow report and a range check refuse what fscanf's %d would wrap (the
// vertex 4294967298 read as 2) or truncate; a token with anything but the
// number in it is refused too, a NUL byte included, and so is a token longer
// than 31 characters, which %31s would have split into two numbers.  The
// byte after the token is left unread, as fscanf leaves it.  Returns whether
// *out was set.  O(token).
bool read_int(FILE* f, int* out) {
  int ch = std::getc(f);
  while (ch != EOF && std::isspace(ch)) ch = std::getc(f);
  if (ch == EOF) return false;
  char token[32];
  size_t length = 0;
  bool fits = true;
  for (; ch != EOF && !std::isspace(ch); ch = std::getc(f)) {
    if (length + 1 < sizeof(token)) {
      token[length++] = static_cast<char>(ch);
    } else {
      fits = false;
    }
  }
  if (ch != EOF) std::ungetc(ch, f);
  token[length] = '\0';
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(token, &end, 10);
  if (!fits || end == token || end != token + length || errno == ERANGE || value < INT_MIN ||
      value > INT_MAX)
    return false;
  *out = static_cast<int>(value);
  return true;
}

// A stream that closes itself, so that running out of memory part way
// through a file does not leave it open.
struct CloseFile {
  void operator()(FILE* f) const { std::fclose(f); }
};
typedef std::unique_ptr<FILE, CloseFile> File;

}  // namespace

/* Graph::ReadGraph: reads a graph file into a fresh graph: N (at least 1),
 * then N pairs a b of vertex numbers in 1..N with a != b, each an undirected
 * edge; pairs beyond the N-th are not read.
 *   path: the file's path.
 * Returns 1 on success, 0 when the file cannot be opened, the graph is
 * already sized, N is missing, below 1, above 4096 or larger than the number
 * of bytes left in the file (the graph then stays unsized), or a pair is
 * missing or invalid (the graph then has N vertices and the edges read
 * before).  The file is closed on every path.
 * Time: O(N^2). */
int Graph::ReadGraph(char* path) {
  if (Edge != nullptr) return 0;
  const File file(std::fopen(path, "r"));
  FILE* f = file.get();
  if (f == nullptr) return 0;
  int n = 0;
  if (!read_int(f, &n) || n < 1 || n > kMaxFileVertices ||
      !can_hold(f, n)) {
    return 0;
  }
  InitGraph(n);
  for (int i = 0; i < n; i++) {
    int a = 0;
    int b = 0;
    if (!read_int(f, &a) || !read_int(f, &b) || a < 1 || a > n || b < 1 ||
        b > n || a == b) {
      return 0;
    }
    Edge[a - 1][b - 1] = 1;
    Edge[b - 1][a - 1] = 1;
  }
  return 1;
}

/* Graph::ReadMss: reads a statistics file into the Mss lists, which must not
 * exist yet: K (at least 0), then K sets, each its size m (at least 1) and m
 * distinct vertex numbers, 1-based; each set is stored 0-based and ascending.
 *   path: the file's path.
 * Returns 1 on success, 0 when the file cannot be opened, the lists exist
 * already, or a number is missing or outside the format (K negative, above
 * 2^20 or larger than the bytes left in the file; m below 1, above 4096 or
 * larger than the bytes left; a member below 1, above 4096 or repeated).
 * A failure leaves the lists as they were (none, nMss 0).  The file is
 * closed on every path.
 * Time: O(sum of m log m). */
int Graph::ReadMss(char* path) {
  if (Mss != nullptr || MssDimens != nullptr) return 0;
  const File file(std::fopen(path, "r"));
  FILE* f = file.get();
  if (f == nullptr) return 0;
  int k_sets = 0;
  if (!read_int(f, &k_sets) || k_sets < 0 ||
      k_sets > kMaxFileSets || !can_hold(f, k_sets)) {
    return 0;
  }
  // The sets are read aside and taken only when all are valid.
  std::vector<std::vector<int>> sets;
  sets.reserve(k_sets);
  for (int i = 0; i < k_sets; i++) {
    int m = 0;
    if (!read_int(f, &m) || m < 1 || m > kMaxFileVertices ||
        !can_hold(f, m)) {
      return 0;
    }
    sets.emplace_back(m, 0);
    std::vector<int>& set = sets.back();
    for (int j = 0; j < m; j++) {
      int x = 0;
      if (!read_int(f, &x) || x < 1 || x > kMaxFileVertices) return 0;
      set[j] = x - 1;
    }
    std::qsort(set.data(), m, sizeof(int), numeric);
    for (int j = 1; j < m; j++) {
      if (set[j] <= set[j - 1]) return 0;
    }
  }
  SetMss(sets);
  return 1;
}

/* Graph::InitGraphFromMss: sizes a fresh graph from its Mss lists, with one
 * more vertex than the largest member (one vertex when there are no
 * members), and makes every set a complete subgraph.  Empty sets, negative
 * members and repeated members add nothing.  Does nothing on a graph that is
 * already sized.
 * Time: O(n^2 + sum of squared set sizes). */
void Graph::InitGraphFromMss() {
  if (Edge != nullptr) return;
  int largest = -1;
  for (int i = 0; i < nMss; i++) {
    for (int j = 0; j < MssDimens[i]; j++) {
      if (Mss[i][j] > largest) largest = Mss[i][j];
    }
  }
  InitGraph(largest >= 0 ? largest + 1 : 1);
  for (int i = 0; i < nMss; i++) {
    for (int p = 0; p < MssDimens[i]; p++) {
      for (int q = p + 1; q < MssDimens[i]; q++) {
        const int x = Mss[i][p];
        const int y = Mss[i][q];
        if (x < 0 || y < 0 || x == y) continue;
        Edge[x][y] = 1;
        Edge[y][x] = 1;
      }
    }
  }
}

/* Graph::IsSubsetMss: whether the listed vertices all belong to one set.
 * With no sets the answer is 1.  Otherwise sets with fewer than count
 * members are skipped, and at the first set that is not, count <= 0 answers
 * 1 at once.
 *   vertices: the list; count: its length.
 * Returns 1 or 0.  Time: O(count * total size of the sets). */
int Graph::IsSubsetMss(int* vertices, int count) {
  if (nMss == 0) return 1;
  for (int i = 0; i < nMss; i++) {
    if (MssDimens[i] < count) continue;
    if (count <= 0) return 1;
    bool all = true;
    for (int p = 0; p < count && all; p++) {
      bool found = false;
      for (int j = 0; j < MssDimens[i] && !found; j++) found = Mss[i][j] == vertices[p];
      all = found;
    }
    if (all) return 1;
  }
  return 0;
}

/* Graph::WriteInfo: writes the report of the graph to an open stream: the
 * vertex sets, an empty line, then one line per clique, component list,
 * tree edge, separator and (when FindCliqueTree has run) StarComp row.
 * Vertex and clique numbers are written 1-based, StarComp rows numbered
 * from 0.
 *   out: the stream, left open.
 * Time: O(n^2). */
void Graph::WriteInfo(FILE* out) {
  std::fprintf(out, "Minimal Sufficient Statistics\n");
  for (int i = 0; i < nMss; i++) {
    std::fprintf(out, "%d ::", MssDimens[i]);
    for (int j = 0; j < MssDimens[i]; j++) std::fprintf(out, " %d", Mss[i][j] + 1);
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "\n");
  for (int c = 0; c < nCliques; c++) {
    std::fprintf(out, "Clique %d :: ", c + 1);
    for (int j = 0; j < CliquesDimens[c]; j++) std::fprintf(out, " %d", Cliques[c][j] + 1);
    std::fprintf(out, "\n");
  }
  if (ConnectedComponents != nullptr) {
    for (int k = 0; k < nConnectedComponents; k++) {
      std::fprintf(out, "Connected component %d :: ", k + 1);
      for (int j = 0; j < ConnectedComponentsDimens[k]; j++) {
        std::fprintf(out, " %d", ConnectedComponents[k][j] + 1);
      }
      std::fprintf(out, "\n");
    }
  }
  for (int k = 0; k < nTreeEdges; k++) {
    std::fprintf(out, "Edge %d :: (%d, %d)\n", k + 1, TreeEdgeA[k] + 1, TreeEdgeB[k] + 1);
  }
  for (int k = 0; k < nSeparators; k++) {
    std::fprintf(out, "Separator %d :: ", k + 1);
    for (int j = 0; j < SeparatorsDimens[k]; j++) std::fprintf(out, " %d", Separators[k][j] + 1);
    std::fprintf(out, "\n");
  }
  if (StarComp != nullptr) {
    for (int k = 0; StarComp[k] != nullptr; k++) {
      std::fprintf(out, "StarComp %d :: ", k);
      for (int v = 0; v < nVertices; v++) std::fprintf(out, " %d", StarComp[k][v]);
      std::fprintf(out, "\n");
    }
  }
}
