/*
 * Parses nested name=value text into a tree of nodes. ParseItem classifies one item as a leaf or a
 * group; for a group it stores the inner text in value and hands over to ParseChildren, which cuts
 * that text into items and calls ParseItem on a new child for each. The depth passed between the
 * two bounds this recursion.
 */
#include "qlv/TextTree.h"

#include <cstddef>

#include "qlv/StringHelpers.h"
#include "qlv/Trace.h"

namespace qlv {

namespace {

bool Enclosed(const std::string& text, char open, char close) {
  return text.size() >= 2 && text.front() == open && text.back() == close;
}

// Call only after Enclosed has accepted the text: size() - 2 would wrap on shorter input.
std::string Inner(const std::string& text) { return text.substr(1, text.size() - 2); }

}  // namespace

void TextTreeNode::Clear() {
  name.clear();
  value.clear();
  isLeaf = false;
  children.clear();
}

// Returns true only for a leaf root; a group gives false even when it has children.
bool TextTreeNode::Parse(const std::string& text) {
  Clear();
  if (text.size() > 1) ParseItem(text, 0);
  return isLeaf;
}

bool TextTreeNode::ParseItem(const std::string& text) { return ParseItem(text, 0); }

bool TextTreeNode::ParseChildren() { return ParseChildren(0); }

bool TextTreeNode::ParseItem(const std::string& text, int depth) {
  Clear();
  if (text.empty()) return false;
  // Tested before the search for '=', or "{a=1}" would be split at the inner sign.
  if (Enclosed(text, '{', '}')) {
    value = Inner(text);
    return ParseChildren(depth);
  }
  const size_t eq = text.find('=');
  if (eq != std::string::npos) {
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    if (Enclosed(value, '{', '}') || Enclosed(value, '[', ']')) {
      value = Inner(value);
      // The result is ignored: a named group counts as parsed even when it is empty, as in "a={}".
      ParseChildren(depth);
      return true;
    }
    isLeaf = true;
    return true;
  }
  value = text;
  if (Enclosed(value, '[', ']')) {
    value = Inner(value);
    return ParseChildren(depth);
  }
  isLeaf = true;
  return true;
}

bool TextTreeNode::ParseChildren(int depth) {
  children.clear();
  if (depth >= kMaxDepth) {
    // Recorded text comes from outside: a deeply nested group must not
    // recurse without bound. The group keeps its text and gets no children.
    GetTrace().TraceWarning("Warning : TextTreeNode: group nested deeper than %d levels not parsed", kMaxDepth);
    return false;
  }

  // Split at every comma, then rejoin the pieces of bracketed groups.
  StringSplitter splitter("," + value, false);
  std::vector<std::string> items;
  int level = 0;
  std::string pending;
  char open = '{';
  char close = '}';
  for (const std::string& piece : splitter.Tokens()) {
    // The bracket kind is settled where an item starts and kept until it closes, so in
    // "x=[1,{2,3}]" only the square brackets are counted.
    if (level == 0) {
      const size_t eq = piece.find('=');
      if (eq != std::string::npos && eq + 1 != piece.size()) {
        const bool square = piece[eq + 1] == '[';
        open = square ? '[' : '{';
        close = square ? ']' : '}';
      } else if (piece.size() > 1 && piece[0] == '[') {
        open = '[';
        close = ']';
      }
    }
    int opens = 0;
    int closes = 0;
    for (char c : piece) {
      if (c == open) ++opens;
      if (c == close) ++closes;
    }
    const bool bracketed = opens != 0 || closes != 0;
    if (level > 0) {
      pending += ',';
      pending += piece;
      if (bracketed) {
        // For "a={b=1,c={d=2,e=3}}" the level goes 1, 2, 0 over the three pieces, and the whole
        // text becomes one item.
        level += opens - closes;
        if (level == 0) {
          items.push_back(std::move(pending));
          pending.clear();
        }
      }
    } else if (!bracketed) {
      items.push_back(piece);
    } else {
      level = opens - closes;
      if (level == 0) {
        items.push_back(piece);
      } else {
        pending = piece;
      }
    }
  }
  // A group that never closed is dropped with everything after its start.

  children.reserve(items.size());
  for (const std::string& item : items) {
    children.emplace_back();
    children.back().ParseItem(item, depth + 1);
  }
  return !children.empty();
}

}  // namespace qlv
