// TextTreeNode: a tree of named nodes parsed from configuration text of
// nested key/value groups, such as {a=1,b=x,c={d=1,e=2},f=[3,4]}.
//
// Braces and square brackets enclose groups, commas separate the members of
// a group and the first '=' of a member joins its name to its value. There
// is no quoting, escaping or trimming: the parser works on plain bytes and a
// comma always separates unless it stands inside a bracketed group.
// Malformed text yields whatever tree the rules give (an unclosed group
// loses its members); nothing is reported, except that groups nested deeper
// than kMaxDepth are not parsed (one trace line).
//
// Nodes are values: a node owns its children, copies are deep.
#pragma once

#include <string>
#include <vector>

namespace qlv {

class TextTreeNode {
 public:
  // Groups nested deeper than this below the root keep their text as value
  // and get no children.
  static constexpr int kMaxDepth = 64;

  TextTreeNode() = default;

  // Empties name and value, clears isLeaf, destroys the children.
  void Clear();
  // Makes this node the root of the tree of `text` (a text of at most one
  // character gives an empty root). Returns isLeaf of the root: false for a
  // braced root although it has children; callers look at the children.
  bool Parse(const std::string& text);
  // Parses one item ("name=value", "{...}", "[...]" or a plain value).
  bool ParseItem(const std::string& text);
  // Splits value into the members of a comma-separated group; true when
  // there are children afterwards.
  bool ParseChildren();

  std::string name;   // text before the item's first '='; empty without one
  std::string value;  // text after it, or inside the outer brackets of a group
  bool isLeaf = false;
  std::vector<TextTreeNode> children;

 private:
  bool ParseItem(const std::string& text, int depth);
  bool ParseChildren(int depth);
};

}  // namespace qlv
