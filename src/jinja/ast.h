// The compiled form of a template: expression and statement trees, built once by the parser
// and shared read-only by every render. Internal to the engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "jinja/value.h"

namespace jinja::ast {

// Tag carried by every Expr so code can switch on it and cast to the matching struct; And, Or and
// Not share Logic, and ListLit and TupleLit share Seq, so the kind rather than the struct type
// tells them apart.
enum class ExprKind {
  Literal, Name, Attr, Item, Slice, Unary, Binary, Concat, Compare, And, Or, Not, Cond,
  ListLit, TupleLit, DictLit, Call, Filter, Test,
};

// Base of every expression node; line is the template source line the parser records for the node.
struct Expr {
  explicit Expr(ExprKind k, int l) : kind(k), line(l) {}
  virtual ~Expr() = default;
  ExprKind kind;
  int line;
};
using ExprPtr = std::unique_ptr<Expr>;

struct Literal : Expr {
  Literal(Value v, int l) : Expr(ExprKind::Literal, l), value(std::move(v)) {}
  Value value;
};
struct Name : Expr {
  Name(std::string n, int l) : Expr(ExprKind::Name, l), name(std::move(n)) {}
  std::string name;
};
struct Attr : Expr {
  Attr(ExprPtr o, std::string n, int l) : Expr(ExprKind::Attr, l), obj(std::move(o)), name(std::move(n)) {}
  ExprPtr obj;
  std::string name;
};
struct Item : Expr {
  Item(ExprPtr o, ExprPtr k, int l) : Expr(ExprKind::Item, l), obj(std::move(o)), key(std::move(k)) {}
  ExprPtr obj, key;
};
// The constructor sets only the line; obj and the three bounds are assigned afterwards, and any
// bound left unassigned stays null.
struct Slice : Expr {
  Slice(int l) : Expr(ExprKind::Slice, l) {}
  ExprPtr obj, start, stop, step;
};
enum class UnaryOp { Neg, Pos };
struct Unary : Expr {
  Unary(UnaryOp o, ExprPtr x, int l) : Expr(ExprKind::Unary, l), op(o), operand(std::move(x)) {}
  UnaryOp op;
  ExprPtr operand;
};
enum class BinOp { Add, Sub, Mul, Div, FloorDiv, Mod, Pow };
struct Binary : Expr {
  Binary(BinOp o, ExprPtr a, ExprPtr b, int l) : Expr(ExprKind::Binary, l), op(o), left(std::move(a)), right(std::move(b)) {}
  BinOp op;
  ExprPtr left, right;
};
// Holds the joined operands in source order; evaluation works over this list rather than a tree of
// binary nodes.
struct Concat : Expr {
  Concat(int l) : Expr(ExprKind::Concat, l) {}
  std::vector<ExprPtr> parts;
};
enum class CmpOp { Eq, Ne, Lt, Le, Gt, Ge, In, NotIn };
// A chained comparison such as `a < b <= c` is stored as first = a with ops (Lt, b) and (Le, c).
struct Compare : Expr {
  Compare(ExprPtr f, int l) : Expr(ExprKind::Compare, l), first(std::move(f)) {}
  ExprPtr first;
  std::vector<std::pair<CmpOp, ExprPtr>> ops;
};
// One struct serves And, Or and Not; the kind passed in decides which, and Not uses only left.
struct Logic : Expr {
  Logic(ExprKind k, ExprPtr a, ExprPtr b, int l) : Expr(k, l), left(std::move(a)), right(std::move(b)) {}
  ExprPtr left, right;  // right is null for Not
};
struct Cond : Expr {
  Cond(int l) : Expr(ExprKind::Cond, l) {}
  ExprPtr test, then, otherwise;  // otherwise may be null: undefined
};
// Used for both ListLit and TupleLit; the kind passed to the constructor is the only difference.
struct Seq : Expr {
  Seq(ExprKind k, int l) : Expr(k, l) {}
  std::vector<ExprPtr> items;
};
// Key and value expressions in source order; repeated keys are kept as separate pairs here.
struct DictLit : Expr {
  DictLit(int l) : Expr(ExprKind::DictLit, l) {}
  std::vector<std::pair<ExprPtr, ExprPtr>> items;
};
struct Kwarg {
  std::string name;
  ExprPtr value;
};
// Arguments of a call, filter or test: positional expressions, named ones in order, and two
// optional expressions that stay null unless assigned.
struct CallArgsAst {
  std::vector<ExprPtr> args;
  std::vector<Kwarg> kwargs;
  ExprPtr dyn_args, dyn_kwargs;
};
struct Call : Expr {
  Call(ExprPtr c, int l) : Expr(ExprKind::Call, l), callee(std::move(c)) {}
  ExprPtr callee;
  CallArgsAst args;
};
struct Filter : Expr {
  Filter(ExprPtr v, std::string n, int l) : Expr(ExprKind::Filter, l), value(std::move(v)), name(std::move(n)) {}
  ExprPtr value;  // null inside {% filter %} blocks: the body
  std::string name;
  int id = -1;  // the interned name, so renders find the filter without hashing
  CallArgsAst args;
};
struct Test : Expr {
  Test(ExprPtr v, std::string n, int l) : Expr(ExprKind::Test, l), value(std::move(v)), name(std::move(n)) {}
  ExprPtr value;
  std::string name;
  int id = -1;
  CallArgsAst args;
  // Set for a negated test; evaluation inverts the result.
  bool negated = false;
};

enum class StmtKind {
  Output, Print, If, For, Set, SetBlock, With, Block, Extends, Include, Import, FromImport, Macro,
  CallBlock, FilterBlock, Autoescape, Break, Continue, Do,
};

// Base of every statement node, tagged like Expr so code can switch on kind.
struct Stmt {
  explicit Stmt(StmtKind k, int l) : kind(k), line(l) {}
  virtual ~Stmt() = default;
  StmtKind kind;
  int line;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Body = std::vector<StmtPtr>;

// An assignment target: a name, a tuple of targets, or a namespace attribute.
struct Target {
  std::string name;            // a plain name, or the namespace for an attribute
  std::string attr;            // set for `ns.attr`
  std::vector<Target> items;   // set for tuples
  // Only when this is set are items read; otherwise name, and attr when non-empty, describe the
  // target.
  bool is_tuple = false;
};

struct Output : Stmt {
  Output(std::string t, int l) : Stmt(StmtKind::Output, l), text(std::move(t)) {}
  std::string text;
};
struct Print : Stmt {
  Print(ExprPtr e, int l) : Stmt(StmtKind::Print, l), expr(std::move(e)) {}
  ExprPtr expr;
};
// Each branch is a (condition, body) pair tried in order; otherwise is the body used when none
// matches.
struct If : Stmt {
  If(int l) : Stmt(StmtKind::If, l) {}
  std::vector<std::pair<ExprPtr, Body>> branches;
  Body otherwise;
};
struct For : Stmt {
  For(int l) : Stmt(StmtKind::For, l) {}
  Target target;
  ExprPtr iter, filter;
  Body body, otherwise;
  bool recursive = false;
};
struct Set : Stmt {
  Set(int l) : Stmt(StmtKind::Set, l) {}
  Target target;
  ExprPtr value;
};
struct SetBlock : Stmt {
  SetBlock(int l) : Stmt(StmtKind::SetBlock, l) {}
  Target target;
  // These filters have a null value, as noted on Filter::value, so they take the rendered body as
  // input.
  std::vector<std::unique_ptr<Filter>> filters;
  Body body;
};
struct With : Stmt {
  With(int l) : Stmt(StmtKind::With, l) {}
  std::vector<std::pair<Target, ExprPtr>> assigns;
  Body body;
};
struct Block : Stmt {
  Block(int l) : Stmt(StmtKind::Block, l) {}
  std::string name;
  Body body;
  bool scoped = false;
  bool required = false;
};
struct Extends : Stmt {
  Extends(ExprPtr e, int l) : Stmt(StmtKind::Extends, l), name(std::move(e)) {}
  ExprPtr name;
};
struct Include : Stmt {
  Include(int l) : Stmt(StmtKind::Include, l) {}
  ExprPtr name;
  bool ignore_missing = false;
  // Include defaults to passing the context, while Import and FromImport below default to not
  // passing it.
  bool with_context = true;
};
struct Import : Stmt {
  Import(int l) : Stmt(StmtKind::Import, l) {}
  ExprPtr name;
  std::string alias;
  bool with_context = false;
};
struct FromImport : Stmt {
  FromImport(int l) : Stmt(StmtKind::FromImport, l) {}
  ExprPtr name;
  std::vector<std::pair<std::string, std::string>> names;  // (exported name, local alias)
  bool with_context = false;
};
struct MacroDef {
  std::string name;
  std::vector<std::string> params;
  std::vector<ExprPtr> defaults;  // aligned with params; null when none
  Body body;
  bool uses_varargs = false, uses_kwargs = false, uses_caller = false;
  int line = 0;
};
struct Macro : Stmt {
  // The MacroDef is created with the node so the parser can fill it in place; the shared_ptr lets
  // more than one owner keep the definition.
  Macro(int l) : Stmt(StmtKind::Macro, l), def(std::make_shared<MacroDef>()) {}
  std::shared_ptr<MacroDef> def;
};
struct CallBlock : Stmt {
  // Like Macro, the caller definition exists from construction and is filled in place.
  CallBlock(int l) : Stmt(StmtKind::CallBlock, l), caller(std::make_shared<MacroDef>()) {}
  std::unique_ptr<Call> call;
  std::shared_ptr<MacroDef> caller;  // the body as a macro named "caller"
};
struct FilterBlock : Stmt {
  FilterBlock(int l) : Stmt(StmtKind::FilterBlock, l) {}
  std::vector<std::unique_ptr<Filter>> filters;
  Body body;
};
struct Autoescape : Stmt {
  Autoescape(ExprPtr e, int l) : Stmt(StmtKind::Autoescape, l), value(std::move(e)) {}
  ExprPtr value;
  Body body;
};
struct Do : Stmt {
  Do(ExprPtr e, int l) : Stmt(StmtKind::Do, l), expr(std::move(e)) {}
  ExprPtr expr;
};
// A statement with nothing beyond kind and line; the kind is chosen by the caller.
struct Simple : Stmt {
  Simple(StmtKind k, int l) : Stmt(k, l) {}
};

}  // namespace jinja::ast
