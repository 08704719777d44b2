/*
 * Parses bracketed text into a tree of TextTreeNode values and compares the result with a compact
 * rendering. Parse fills the root, whose groups hold their children directly, and Show walks them
 * recursively. The tests cover well-formed and broken input, copying, and the depth limit, where
 * the trace capture shows whether the parser reported a cut.
 */
#include "qlv/TextTree.h"

#include <gtest/gtest.h>

#include <string>

#include "qlv/Trace.h"

namespace qlv {
namespace {

// A compact picture of a tree: leaf name=value, group name{children}.
std::string Show(const TextTreeNode& node) {
  std::string out = node.name;
  // The equals sign is written even for an empty name or value, so an empty leaf "=" stays
  // distinct from an empty group "{}".
  if (node.isLeaf) return out + "=" + node.value;
  out += "{";
  for (size_t i = 0; i < node.children.size(); ++i) {
    if (i != 0) out += ",";
    out += Show(node.children[i]);
  }
  return out + "}";
}

TEST(TextTreeTest, NestedGroupsAndLists) {
  TextTreeNode root;
  // False is no error here: Parse returns true when the root itself becomes a leaf, as "k=v" does.
  EXPECT_FALSE(root.Parse("{a=1,b={c=2,d=3},e=[x,y],f}"));
  EXPECT_EQ(root.name, "");
  // A group keeps its inner text without the outer brackets, alongside the parsed children.
  EXPECT_EQ(root.value, "a=1,b={c=2,d=3},e=[x,y],f");
  ASSERT_EQ(root.children.size(), 4u);
  EXPECT_EQ(root.children[1].value, "c=2,d=3");
  EXPECT_EQ(root.children[2].value, "x,y");
  EXPECT_FALSE(root.children[1].isLeaf);
  // List elements and the bare f have no name, so their text lands in the value and they show as
  // "=x" and "=f".
  EXPECT_EQ(Show(root), "{a=1,b{c=2,d=3},e{=x,=y},=f}");
}

TEST(TextTreeTest, Cases) {
  const struct {
    const char* text;
    bool result;
    const char* tree;
  } cases[] = {
      {"k=v", true, "k=v"},
      {"{a=1,,b=2}", false, "{a=1,b=2}"},
      {"{a=1,b=2,}", false, "{a=1,b=2}"},
      {"{a=[{x=1},{y=2}]}", false, "{a{{x=1},{y=2}}}"},
      {"{a=1,2}", false, "{a=1,=2}"},
      {"{a={b=1}", false, "{}"},  // the group of a never closes
      {"{a=1,b={c=2,x=1}", false, "{a=1}"},  // an unclosed group loses the rest
      {"[1,2]", false, "{=1,=2}"},
      {"{ a=1}", false, "{ a=1}"},  // no trimming
      {"a=", true, "a="},
      {"=", false, "{}"},  // one character: empty root
      {"", false, "{}"},
      {"a=b=c", true, "a=b=c"},
      {"{a=[1,[2,3]],b=4}", false, "{a{=1,{=2,=3}},b=4}"},
      {"{a={x=[1,2]},b=}", false, "{a{x{=1,=2}},b=}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TextTreeNode root;
    EXPECT_EQ(root.Parse(c.text), c.result);
    EXPECT_EQ(Show(root), c.tree);
  }
}

TEST(TextTreeTest, NodesAreValues) {
  TextTreeNode root;
  root.Parse("{a={b=1}}");
  TextTreeNode copy = root;
  // Changing a grandchild after the copy shows that the whole subtree was copied, not shared.
  root.children[0].children[0].value = "changed";
  EXPECT_EQ(Show(copy), "{a{b=1}}");
  root.Clear();
  EXPECT_TRUE(root.children.empty());
  EXPECT_FALSE(root.isLeaf);
}

// Recorded text comes from outside: nesting is cut off at a fixed depth
// instead of recursing without bound.
TEST(TextTreeTest, DeepNestingStopsAtTheLimit) {
  TraceCapture cap;
  const int depth = 2000;
  const std::string text = std::string(depth, '[') + "1" + std::string(depth, ']');
  TextTreeNode root;
  EXPECT_FALSE(root.Parse(text));
  int levels = 0;
  const TextTreeNode* node = &root;
  // Each step down counts one level and the root counts as none. The node where parsing stopped is
  // still a group, but without children.
  while (!node->children.empty()) {
    ASSERT_EQ(node->children.size(), 1u);
    node = &node->children[0];
    ++levels;
  }
  EXPECT_EQ(levels, TextTreeNode::kMaxDepth);
  EXPECT_FALSE(node->isLeaf);
  EXPECT_EQ(cap.Count("nested deeper than 64 levels"), 1u);

  // Up to the limit everything is parsed.
  cap.Clear();
  // The root takes the first bracket and 63 nested groups take the others, so the leaf "1" sits at
  // level 64, exactly on the limit.
  const std::string ok = std::string(64, '[') + "1" + std::string(64, ']');
  root.Parse(ok);
  node = &root;
  while (!node->children.empty()) node = &node->children[0];
  EXPECT_TRUE(node->isLeaf);
  EXPECT_EQ(node->value, "1");
  EXPECT_TRUE(cap.Lines().empty());
}

}  // namespace
}  // namespace qlv
