/*
 * Feeds small hand-written text files to the graph and set-list readers and compares the return
 * code, vertex count, edges and lists with expected values. Later tests build a graph from the
 * lists, query them for subsets and read back the text report. The files and the report number
 * vertices from 1, while the expected tables and the graph's arrays count from 0, so the pair "1
 * 2" is the edge {0, 1}. The fixture writes the input files and deletes them after each test.
 */
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph_test_util.h"
#include "test_host.h"

using gt::Edges;
using gt::GraphPtr;
using gt::Sets;
using Ints = std::vector<int>;

namespace {

class GraphFiles : public HostTest {
 protected:
  // Writes text to a fresh file in the test's temporary directory.
  std::string write(const std::string& text) {
    // The process id keeps concurrent runs apart, and the count of files already written keeps
    // names apart within one test: the first ends in _0, the second in _1. The name must be built
    // before the path is pushed.
    const std::string path = ::testing::TempDir() + "chordmix_graph_" +
                             std::to_string(::getpid()) + "_" + std::to_string(files_.size());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a reader opens it. The string's own length is written, so embedded NUL bytes
    // reach the file.
    std::ofstream(path) << text;
    files_.push_back(path);
    return path;
  }
  // Runs even when a failed ASSERT leaves the test body early, so no files stay behind.
  void TearDown() override {
    for (const auto& f : files_) std::remove(f.c_str());
  }
  std::vector<std::string> files_;
};

// With nMss at 0 the loop never touches Mss, which is null after a failed read.
Sets mss_lists(const Graph* g) {
  Sets s;
  for (int k = 0; k < g->nMss; k++) s.push_back(gt::prefix(g->Mss[k], g->MssDimens[k]));
  return s;
}

// Everything a report writes, read back from a temporary stream.
std::string report(Graph* g) {
  FILE* f = std::tmpfile();
  g->WriteInfo(f);
  // Switching one stream from writing to reading needs a reposition; this also returns to the
  // first byte.
  std::rewind(f);
  std::string text;
  // ch is an int so that EOF stays distinct from every byte value.
  for (int ch; (ch = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(ch));
  std::fclose(f);
  return text;
}

}  // namespace

TEST_F(GraphFiles, ReadGraph) {
  struct Case {
    std::string name;
    std::string text;
    int result;
    int n;  // vertices afterwards
    Edges edges;
  };
  // N is both the vertex count and the number of pairs to read. A refused N leaves the graph at 0
  // vertices, whereas a bad pair leaves it sized with the earlier edges: "vertex above N" keeps
  // {0, 1} from its first pair and stops at "2 4".
  const std::vector<Case> cases = {
      {"triangle", "3\n1 2\n2 3\n1 3\n", 1, 3, {{0, 1}, {1, 2}, {0, 2}}},
      {"pairs beyond the N-th are not read", "2\n1 2\n2 1\n1 3\n", 1, 2, {{0, 1}}},
      {"any white space", "  3 1\t2\n\n3 2 2 1", 1, 3, {{0, 1}, {1, 2}}},
      {"fewer than N pairs", "4\n1 2\n2 3\n3 4\n", 0, 4, {{0, 1}, {1, 2}, {2, 3}}},
      {"half a pair", "3\n1 2\n2 3\n3\n", 0, 3, {{0, 1}, {1, 2}}},
      {"vertex above N", "3\n1 2\n2 4\n1 3\n", 0, 3, {{0, 1}}},
      {"vertex 0", "3\n0 2\n2 3\n1 3\n", 0, 3, {}},
      {"negative vertex", "3\n1 2\n-1 3\n1 3\n", 0, 3, {{0, 1}}},
      {"a pair a a", "3\n1 2\n2 2\n1 3\n", 0, 3, {{0, 1}}},
      {"not a number", "3\n1 x\n", 0, 3, {}},
      {"empty file", "", 0, 0, {}},
      {"N is 0", "0\n", 0, 0, {}},
      {"N negative", "-2\n1 2\n", 0, 0, {}},
      {"N not a number", "three\n", 0, 0, {}},
      {"N more than the file could hold", "1000\n1 2\n2 3\n", 0, 0, {}},
      {"N absurd", "2000000000\n1 2\n", 0, 0, {}},
      // Numbers that a C int cannot hold are refused, not wrapped: %d would
      // read 4294967298 as 2 and 4294967299 as 3.
      {"vertex beyond int", "3\n1 4294967298\n2 3\n1 3\n", 0, 3, {}},
      {"N beyond int", "4294967299\n1 2\n2 3\n1 3\n", 0, 0, {}},
      {"vertex with a trailing letter", "2\n1 2x\n", 0, 2, {}},
      // A NUL byte ends a C string but not a token: "2\0x" is not 2.
      {"vertex with a NUL inside", std::string("2\n1 2\0x\n", 8), 0, 2, {}},
      // 30 zeros and 12 is the vertex 12, not the 1 and 2 of a split token.
      {"vertex longer than 31 characters", "3\n" + std::string(30, '0') + "12 3\n1 2\n", 0, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write(c.text);
    Graph g;
    EXPECT_EQ(g.ReadGraph(&path[0]), c.result);
    // A wrong size ends the whole test here, before adjacencies of different sizes are compared.
    ASSERT_EQ(g.nVertices, c.n);
    if (c.n > 0) {
      EXPECT_EQ(gt::adjacency(&g), gt::adjacency(gt::make_graph(c.n, c.edges).get()));
    }
  }
  Graph g;
  char missing[] = "/nonexistent/chordmix/graph.txt";
  EXPECT_EQ(g.ReadGraph(missing), 0);
  EXPECT_EQ(g.Edge, nullptr);
  // A graph that is already sized is not read into.
  std::string path = write("2\n1 2\n1 2\n");
  // The file is valid by itself, with N 2 and two pairs, so the 0 comes from the graph already
  // having 3 vertices.
  GraphPtr sized = gt::make_graph(3, {});
  EXPECT_EQ(sized->ReadGraph(&path[0]), 0);
  EXPECT_EQ(sized->nVertices, 3);
  EXPECT_TRUE(host::log().empty());
}

TEST_F(GraphFiles, ReadMss) {
  struct Case {
    std::string name;
    std::string text;
    int result;
    Sets sets;
  };
  // Each set is its size followed by its members, which come back ascending: "2 3 1" gives {0, 2}.
  // Unlike ReadGraph, a failure keeps nothing, so "truncated set" also loses its complete first
  // set.
  const std::vector<Case> cases = {
      {"two sets", "2\n2 3 1\n1 4\n", 1, {{0, 2}, {3}}},
      {"no sets", "0\n", 1, {}},
      {"numbers after the last set are not read", "1\n2 2 1\n9 x", 1, {{0, 1}}},
      {"K negative", "-1\n", 0, {}},
      {"K missing", "", 0, {}},
      {"K more than the file could hold", "1000\n1 1\n", 0, {}},
      {"K absurd", "2000000000\n1 1\n", 0, {}},
      {"a set missing", "2\n1 1\n", 0, {}},
      {"empty set", "1\n0\n", 0, {}},
      {"negative size", "1\n-3 1 2 3\n", 0, {}},
      {"size absurd", "1\n1000000 1 2\n", 0, {}},
      {"truncated set", "2\n1 1\n3 1 2\n", 0, {}},
      {"member 0", "1\n2 0 1\n", 0, {}},
      {"member above the bound", "1\n1 5000\n", 0, {}},
      {"repeated member", "1\n3 2 1 2\n", 0, {}},
      {"not a number", "1\n2 1 y\n", 0, {}},
      {"K beyond int", "4294967297\n1 1\n", 0, {}},
      {"size beyond int", "1\n4294967298 1 2\n", 0, {}},
      {"member beyond int", "1\n2 1 4294967298\n", 0, {}},
      {"member with a NUL inside", std::string("1\n1 3\0\n", 7), 0, {}},
      {"size longer than 31 characters", "1\n" + std::string(30, '0') + "11 1\n", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = write(c.text);
    Graph g;
    EXPECT_EQ(g.ReadMss(&path[0]), c.result);
    EXPECT_EQ(mss_lists(&g), c.sets);
    if (c.result == 0) {
      EXPECT_EQ(g.nMss, 0);
      EXPECT_EQ(g.Mss, nullptr);
      EXPECT_EQ(g.MssDimens, nullptr);
    }
  }
  // The lists may be read only once.
  std::string path = write("1\n1 1\n");
  Graph g;
  ASSERT_EQ(g.ReadMss(&path[0]), 1);
  // The refused second read must leave the lists of the first one intact.
  EXPECT_EQ(g.ReadMss(&path[0]), 0);
  EXPECT_EQ(mss_lists(&g), (Sets{{0}}));
  char missing[] = "/nonexistent/chordmix/mss.txt";
  Graph h;
  EXPECT_EQ(h.ReadMss(missing), 0);
}

TEST_F(GraphFiles, GraphFromSets) {
  {
    std::string path = write("2\n2 3 1\n1 4\n");
    Graph g;
    ASSERT_EQ(g.ReadMss(&path[0]), 1);
    g.InitGraphFromMss();
    // The highest member sets the vertex count. Vertex 3 comes from a set of one, so it exists
    // without edges.
    ASSERT_EQ(g.nVertices, 4);
    EXPECT_EQ(gt::adjacency(&g), gt::adjacency(gt::make_graph(4, {{0, 2}}).get()));
  }
  {
    std::string path = write("0\n");
    Graph g;
    ASSERT_EQ(g.ReadMss(&path[0]), 1);
    g.InitGraphFromMss();
    // No sets at all still give a graph of one vertex.
    EXPECT_EQ(g.nVertices, 1);
  }
  {
    // Hand-made lists: an empty set and a repeated member add nothing.
    Graph g;
    g.SetMss({{}, {1, 1, 3}, {0, 1}});
    g.InitGraphFromMss();
    // Member 3 makes four vertices, including vertex 2, which no set names.
    ASSERT_EQ(g.nVertices, 4);
    EXPECT_EQ(gt::adjacency(&g),
              gt::adjacency(gt::make_graph(4, {{1, 3}, {0, 1}}).get()));
  }
}

TEST_F(GraphFiles, IsSubsetMss) {
  Graph none;
  int any[] = {5, 6, 7};
  // Without lists every query here is answered 1, even for vertices no set mentions.
  EXPECT_EQ(none.IsSubsetMss(any, 3), 1);
  EXPECT_EQ(none.IsSubsetMss(any, 0), 1);

  std::string path = write("3\n2 1 3\n1 4\n3 1 2 3\n");
  Graph g;
  ASSERT_EQ(g.ReadMss(&path[0]), 1);  // {0, 2}, {3}, {0, 1, 2}
  // All vertices must lie in one and the same set, in whatever order: {1, 2} fits only the third
  // set, and {0, 3} fails although both vertices occur separately. The empty query succeeds.
  const struct {
    Ints vertices;
    int result;
  } cases[] = {
      {{0, 2}, 1}, {{2, 0}, 1}, {{3}, 1}, {{1, 2}, 1}, {{0, 1, 2}, 1},
      {{0, 3}, 0}, {{0, 1, 2, 3}, 0}, {{4}, 0}, {{}, 1},
  };
  for (const auto& c : cases) {
    // The case table is const, so a copy supplies a writable pointer.
    Ints v = c.vertices;
    EXPECT_EQ(g.IsSubsetMss(v.data(), static_cast<int>(v.size())), c.result);
  }
}

TEST_F(GraphFiles, ReportOfThePath) {
  GraphPtr g = gt::make_graph(3, {{0, 1}, {1, 2}});
  ASSERT_EQ(g->GenerateAllCliques(), 1);
  // Only the cliques were generated, so the report has no component or StarComp lines. The two
  // cliques share vertex 2, which is the separator.
  EXPECT_EQ(report(g.get()),
            "Minimal Sufficient Statistics\n"
            "\n"
            "Clique 1 ::  1 2\n"
            "Clique 2 ::  2 3\n"
            "Edge 1 :: (2, 1)\n"
            "Separator 1 ::  2\n");
}

TEST_F(GraphFiles, FullReportFromAStatisticsFile) {
  // The sets {1, 2} and {2, 3} give the path 0-1-2.
  std::string path = write("2\n2 2 1\n2 2 3\n");
  Graph g;
  ASSERT_EQ(g.ReadMss(&path[0]), 1);
  // Order matters: the lists give the graph, and the graph gives the cliques.
  g.InitGraphFromMss();
  ASSERT_EQ(g.GenerateAllCliques(), 1);
  g.InitConnectedComponents();
  g.FindCliqueTree();
  EXPECT_EQ(report(&g),
            "Minimal Sufficient Statistics\n"
            "2 :: 1 2\n"
            "2 :: 2 3\n"
            "\n"
            "Clique 1 ::  1 2\n"
            "Clique 2 ::  2 3\n"
            "Connected component 1 ::  1 2 3\n"
            "Edge 1 :: (2, 1)\n"
            "Separator 1 ::  2\n"
            "StarComp 0 ::  1 3 2\n");
  // Two components: the chaining edge has an empty separator line.
  GraphPtr two = gt::make_graph(2, {});
  ASSERT_EQ(two->GenerateAllCliques(), 1);
  // InitConnectedComponents is not called here, so the StarComp line appears without any connected
  // component lines.
  two->FindCliqueTree();
  EXPECT_EQ(report(two.get()),
            "Minimal Sufficient Statistics\n"
            "\n"
            "Clique 1 ::  1\n"
            "Clique 2 ::  2\n"
            "Edge 1 :: (1, 2)\n"
            "Separator 1 :: \n"
            "StarComp 0 ::  1 2\n");
  EXPECT_TRUE(host::log().empty());
}
