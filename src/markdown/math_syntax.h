// Math for the Markdown parser: "$…$" inline and "$$…$$" display math as a cmark-gfm syntax
// extension. Math becomes a code node tagged with this extension, so code spans, which the parser
// reads first, keep their dollars, and an escaped "\$" is plain text.
#pragma once

#include <cmark-gfm-extension_api.h>

namespace pelmor::markdown {

enum class MathKind { None, Inline, Display };

// The process-wide extension; created on first use, read-only afterwards.
cmark_syntax_extension* math_syntax_extension();

// Whether `node` is math, and which kind.
MathKind math_kind(cmark_node* node);

// Forgets what the scanner learnt about the previous document on this thread.
void reset_math_scanner();

}  // namespace pelmor::markdown
