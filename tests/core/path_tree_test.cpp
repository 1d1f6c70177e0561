/*
 * Checks the box-drawing tree printer. render splits each slash-separated path into segments and
 * inserts them with tree_insert_path under an empty-named root, then render_path_tree writes the
 * tree into a string. Directories get a trailing "/". The last child gets "└──" and its subtree is
 * indented with spaces; earlier children get "├──", and their subtrees continue with "│".
 */
#include "core/path_tree.h"

#include <gtest/gtest.h>

namespace pelmor {
namespace {

// Empty segments are kept: "a//b" gives a, "", b. On the last segment find returns npos, so substr
// takes the rest.
std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    out.emplace_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string render(const std::vector<std::string>& paths, bool color = false) {
  PathTreeNode root = new_path_tree_node("");
  for (const auto& p : paths) tree_insert_path(root, split(p));
  std::string sink;
  render_path_tree(root, "", sink, color);
  return sink;
}

TEST(PathTree, RendersDirectoriesOnceInInsertionOrder) {
  EXPECT_EQ(render({"site.kdl", "content/_index.md", "content/blog/hello-world.md", "templates/base.html"}),
            "├── site.kdl\n"
            "├── content/\n"
            "│   ├── _index.md\n"
            "│   └── blog/\n"
            "│       └── hello-world.md\n"
            "└── templates/\n"
            "    └── base.html\n");
  // Repeats and known directories add nothing; order is first insertion, not alphabetical.
  EXPECT_EQ(render({"z", "a/b", "a/b", "a", "z"}), "├── z\n└── a/\n    └── b\n");
  EXPECT_EQ(render({"only"}), "└── only\n");
  EXPECT_EQ(render({}), "");
}

TEST(PathTree, ConnectorAndPrefixArePaintedTogether) {
  // With colour, the inherited prefix and the connector share one dim span; names and the "/" stay
  // plain.
  EXPECT_EQ(render({"a/b", "c"}, true),
            "\x1b[2m├── \x1b[0ma/\n"
            "\x1b[2m│   └── \x1b[0mb\n"
            "\x1b[2m└── \x1b[0mc\n");
}

}  // namespace
}  // namespace pelmor
