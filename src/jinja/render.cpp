// The interpreter: walks the compiled statement trees with a chain of frames over the render
// context. Errors unwind internally and become Error values at the engine's boundary.
#include <cmath>
#include <cstring>
#include <limits>

#include "jinja/interp.h"
#include "jinja/text.h"

namespace jinja::detail {

void raise(ErrorKind kind, std::string detail) { throw Throw{Error{kind, std::move(detail), {}, 0}}; }

namespace {

// One scope of template variables, linked to the scope around it. Lookups walk the parent pointers
// outward and end at the context's root frame. The keys are string_views into the statement trees
// or into string literals such as "loop", so those trees must outlive the frame.
struct Frame {
  Frame* parent = nullptr;
  std::vector<std::pair<std::string_view, Value>> vars;
  explicit Frame(Frame* p) : parent(p) {}
  // The size comparison is a cheap filter before the byte comparison. The returned pointer points
  // into vars, so it stays valid only until the next insertion into this frame, which may
  // reallocate.
  Value* find_local(std::string_view n) {
    for (auto& [k, v] : vars)
      if (k.size() == n.size() && k == n) return &v;
    return nullptr;
  }
  // Replaces an existing entry instead of adding a second one. Names written through set therefore
  // stay unique within the frame, and an assignment in a loop body overwrites the previous
  // iteration's value.
  void set(std::string_view n, Value v) {
    if (Value* p = find_local(n)) *p = std::move(v);
    else vars.emplace_back(n, std::move(v));
  }
};

// One definition of a named block, paired with the template that owns it. The owner keeps the
// block's body alive and supplies the template name and autoescape setting used while the block
// renders.
struct BlockEntry {
  const ast::Block* block;
  std::shared_ptr<const Template> owner;
};

// The state of one render root: the top-level render and each include and import get their own.
// vars is the caller's map and is only read. root holds top-level sets, imports and macros. blocks
// lists the definitions of each block name from the most derived template to its ancestors: index
// 0 is the override that renders, and higher indices are what super() reaches.
struct Context {
  std::shared_ptr<const Map> vars;
  Frame root{nullptr};
  std::unordered_map<std::string_view, std::vector<BlockEntry>> blocks;
  std::vector<std::shared_ptr<const Template>> keep;  // the frames hold names from these trees
};

// Variables of enclosing non-root frames, copied when a macro is defined inside them.
struct Captured {
  // Owned strings rather than views, because the frames these values were copied from are gone by
  // the time the macro runs.
  std::vector<std::pair<std::string, Value>> vars;
};

// Base for objects the interpreter implements itself, giving their calls access to State. A false
// return from invoke or call_method means "not handled", so callers can fall back to another route
// or report an error.
class EngineObject : public Object {
 public:
  virtual bool invoke(State&, const CallArgs&, Value&) const { return false; }
  virtual bool call_method(State&, std::string_view, const CallArgs&, Value&) const { return false; }
};

}  // namespace

// The mutable interpreter state for one render_template call. The members from out through block
// describe the current position: output buffer, context, template, escaping, extends slot and
// block. Every construct that switches template, context or output saves and restores them around
// its work.
struct State {
  const Environment::Impl* env = nullptr;
  // Keeps the environment alive so that nested loads can pass it on. reg is obtained once in
  // render_template and serves every filter, test and global lookup of the render.
  std::shared_ptr<Environment::Impl> env_owner;
  std::shared_ptr<const Registry> reg;
  // The buffer that output statements append to. It is redirected to local strings while a body is
  // captured, while a macro or block reference renders, and while an imported module renders.
  std::string* out = nullptr;
  Context* ctx = nullptr;
  // The shared owner of ctx. A macro defined now copies it so it can still render in this context
  // after the include or import that created the context has returned.
  std::shared_ptr<Context> ctx_ptr;
  const Template* tmpl = nullptr;
  bool autoescape = false;
  // Set once a template runs extends. The rest of that template's top level then writes nothing,
  // and its blocks, includes and call blocks are skipped, while sets, imports and macros still
  // run. Blocks, macros, set blocks and module rendering clear it for their own bodies.
  bool suppress = false;
  // Non-null only while a template's top-level body runs. It points at render_root's local slot
  // where extends stores the parent template. Inside blocks and macros it is null, so an extends
  // there raises.
  std::shared_ptr<const Template>* root_parent = nullptr;
  // Identifies the block being rendered: its name, its position in the context's chain for that
  // name, and the frame its body runs under. super() reads all three.
  struct BlockPos {
    std::string_view name;
    std::size_t index;
    Frame* parent;
  };
  // Points at a BlockPos on render_block's stack, so it is valid only during that call. Any code
  // that renders elsewhere restores it afterwards.
  const BlockPos* block = nullptr;
  int depth = 0;
  // The address of a local in render_template, which check_stack measures against.
  const char* stack_base = nullptr;
  // Set by break and continue. The loop in exec_for consumes it, and macros, blocks and
  // render_root reset it so it cannot leak out of their bodies.
  enum Flow { kNormal, kBreak, kContinue } flow = kNormal;
  // Every context created during the render. render_template uses this list at the end to clear
  // them all.
  std::vector<std::shared_ptr<Context>> contexts;

  // Measures stack use as the distance from stack_base down to a local in this frame, which relies
  // on the stack growing toward lower addresses. With a budget of 1 MiB, a probe 1.2 MiB below the
  // base raises RecursionLimit.
  void check_stack() {
    char probe;
    if (stack_base - &probe > static_cast<std::ptrdiff_t>(env->options.stack_budget))
      raise(ErrorKind::RecursionLimit, "template nesting exhausts the stack budget");
  }
  // A scoped counter for nested macro calls, recursive loops, includes, imports and root renders.
  // On overflow it undoes its own increment before raising, because the destructor does not run
  // when a constructor throws.
  struct DepthGuard {
    State& st;
    explicit DepthGuard(State& s) : st(s) {
      if (++st.depth > st.env->options.max_call_depth) {
        --st.depth;
        raise(ErrorKind::RecursionLimit, "maximum recursion depth of " + std::to_string(st.env->options.max_call_depth) + " exceeded");
      }
      st.check_stack();
    }
    ~DepthGuard() { --st.depth; }
  };

  // A null map becomes an empty one, so find_var can always dereference vars. Registering the
  // context in contexts lets render_template clear it at the end.
  std::shared_ptr<Context> new_context(std::shared_ptr<const Map> vars) {
    auto c = std::make_shared<Context>();
    c->vars = vars ? std::move(vars) : std::make_shared<const Map>();
    contexts.push_back(c);
    return c;
  }

  // A failed load, including TemplateNotFound, is thrown as an ordinary engine error so it unwinds
  // like any other.
  std::shared_ptr<const Template> load(const std::string& name) {
    auto r = env->load(name, env_owner);
    if (!r) throw Throw{std::move(r).error()};
    return *r;
  }

  // ---- names ----
  Value lookup(const std::string& name, Frame* f);
  // Searches frames from the innermost outward, then the context's variables. Globals and self are
  // not consulted here; lookup adds those. The result points into existing storage, so no value is
  // copied.
  const Value* find_var(const std::string& name, Frame* f) {
    for (Frame* p = f; p; p = p->parent)
      if (Value* v = p->find_local(name)) return v;
    return ctx->vars->find(name);
  }
  // The value of names and attribute chains of maps without copying them; others land in `tmp`.
  const Value* eval_ref(const ast::Expr* e, Frame* f, Value& tmp);
  std::shared_ptr<const Map> flatten(Frame* f);

  // ---- expressions ----
  Value eval(const ast::Expr* e, Frame* f);
  Value eval_binary(const ast::Binary* b, Frame* f);
  Value eval_call(const ast::Call* c, Frame* f, const Value* caller);
  Value eval_filter(const ast::Filter* fl, Value input, Frame* f);
  bool eval_test(const ast::Test* t, Frame* f);
  Value eval_slice(const ast::Slice* s, Frame* f);
  struct Args;
  void eval_args(const ast::CallArgsAst& a, Frame* f, Args& out, std::vector<Value>& keep);

  // ---- statements ----
  void exec_body(const ast::Body& body, Frame* f) {
    // Checked for every body, so deep nesting of if, with and other statements that take no
    // DepthGuard still hits the stack budget.
    check_stack();
    for (const auto& s : body) {
      exec(s.get(), f);
      // Stops at the first break or continue, leaving the flag set so the enclosing loop in
      // exec_for can act on it.
      if (flow != kNormal) return;
    }
  }
  void exec(const ast::Stmt* s, Frame* f);
  void exec_for(const ast::For* s, const Value& iterable, Frame* f, int depth);
  void assign(const ast::Target& t, const Value& v, Frame* f);
  // Renders a body into a fresh string instead of the current output. out is restored on the
  // exception path too; otherwise it would be left pointing at the destroyed local buffer.
  std::string capture(const ast::Body& body, Frame* f) {
    std::string buf;
    std::string* saved = out;
    out = &buf;
    try {
      exec_body(body, f);
    } catch (...) {
      out = saved;
      throw;
    }
    out = saved;
    return buf;
  }
  void render_root(const std::shared_ptr<const Template>& t, const std::shared_ptr<Context>& cp);
  void render_block(std::string_view name, std::size_t index, Frame* parent);
  void define_macro(const std::shared_ptr<ast::MacroDef>& def, Frame* f, Value& out_value);
};

namespace {

// Turns an undefined value into an UndefinedError, using the message the value carries when it has
// one.
[[noreturn]] void raise_undefined(const Value& v) {
  const std::string& hint = v.undefined_hint();
  raise(ErrorKind::UndefinedError, hint.empty() ? "value is undefined" : hint);
}

// The hint is used as the message if this undefined value is later printed through an operator or
// raised by raise_undefined.
Value name_undefined(const std::string& name) {
  return Value::undefined("'" + name + "' is undefined");
}

// A macro value. It keeps its definition, the context it was defined in, copies of any enclosing
// non-root locals, the template that owns its body, and the autoescape setting in force at
// definition time. invoke renders the body with all of these, whatever the caller's state.
class MacroObject : public EngineObject {
 public:
  std::shared_ptr<ast::MacroDef> def;
  std::shared_ptr<Context> ctx;
  std::shared_ptr<Captured> captured;
  std::shared_ptr<const Template> owner;
  bool autoescape = false;

  std::string type_name() const override { return "Macro"; }
  bool callable() const override { return true; }
  std::string to_string() const override { return "<Macro '" + def->name + "'>"; }
  // Introspection attributes. An unknown name returns a default Value, which is undefined without
  // a hint, so the generic get_attr reports it as a missing attribute.
  Value get_attr(std::string_view name) const override {
    if (name == "name") return Value(def->name);
    if (name == "arguments") {
      List l;
      for (const auto& p : def->params) l.emplace_back(p);
      return Value::tuple(std::move(l));
    }
    if (name == "catch_kwargs") return Value(def->uses_kwargs);
    if (name == "catch_varargs") return Value(def->uses_varargs);
    if (name == "caller") return Value(def->uses_caller);
    return Value();
  }
  bool invoke(State& st, const CallArgs& a, Value& result) const override;
};

// The `loop` variable of a for statement. items points into the list that exec_for iterates.
// exec_for updates index0 before each iteration and clears active when the loop ends.
class LoopObject : public EngineObject {
 public:
  const ast::For* node = nullptr;
  Frame* outer = nullptr;
  const List* items = nullptr;
  std::size_t index0 = 0;
  int depth = 0;
  bool active = true;
  // Mutable because changed() is reached through the const call_method but must remember the
  // previous argument.
  mutable bool has_last = false;
  mutable Value last_changed;

  std::string type_name() const override { return "LoopContext"; }
  bool callable() const override { return node->recursive; }
  std::string to_string() const override {
    return "<LoopContext " + std::to_string(index0 + 1) + "/" + std::to_string(items->size()) + ">";
  }
  // Derived from index0 and the list length. With 3 items and index0 = 1: index 2, revindex 2,
  // revindex0 1, first false, last false. depth is 1-based and depth0 0-based.
  Value get_attr(std::string_view n) const override {
    std::int64_t len = static_cast<std::int64_t>(items->size());
    std::int64_t i = static_cast<std::int64_t>(index0);
    if (n == "index") return Value(i + 1);
    if (n == "index0") return Value(i);
    if (n == "revindex") return Value(len - i);
    if (n == "revindex0") return Value(len - i - 1);
    if (n == "first") return Value(i == 0);
    if (n == "last") return Value(i == len - 1);
    if (n == "length") return Value(len);
    if (n == "depth") return Value(static_cast<std::int64_t>(depth + 1));
    if (n == "depth0") return Value(static_cast<std::int64_t>(depth));
    // At either edge the result is an undefined value with a hint, not an error.
    if (n == "previtem") return i > 0 ? (*items)[index0 - 1] : Value::undefined("there is no previous item");
    if (n == "nextitem") return i + 1 < len ? (*items)[index0 + 1] : Value::undefined("there is no next item");
    return Value::undefined("'loop' has no attribute '" + std::string(n) + "'");
  }
  // A recursive loop call such as loop(children) renders the same for statement again over the
  // argument, into a separate buffer. It runs in the frame outside the loop (outer), one level
  // deeper, and returns the text as a string built with the current autoescape flag.
  bool invoke(State& st, const CallArgs& a, Value& result) const override {
    if (!node->recursive) return false;
    // Once the loop has finished, items points at a list that may no longer exist, so a stored
    // loop object refuses to be called.
    if (!active) raise(ErrorKind::InvalidOperation, "the loop is no longer running");
    if (a.positional.size() != 1) raise(ErrorKind::MissingArgument, "loop() takes exactly one argument");
    State::DepthGuard guard(st);
    std::string buf;
    std::string* saved = st.out;
    st.out = &buf;
    try {
      st.exec_for(node, a.positional[0], outer, depth + 1);
    } catch (...) {
      st.out = saved;
      throw;
    }
    st.out = saved;
    result = Value::string(std::move(buf), st.autoescape);
    return true;
  }
  // cycle picks its argument by index0 modulo the argument count: with three arguments and index0
  // = 4, it returns the second one.
  bool call_method(State&, std::string_view n, const CallArgs& a, Value& result) const override {
    if (n == "cycle") {
      if (a.positional.empty()) raise(ErrorKind::MissingArgument, "no items for cycling given");
      result = a.positional[index0 % a.positional.size()];
      return true;
    }
    if (n == "changed") {
      // One argument is compared directly; several are packed into a tuple, so changed(a, b)
      // compares the pair. The first call always reports true.
      Value now = a.positional.size() == 1 ? a.positional[0] : Value::tuple(List(a.positional.begin(), a.positional.end()));
      bool changed = !has_last || !values_equal(now, last_changed);
      has_last = true;
      last_changed = now;
      result = Value(changed);
      return true;
    }
    return false;
  }
};

// The value of self.name. Calling it renders the most derived definition (index 0) of that block
// under the context's root frame, into a separate buffer.
class BlockRef : public EngineObject {
 public:
  explicit BlockRef(std::string n) : name(std::move(n)) {}
  std::string name;
  std::string type_name() const override { return "BlockReference"; }
  bool callable() const override { return true; }
  bool invoke(State& st, const CallArgs&, Value& result) const override {
    std::string buf;
    std::string* saved = st.out;
    st.out = &buf;
    try {
      st.render_block(name, 0, &st.ctx->root);
    } catch (...) {
      st.out = saved;
      throw;
    }
    st.out = saved;
    result = Value::string(std::move(buf), st.autoescape);
    return true;
  }
};

// The value of `self`. Only names present in the context's block chains produce a block reference;
// any other name gives an undefined value with a hint.
class SelfObject : public EngineObject {
 public:
  explicit SelfObject(const Context* c) : ctx(c) {}
  const Context* ctx;
  std::string type_name() const override { return "TemplateReference"; }
  Value get_attr(std::string_view n) const override {
    if (ctx->blocks.find(n) == ctx->blocks.end()) return Value::undefined("no block named '" + std::string(n) + "'");
    return Value::object(std::make_shared<BlockRef>(std::string(n)));
  }
};

// The result of an import. body holds the module's rendered output, which is also its string form.
// Attributes read the root frame of the module's own context, where its top-level sets and macros
// landed. Names starting with an underscore are never exported.
class ModuleObject : public EngineObject {
 public:
  std::shared_ptr<Context> ctx;
  std::string body;
  std::string name;
  std::string type_name() const override { return "TemplateModule"; }
  std::string to_string() const override { return body; }
  Value get_attr(std::string_view n) const override {
    if (!n.starts_with("_")) {
      for (const auto& [k, v] : ctx->root.vars)
        if (k == n) return v;
    }
    return Value::undefined("the template '" + name + "' does not export the requested name '" + std::string(n) + "'");
  }
};

// A method taken as an attribute without being called, such as d.items. Calling it later
// dispatches to the engine object's call_method or to the built-in methods of texts, lists and
// maps.
class BoundMethod : public EngineObject {
 public:
  BoundMethod(Value o, std::string n) : obj(std::move(o)), name(std::move(n)) {}
  Value obj;
  std::string name;
  std::string type_name() const override { return "builtin_function_or_method"; }
  bool callable() const override { return true; }
  std::string to_string() const override {
    return "<built-in method " + name + " of " + obj.type_name() + " object>";
  }
  bool invoke(State& st, const CallArgs& a, Value& result) const override {
    if (obj.is_object()) {
      if (auto* eo = dynamic_cast<const EngineObject*>(obj.as_object())) return eo->call_method(st, name, a, result);
      return false;
    }
    return detail::call_method(st, obj, name, a, result);
  }
};

// Positional arguments without a heap allocation for the common short calls.
struct ArgBuf {
  // The first six arguments live here. The seventh push moves all of them into heap, and from then
  // on heap holds every argument.
  Value inline_[6];
  std::vector<Value> heap;
  std::size_t n = 0;
  // Example: on the seventh push the six inline values move into heap (reserved for 12), the new
  // value follows, and n becomes 7. span() then switches to heap.
  void push(Value v) {
    if (n < 6 && heap.empty()) {
      inline_[n++] = std::move(v);
      return;
    }
    if (heap.empty()) {
      heap.reserve(12);
      for (std::size_t i = 0; i < n; ++i) heap.push_back(std::move(inline_[i]));
    }
    heap.push_back(std::move(v));
    ++n;
  }
  std::span<const Value> span() const { return heap.empty() ? std::span<const Value>(inline_, n) : std::span<const Value>(heap); }
};

// Called with the result of the checked-arithmetic builtins, which report overflow instead of
// wrapping.
void check_overflow(bool overflow) {
  if (overflow) raise(ErrorKind::InvalidOperation, "integer overflow");
}

[[noreturn]] void bad_operands(const char* op, const Value& a, const Value& b) {
  raise(ErrorKind::InvalidOperation,
        std::string("unsupported operand type(s) for ") + op + ": '" + a.type_name() + "' and '" + b.type_name() + "'");
}

// Implements text * n and list * n. A negative count gives an empty result. The cap is tested by
// division, so the multiplication itself cannot overflow: with a 4-character text and a cap of
// 100, a count of 26 exceeds 100 / 4 = 25 and raises. Safety marking and tuple-ness carry over to
// the result.
Value repeat(const Value& seq, std::int64_t times, std::size_t cap) {
  if (times < 0) times = 0;
  if (seq.is_string()) {
    const std::string& s = seq.as_string();
    if (!s.empty() && static_cast<std::size_t>(times) > cap / s.size()) raise(ErrorKind::InvalidOperation, "repeated text is too long");
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(times));
    for (std::int64_t i = 0; i < times; ++i) out += s;
    return Value::string(std::move(out), seq.is_safe());
  }
  const List& l = seq.as_list();
  if (!l.empty() && static_cast<std::size_t>(times) > cap / l.size()) raise(ErrorKind::InvalidOperation, "repeated list is too long");
  List out;
  out.reserve(l.size() * static_cast<std::size_t>(times));
  for (std::int64_t i = 0; i < times; ++i) out.insert(out.end(), l.begin(), l.end());
  return seq.is_tuple() ? Value::tuple(std::move(out)) : Value(std::move(out));
}

// Floored modulo: the result takes the sign of the divisor. fmod(-7, 3) is -1, whose sign differs
// from 3, so 3 is added to give 2.
double py_fmod(double a, double b) {
  double m = std::fmod(a, b);
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  return m;
}

}  // namespace

// ---------------- names ----------------

const Value* State::eval_ref(const ast::Expr* e, Frame* f, Value& tmp) {
  // A name found in a frame or the context returns a pointer to the stored value with no copy.
  // Names not found fall through to eval, so globals, self and the undefined hint still apply.
  if (e->kind == ast::ExprKind::Name) {
    if (const Value* v = find_var(static_cast<const ast::Name*>(e)->name, f)) return v;
  } else if (e->kind == ast::ExprKind::Attr) {
    auto* a = static_cast<const ast::Attr*>(e);
    Value otmp;
    const Value* obj = eval_ref(a->obj.get(), f, otmp);
    // Reads a map entry in place only when the map is itself stored (obj != &otmp). A pointer into
    // otmp would dangle once this call returns. Method names go through get_attr, because methods
    // shadow keys.
    if (obj != &otmp && obj->is_map() && !has_method(*obj, a->name)) {
      if (const Value* v = obj->as_map().find(a->name)) return v;
    }
    tmp = get_attr(*this, *obj, a->name);
    return &tmp;
  } else if (e->kind == ast::ExprKind::Literal) {
    return &static_cast<const ast::Literal*>(e)->value;
  }
  // Every other expression is evaluated into the caller's temporary.
  tmp = eval(e, f);
  return &tmp;
}

// Resolution order: frames, then context variables, then registry globals, then `self`, which
// builds a new reference object on each lookup. Anything else becomes an undefined value whose
// hint names the variable.
Value State::lookup(const std::string& name, Frame* f) {
  if (const Value* v = find_var(name, f)) return *v;
  auto it = reg->globals.find(name);
  if (it != reg->globals.end()) return it->second;
  if (name == "self") return Value::object(std::make_shared<SelfObject>(ctx));
  return name_undefined(name);
}

// Builds the map an include or import "with context" receives. It starts from the context's
// variables, then applies the frames from the outermost to the innermost, so inner names override
// outer ones and the root frame's sets override the caller's map.
std::shared_ptr<const Map> State::flatten(Frame* f) {
  Map m = *ctx->vars;
  std::vector<Frame*> chain;
  for (Frame* p = f; p; p = p->parent) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const auto& [k, v] : (*it)->vars) m.set(std::string(k), v);
  return std::make_shared<const Map>(std::move(m));
}

// ---------------- expressions ----------------

struct State::Args {
  // kw holds string_views. For keywords that came from a ** map, the views point into that map's
  // keys, which eval_args keeps alive in `keep`.
  ArgBuf pos;
  std::vector<std::pair<std::string_view, Value>> kw;
  CallArgs view() const { return CallArgs{pos.span(), kw}; }
};

// Collects arguments in this order: explicit positionals, the items of *args (through to_items),
// named keywords, then the entries of **kwargs. Duplicate keyword names are not checked here; the
// callee sees them all.
void State::eval_args(const ast::CallArgsAst& a, Frame* f, Args& out, std::vector<Value>& keep) {
  for (const auto& e : a.args) out.pos.push(eval(e.get(), f));
  if (a.dyn_args) {
    Value v = eval(a.dyn_args.get(), f);
    for (auto& item : to_items(v)) out.pos.push(std::move(item));
  }
  for (const auto& k : a.kwargs) out.kw.emplace_back(k.name, eval(k.value.get(), f));
  if (a.dyn_kwargs) {
    keep.push_back(eval(a.dyn_kwargs.get(), f));
    const Value& m = keep.back();
    if (!m.is_map()) raise(ErrorKind::InvalidOperation, "argument after ** must be a mapping, not " + m.type_name());
    for (const auto& [k, v] : m.as_map()) out.kw.emplace_back(k, v);
  }
}

// Each case evaluates its operands through recursive eval calls. Errors surface as thrown engine
// errors, not as return values.
Value State::eval(const ast::Expr* e, Frame* f) {
  using namespace ast;
  switch (e->kind) {
    case ExprKind::Literal: return static_cast<const Literal*>(e)->value;
    case ExprKind::Name: return lookup(static_cast<const Name*>(e)->name, f);
    case ExprKind::Attr: {
      auto* a = static_cast<const Attr*>(e);
      Value tmp;
      // Attribute chains such as a.b.c go through eval_ref, so intermediate maps are not copied at
      // each step.
      const Value* obj = eval_ref(a->obj.get(), f, tmp);
      return get_attr(*this, *obj, a->name);
    }
    case ExprKind::Item: {
      auto* it = static_cast<const Item*>(e);
      Value obj = eval(it->obj.get(), f);
      return get_item(*this, obj, eval(it->key.get(), f));
    }
    case ExprKind::Slice: return eval_slice(static_cast<const Slice*>(e), f);
    case ExprKind::Unary: {
      auto* u = static_cast<const Unary*>(e);
      Value v = eval(u->operand.get(), f);
      if (v.is_undefined()) raise_undefined(v);
      if (!v.is_number()) raise(ErrorKind::InvalidOperation, std::string("bad operand type for unary ") + (u->op == UnaryOp::Neg ? "-" : "+") + ": '" + v.type_name() + "'");
      // Unary plus turns a bool into an int, so +true gives 1. Other numbers pass through
      // unchanged.
      if (u->op == UnaryOp::Pos) return v.is_bool() ? Value(v.as_int()) : v;
      if (v.is_float()) return Value(-v.as_float());
      // Negating the smallest 64-bit integer cannot be represented, so it raises instead of
      // wrapping.
      if (v.as_int() == std::numeric_limits<std::int64_t>::min()) raise(ErrorKind::InvalidOperation, "integer overflow");
      return Value(-v.as_int());
    }
    case ExprKind::Binary: return eval_binary(static_cast<const Binary*>(e), f);
    // For the ~ operator, escaping applies only when autoescape is on and at least one part is
    // already safe. The unsafe parts are then escaped and the result is marked safe: "<b>"|safe ~
    // "<" gives "<b>&lt;". Otherwise the parts are joined as text and the result is not marked.
    case ExprKind::Concat: {
      auto* c = static_cast<const Concat*>(e);
      std::vector<Value> parts;
      parts.reserve(c->parts.size());
      bool any_safe = false;
      for (const auto& p : c->parts) {
        parts.push_back(eval(p.get(), f));
        any_safe |= parts.back().is_safe();
      }
      std::string s;
      bool escape = autoescape && any_safe;
      for (const auto& p : parts) {
        if (escape && !p.is_safe()) append_escaped(s, p.to_string());
        else p.append_to(s);
      }
      return Value::string(std::move(s), escape);
    }
    // A chain such as a < b < c evaluates each operand at most once and stops at the first false
    // link. Each right operand becomes the next left operand.
    case ExprKind::Compare: {
      auto* c = static_cast<const Compare*>(e);
      Value left = eval(c->first.get(), f);
      for (const auto& [op, rexpr] : c->ops) {
        Value right = eval(rexpr.get(), f);
        bool ok;
        switch (op) {
          case CmpOp::Eq: ok = values_equal(left, right); break;
          case CmpOp::Ne: ok = !values_equal(left, right); break;
          case CmpOp::Lt: ok = compare(left, right) < 0; break;
          case CmpOp::Le: ok = compare(left, right) <= 0; break;
          case CmpOp::Gt: ok = compare(left, right) > 0; break;
          case CmpOp::Ge: ok = compare(left, right) >= 0; break;
          // `in` asks whether the right operand contains the left.
          case CmpOp::In: ok = contains(right, left); break;
          case CmpOp::NotIn: ok = !contains(right, left); break;
          default: ok = false;
        }
        if (!ok) return Value(false);
        left = std::move(right);
      }
      return Value(true);
    }
    // `and` and `or` return one of their operands, not a bool, and evaluate the right side only
    // when needed.
    case ExprKind::And: {
      auto* l = static_cast<const Logic*>(e);
      Value a = eval(l->left.get(), f);
      return a.truthy() ? eval(l->right.get(), f) : a;
    }
    case ExprKind::Or: {
      auto* l = static_cast<const Logic*>(e);
      Value a = eval(l->left.get(), f);
      return a.truthy() ? a : eval(l->right.get(), f);
    }
    case ExprKind::Not: return Value(!eval(static_cast<const Logic*>(e)->left.get(), f).truthy());
    case ExprKind::Cond: {
      auto* c = static_cast<const Cond*>(e);
      if (eval(c->test.get(), f).truthy()) return eval(c->then.get(), f);
      if (c->otherwise) return eval(c->otherwise.get(), f);
      // An inline if with a false test and no else yields an undefined value, which prints as
      // nothing.
      return Value::undefined("the inline if-expression evaluated to false and no else section was defined");
    }
    case ExprKind::ListLit:
    case ExprKind::TupleLit: {
      auto* s = static_cast<const Seq*>(e);
      List items;
      items.reserve(s->items.size());
      for (const auto& i : s->items) items.push_back(eval(i.get(), f));
      return e->kind == ExprKind::TupleLit ? Value::tuple(std::move(items)) : Value(std::move(items));
    }
    case ExprKind::DictLit: {
      auto* d = static_cast<const DictLit*>(e);
      Map m;
      m.reserve(d->items.size());
      // Keys are converted with to_string, so the integer 1 and the text "1" name the same entry.
      for (const auto& [k, v] : d->items) {
        Value key = eval(k.get(), f);
        m.set(key.to_string(), eval(v.get(), f));
      }
      return Value(std::move(m));
    }
    case ExprKind::Call: return eval_call(static_cast<const Call*>(e), f, nullptr);
    case ExprKind::Filter: {
      auto* fl = static_cast<const Filter*>(e);
      return eval_filter(fl, eval(fl->value.get(), f), f);
    }
    case ExprKind::Test: return Value(eval_test(static_cast<const Test*>(e), f));
  }
  return Value();
}

// Both operands are evaluated before any check, and an undefined operand raises. nums also accepts
// bools; ints means neither side is a float, so integer arithmetic stays exact.
Value State::eval_binary(const ast::Binary* b, Frame* f) {
  using ast::BinOp;
  Value l = eval(b->left.get(), f);
  Value r = eval(b->right.get(), f);
  if (l.is_undefined()) raise_undefined(l);
  if (r.is_undefined()) raise_undefined(r);
  bool nums = l.is_number() && r.is_number();
  bool ints = nums && !l.is_float() && !r.is_float();
  switch (b->op) {
    case BinOp::Add:
      if (ints) {
        std::int64_t v = 0;
        // Integer results are checked for overflow rather than wrapping or being promoted to
        // float.
        check_overflow(__builtin_add_overflow(l.as_int(), r.as_int(), &v));
        return Value(v);
      }
      if (nums) return Value(l.as_float() + r.as_float());
      if (l.is_string() && r.is_string()) {
        // When either text is safe, the other is escaped and the result is marked safe, whatever
        // the autoescape setting: "<i>"|safe + "&" gives "<i>&amp;".
        if (l.is_safe() || r.is_safe()) {
          std::string s;
          if (l.is_safe()) s = l.as_string(); else append_escaped(s, l.as_string());
          if (r.is_safe()) s += r.as_string(); else append_escaped(s, r.as_string());
          return Value::safe(std::move(s));
        }
        return Value(l.as_string() + r.as_string());
      }
      // Lists and tuples concatenate only with their own kind; a mixed pair falls through to
      // bad_operands.
      if (l.is_list() && r.is_list() && l.is_tuple() == r.is_tuple()) {
        List out = l.as_list();
        out.insert(out.end(), r.as_list().begin(), r.as_list().end());
        return l.is_tuple() ? Value::tuple(std::move(out)) : Value(std::move(out));
      }
      // bad_operands never returns, so control cannot fall into the next case.
      bad_operands("+", l, r);
    case BinOp::Sub:
      if (ints) {
        std::int64_t v = 0;
        check_overflow(__builtin_sub_overflow(l.as_int(), r.as_int(), &v));
        return Value(v);
      }
      if (nums) return Value(l.as_float() - r.as_float());
      bad_operands("-", l, r);
    case BinOp::Mul:
      if (ints) {
        std::int64_t v = 0;
        check_overflow(__builtin_mul_overflow(l.as_int(), r.as_int(), &v));
        return Value(v);
      }
      if (nums) return Value(l.as_float() * r.as_float());
      // A bool count works like 0 or 1; max_repeat bounds the size of the result.
      if ((l.is_string() || l.is_list()) && (r.is_int() || r.is_bool())) return repeat(l, r.as_int(), env->options.max_repeat);
      if ((r.is_string() || r.is_list()) && (l.is_int() || l.is_bool())) return repeat(r, l.as_int(), env->options.max_repeat);
      bad_operands("*", l, r);
    case BinOp::Div:
      if (!nums) bad_operands("/", l, r);
      // True division always yields a float: 7 / 2 is 3.5. The zero test uses the float value, so
      // both 0 and 0.0 raise.
      if (r.as_float() == 0) raise(ErrorKind::InvalidOperation, "division by zero");
      return Value(l.as_float() / r.as_float());
    case BinOp::FloorDiv:
      if (!nums) bad_operands("//", l, r);
      if (r.as_float() == 0) raise(ErrorKind::InvalidOperation, "integer division or modulo by zero");
      if (ints) {
        std::int64_t a = l.as_int(), c = r.as_int();
        // The smallest integer divided by -1 is the one quotient that overflows.
        if (a == std::numeric_limits<std::int64_t>::min() && c == -1) raise(ErrorKind::InvalidOperation, "integer overflow");
        std::int64_t q = a / c;
        // Rounds toward negative infinity: for -7 // 2, C++ gives -3 with remainder -1, and since
        // the signs differ the quotient becomes -4.
        if ((a % c != 0) && ((a < 0) != (c < 0))) --q;
        return Value(q);
      }
      return Value(std::floor(l.as_float() / r.as_float()));
    case BinOp::Mod:
      // A text on the left means percent formatting with the right operand, not arithmetic.
      if (l.is_string()) return Value(percent_format(l.as_string(), r));
      if (!nums) bad_operands("%", l, r);
      if (r.as_float() == 0) raise(ErrorKind::InvalidOperation, "integer division or modulo by zero");
      if (ints) {
        std::int64_t a = l.as_int(), c = r.as_int();
        // x % -1 is always 0. Returning early also avoids evaluating the smallest integer % -1,
        // which is undefined in C++.
        if (c == -1) return Value(std::int64_t{0});
        std::int64_t m = a % c;
        // Adjusts to floored modulo: -7 % 3 is -1 in C++ and becomes 2.
        if (m != 0 && ((m < 0) != (c < 0))) m += c;
        return Value(m);
      }
      return Value(py_fmod(l.as_float(), r.as_float()));
    case BinOp::Pow:
      if (!nums) bad_operands("**", l, r);
      // Square-and-multiply with overflow checks. For 3 ** 5: acc becomes 3 and base 9; then base
      // becomes 81; then acc becomes 243 and the loop ends. The base is not squared after the last
      // bit, so a result that fits never raises a spurious overflow.
      if (ints && r.as_int() >= 0) {
        std::int64_t base = l.as_int(), e = r.as_int(), acc = 1;
        while (e > 0) {
          if (e & 1) check_overflow(__builtin_mul_overflow(acc, base, &acc));
          e >>= 1;
          if (e > 0) check_overflow(__builtin_mul_overflow(base, base, &base));
        }
        return Value(acc);
      }
      // Negative integer exponents and any float operand go through std::pow, so 2 ** -1 gives
      // 0.5.
      if (l.as_float() == 0 && r.as_float() < 0) raise(ErrorKind::InvalidOperation, "0.0 cannot be raised to a negative power");
      return Value(std::pow(l.as_float(), r.as_float()));
  }
  return Value();
}

// Slicing with Python rules. Missing or None bounds use defaults, texts are cut by UTF-8
// character, and the result keeps the source's tuple or safe marking.
Value State::eval_slice(const ast::Slice* s, Frame* f) {
  Value obj = eval(s->obj.get(), f);
  auto opt = [&](const ast::ExprPtr& e, bool& has) -> std::int64_t {
    has = false;
    if (!e) return 0;
    Value v = eval(e.get(), f);
    if (v.is_none()) return 0;
    if (!v.is_int() && !v.is_bool()) raise(ErrorKind::InvalidOperation, "slice indices must be integers or None");
    has = true;
    return v.as_int();
  };
  bool hs, he, hp;
  std::int64_t start = opt(s->start, hs), stop = opt(s->stop, he), step = opt(s->step, hp);
  if (!hp) step = 1;
  // A zero step is rejected before the object is checked for undefined.
  if (step == 0) raise(ErrorKind::InvalidOperation, "slice step cannot be zero");
  if (obj.is_undefined()) raise_undefined(obj);
  std::vector<std::string> chars;
  const List* items = nullptr;
  List tmp;
  std::int64_t n;
  if (obj.is_string()) {
    chars = utf8_chars(obj.as_string());
    n = static_cast<std::int64_t>(chars.size());
  } else if (obj.is_list()) {
    items = &obj.as_list();
    n = static_cast<std::int64_t>(items->size());
  } else {
    raise(ErrorKind::InvalidOperation, "'" + obj.type_name() + "' object is not subscriptable");
  }
  // A negative bound counts from the end. With a positive step, bounds clamp to [0, n]; with a
  // negative step, to [-1, n-1], where -1 means "before the first". For "hello"[::-1]: n is 5,
  // start 4, stop -1, which gives o, l, l, e, h. For [1:-1] on five items: start 1, stop 4, which
  // takes indices 1 to 3.
  auto clamp = [&](std::int64_t v, bool has, std::int64_t dflt) {
    if (!has) return dflt;
    if (v < 0) v += n;
    if (step > 0) return std::clamp<std::int64_t>(v, 0, n);
    return std::clamp<std::int64_t>(v, -1, n - 1);
  };
  std::int64_t a = clamp(start, hs, step > 0 ? 0 : n - 1);
  std::int64_t z = clamp(stop, he, step > 0 ? n : -1);
  std::string sout;
  List lout;
  for (std::int64_t i = a; step > 0 ? i < z : i > z; i += step) {
    if (items) lout.push_back((*items)[static_cast<std::size_t>(i)]);
    else sout += chars[static_cast<std::size_t>(i)];
  }
  if (items) return obj.is_tuple() ? Value::tuple(std::move(lout)) : Value(std::move(lout));
  return Value::string(std::move(sout), obj.is_safe());
}

// When the callee is an attribute, the object is evaluated once and the method is dispatched
// directly, without building a bound method. `caller` is the macro of a call block, passed on as a
// keyword.
Value State::eval_call(const ast::Call* c, Frame* f, const Value* caller) {
  Args args;
  std::vector<Value> keep;
  // Methods of texts, lists, maps and engine objects are called without a bound object.
  if (c->callee->kind == ast::ExprKind::Attr) {
    auto* a = static_cast<const ast::Attr*>(c->callee.get());
    Value obj = eval(a->obj.get(), f);
    if (obj.is_undefined()) raise_undefined(obj);
    // Built-in methods of texts and lists, and of maps when the name is a method. If the method
    // declines a map, an entry with that name is called instead; otherwise the call fails as an
    // unknown method.
    if (obj.is_string() || obj.is_list() || (obj.is_map() && has_method(obj, a->name))) {
      eval_args(c->args, f, args, keep);
      Value result;
      if (call_method(*this, obj, a->name, args.view(), result)) return result;
      if (obj.is_map()) {
        if (const Value* v = obj.as_map().find(a->name)) return call_value(*this, *v, args.view());
      }
      raise(ErrorKind::UnknownMethod, "'" + obj.type_name() + "' object has no method '" + a->name + "'");
    }
    // Engine objects get call_method first, as in loop.cycle(...). Otherwise the attribute's value
    // is called, as in module.macro(...), with the caller appended.
    if (obj.is_object()) {
      if (auto* eo = dynamic_cast<const EngineObject*>(obj.as_object())) {
        eval_args(c->args, f, args, keep);
        Value result;
        if (eo->call_method(*this, a->name, args.view(), result)) return result;
        Value attr = obj.as_object()->get_attr(a->name);
        if (attr.is_undefined()) raise(ErrorKind::UnknownMethod, "'" + obj.type_name() + "' object has no method '" + a->name + "'");
        if (caller) args.kw.emplace_back("caller", *caller);
        return call_value(*this, attr, args.view());
      }
    }
    Value callee = get_attr(*this, obj, a->name);
    // A missing attribute of a map counts as undefined data; on any other kind it counts as an
    // unknown method.
    if (callee.is_undefined()) {
      const std::string& hint = callee.undefined_hint();
      raise(obj.is_map() ? ErrorKind::UndefinedError : ErrorKind::UnknownMethod,
            hint.empty() ? "'" + a->name + "' is undefined" : hint);
    }
    eval_args(c->args, f, args, keep);
    if (caller) args.kw.emplace_back("caller", *caller);
    return call_value(*this, callee, args.view());
  }
  Value callee;
  if (c->callee->kind == ast::ExprKind::Name) {
    const std::string& name = static_cast<const ast::Name*>(c->callee.get())->name;
    callee = lookup(name, f);
    if (callee.is_undefined()) {
      // super() works only while a block is rendering. It renders the next definition in the chain
      // (index + 1) under the same parent frame. With a child and a base template, the child's
      // block (index 0) reaches the base's (index 1); calling super() in the base's block, where
      // the chain has size 2, raises.
      if (name == "super" && block) {
        auto& chain = ctx->blocks[block->name];
        if (block->index + 1 >= chain.size())
          raise(ErrorKind::RuntimeError, "there is no parent block called '" + std::string(block->name) + "'");
        std::string buf;
        std::string* saved = out;
        out = &buf;
        const BlockPos* saved_block = block;
        try {
          render_block(block->name, block->index + 1, block->parent);
        } catch (...) {
          out = saved;
          block = saved_block;
          throw;
        }
        out = saved;
        block = saved_block;
        return Value::string(std::move(buf), autoescape);
      }
      // An undefined name in call position is reported as an unknown function, not as an undefined
      // value.
      raise(ErrorKind::UnknownFunction, "no function named '" + name + "'");
    }
  } else {
    callee = eval(c->callee.get(), f);
  }
  eval_args(c->args, f, args, keep);
  if (caller) args.kw.emplace_back("caller", *caller);
  return call_value(*this, callee, args.view());
}

// The filtered value becomes the first positional argument. The interned id gives a direct table
// lookup, with the name as fallback.
Value State::eval_filter(const ast::Filter* fl, Value input, Frame* f) {
  Args args;
  std::vector<Value> keep;
  args.pos.push(std::move(input));
  eval_args(fl->args, f, args, keep);
  return call_filter_id(*this, fl->id, fl->name, args.view());
}

// The tested value is the first positional argument; negated covers `is not`.
bool State::eval_test(const ast::Test* t, Frame* f) {
  Args args;
  std::vector<Value> keep;
  args.pos.push(eval(t->value.get(), f));
  eval_args(t->args, f, args, keep);
  bool r = call_test_id(*this, t->id, t->name, args.view());
  return t->negated ? !r : r;
}

// ---------------- statements ----------------

void State::assign(const ast::Target& t, const Value& v, Frame* f) {
  // Tuple targets unpack recursively, and the counts must match exactly. For (a, b) with three
  // items the message is "too many values to unpack (expected 2)"; with one item it is "not enough
  // values ... got 1".
  if (t.is_tuple) {
    List items = to_items(v);
    if (items.size() != t.items.size()) {
      if (items.size() > t.items.size())
        raise(ErrorKind::InvalidOperation, "too many values to unpack (expected " + std::to_string(t.items.size()) + ")");
      raise(ErrorKind::InvalidOperation, "not enough values to unpack (expected " + std::to_string(t.items.size()) + ", got " +
                                             std::to_string(items.size()) + ")");
    }
    for (std::size_t i = 0; i < items.size(); ++i) assign(t.items[i], items[i], f);
    return;
  }
  // `set ns.attr = v` works only on namespace objects. It changes the shared object itself, so the
  // new value is visible to every holder, including code outside the current loop or block frame.
  if (!t.attr.empty()) {
    Value ns = lookup(t.name, f);
    if (!ns.is_object() || !dynamic_cast<NamespaceObject*>(ns.as_object()))
      raise(ErrorKind::InvalidOperation, "cannot assign attribute on non-namespace object");
    static_cast<NamespaceObject*>(ns.as_object())->attrs.set(t.attr, v);
    return;
  }
  // A plain name is set in the given frame, so a set inside a loop body stays in that iteration's
  // frame.
  f->set(t.name, v);
}

// Iterables other than lists are first turned into a list through to_items.
void State::exec_for(const ast::For* s, const Value& iterable, Frame* f, int loop_depth) {
  List owned;
  const List* items;
  if (iterable.is_list()) {
    items = &iterable.as_list();
  } else {
    owned = to_items(iterable);
    items = &owned;
  }
  List filtered;
  // The `if` clause runs before the loop, in a temporary frame with the target bound. Filtered-out
  // items are never iterated, and loop.length counts only the kept ones.
  if (s->filter) {
    Frame tmp(f);
    for (const auto& item : *items) {
      assign(s->target, item, &tmp);
      if (eval(s->filter.get(), &tmp).truthy()) filtered.push_back(item);
    }
    items = &filtered;
  }
  // An empty list, or one emptied by the filter, runs the else body in the outer frame and creates
  // no loop object.
  if (items->empty()) {
    if (!s->otherwise.empty()) exec_body(s->otherwise, f);
    return;
  }
  // A single frame serves all iterations. It holds `loop` and the target names, and each
  // assignment overwrites the previous iteration's values.
  Frame lf(f);
  lf.vars.reserve(4);
  auto loop = std::make_shared<LoopObject>();
  loop->node = s;
  loop->outer = f;
  loop->items = items;
  loop->depth = loop_depth;
  lf.set("loop", Value::object(loop));
  Value hold = iterable;  // keeps the items alive while the body runs
  try {
    for (std::size_t i = 0; i < items->size(); ++i) {
      loop->index0 = i;
      assign(s->target, (*items)[i], &lf);
      exec_body(s->body, &lf);
      // break clears the flag and leaves the loop, so outer loops carry on normally. continue only
      // needs clearing, because exec_body has already stopped the current iteration.
      if (flow == kBreak) {
        flow = kNormal;
        break;
      }
      if (flow == kContinue) flow = kNormal;
    }
  } catch (...) {
    // A loop object stored somewhere during the loop is deactivated on both the error path and the
    // normal path.
    loop->active = false;
    throw;
  }
  loop->active = false;
}

// Builds the macro value for a definition. The owner starts as an aliasing pointer held alive by
// the context and is swapped for the template's own pointer when the context keeps it. Locals of
// every enclosing frame below the root are copied now, with the innermost occurrence of each name
// winning, so later changes there are not seen. Root-level names are read live through the context
// at call time.
void State::define_macro(const std::shared_ptr<ast::MacroDef>& def, Frame* f, Value& out_value) {
  auto m = std::make_shared<MacroObject>();
  m->def = def;
  m->ctx = ctx_ptr;
  m->owner = std::shared_ptr<const Template>(ctx_ptr, tmpl);  // aliasing: the context keeps it
  for (const auto& k : ctx->keep)
    if (k.get() == tmpl) m->owner = k;
  m->autoescape = autoescape;
  if (f != &ctx->root) {
    auto cap = std::make_shared<Captured>();
    for (Frame* p = f; p && p != &ctx->root; p = p->parent) {
      for (const auto& [k, v] : p->vars) {
        bool seen = false;
        for (const auto& e : cap->vars)
          if (e.first == k) seen = true;
        if (!seen) cap->vars.emplace_back(std::string(k), v);
      }
    }
    m->captured = std::move(cap);
  }
  out_value = Value::object(std::move(m));
}

// The body's frames chain as: parameters → captured locals (when present) → root of the defining
// context. Positional arguments bind in order; extras go to varargs when the macro uses it and
// raise otherwise.
bool MacroObject::invoke(State& st, const CallArgs& a, Value& result) const {
  State::DepthGuard guard(st);
  Frame closure(&ctx->root);
  if (captured)
    for (const auto& [k, v] : captured->vars) closure.vars.emplace_back(k, v);
  Frame mf(captured ? &closure : &ctx->root);
  const auto& params = def->params;
  mf.vars.reserve(params.size() + 3);
  List varargs;
  for (std::size_t i = 0; i < a.positional.size(); ++i) {
    if (i < params.size()) mf.vars.emplace_back(params[i], a.positional[i]);
    else if (def->uses_varargs) varargs.push_back(a.positional[i]);
    else
      raise(ErrorKind::TooManyArguments, "macro '" + def->name + "' takes not more than " + std::to_string(params.size()) +
                                              " argument(s)");
  }
  Map kwargs;
  Value caller_value;  // undefined: no caller was given
  // Keywords bind to a parameter of the same name. For m(a, b), the call m(1, a=2) raises
  // "multiple values for argument 'a'". caller is kept apart; other keywords go to kwargs or
  // raise.
  for (const auto& [k, v] : a.kwargs) {
    bool matched = false;
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i] == k) {
        if (i < a.positional.size())
          raise(ErrorKind::TooManyArguments, "macro '" + def->name + "' got multiple values for argument '" + params[i] + "'");
        mf.vars.emplace_back(params[i], v);
        matched = true;
      }
    }
    if (matched) continue;
    if (k == "caller") {
      caller_value = v;
      continue;
    }
    if (!def->uses_kwargs) raise(ErrorKind::TooManyArguments, "macro '" + def->name + "' takes no keyword argument '" + std::string(k) + "'");
    kwargs.set(std::string(k), v);
  }
  // Saved state: a macro renders in the context and escaping of its definition.
  std::string buf;
  std::string* saved_out = st.out;
  Context* saved_ctx = st.ctx;
  std::shared_ptr<Context> saved_ctx_ptr = st.ctx_ptr;
  const Template* saved_tmpl = st.tmpl;
  bool saved_auto = st.autoescape, saved_suppress = st.suppress;
  auto* saved_root = st.root_parent;
  const State::BlockPos* saved_block = st.block;
  auto restore = [&] {
    st.out = saved_out;
    st.ctx = saved_ctx;
    st.ctx_ptr = saved_ctx_ptr;
    st.tmpl = saved_tmpl;
    st.autoescape = saved_auto;
    st.suppress = saved_suppress;
    st.root_parent = saved_root;
    st.block = saved_block;
  };
  // The body renders with the macro's own context, template and escaping. root_parent is null, so
  // extends inside a macro raises, and block is null, so super() there finds no block.
  st.out = &buf;
  st.ctx = ctx.get();
  st.ctx_ptr = ctx;
  st.tmpl = owner.get();
  st.autoescape = autoescape;
  st.suppress = false;
  st.root_parent = nullptr;
  st.block = nullptr;
  try {
    // Defaults are evaluated at call time in the parameter frame, after all passed arguments are
    // bound, so a default can refer to another passed parameter. Parameters supplied by keyword
    // are skipped.
    for (std::size_t i = a.positional.size(); i < params.size(); ++i) {
      if (mf.find_local(params[i])) continue;
      if (def->defaults[i]) mf.vars.emplace_back(params[i], st.eval(def->defaults[i].get(), &mf));
      else mf.vars.emplace_back(params[i], Value::undefined("parameter '" + params[i] + "' was not provided"));  // rare
    }
    if (def->uses_varargs) mf.vars.emplace_back("varargs", Value::tuple(std::move(varargs)));
    if (def->uses_kwargs) mf.vars.emplace_back("kwargs", Value(std::move(kwargs)));
    // caller is always bound, and stays undefined when the call site passed none.
    mf.vars.emplace_back("caller", caller_value);
    st.exec_body(def->body, &mf);
    // A break or continue left over in the body must not reach the caller's loop.
    st.flow = State::kNormal;
  } catch (Throw& t) {
    if (t.error.template_name.empty()) t.error.template_name = owner->name();
    restore();
    throw;
  } catch (...) {
    restore();
    throw;
  }
  restore();
  // The rendered text is returned as a string built with the autoescape setting from the macro's
  // definition, not the caller's.
  result = Value::string(std::move(buf), autoescape);
  return true;
}

void State::exec(const ast::Stmt* s, Frame* f) {
  using namespace ast;
  // The catch gives an error the line of the innermost statement where it arose; outer statements
  // leave an existing line alone.
  try {
    switch (s->kind) {
      case StmtKind::Output:
        if (!suppress) *out += static_cast<const Output*>(s)->text;
        return;
      case StmtKind::Print: {
        if (suppress) return;
        Value tmp;
        // eval_ref lets a stored list or map be printed without copying it.
        write_value(*this, *out, *eval_ref(static_cast<const Print*>(s)->expr.get(), f, tmp));
        return;
      }
      case StmtKind::If: {
        auto* st = static_cast<const If*>(s);
        for (const auto& [cond, body] : st->branches) {
          Value tmp;
          if (eval_ref(cond.get(), f, tmp)->truthy()) {
            exec_body(body, f);
            return;
          }
        }
        exec_body(st->otherwise, f);
        return;
      }
      case StmtKind::For: {
        auto* st = static_cast<const For*>(s);
        Value it = eval(st->iter.get(), f);
        // Only recursive loops count toward the call-depth limit, since loop() can re-enter them
        // without bound.
        if (st->recursive) {
          DepthGuard guard(*this);
          exec_for(st, it, f, 0);
        } else {
          exec_for(st, it, f, 0);
        }
        return;
      }
      case StmtKind::Set: {
        auto* st = static_cast<const Set*>(s);
        assign(st->target, eval(st->value.get(), f), f);
        return;
      }
      case StmtKind::SetBlock: {
        auto* st = static_cast<const SetBlock*>(s);
        // suppress is cleared so a set block still captures its body after extends. The filters
        // then apply in order to the captured string before assignment.
        bool saved = suppress;
        suppress = false;
        std::string body;
        try {
          body = capture(st->body, f);
        } catch (...) {
          suppress = saved;
          throw;
        }
        suppress = saved;
        Value v = Value::string(std::move(body), autoescape);
        for (const auto& fl : st->filters) v = eval_filter(fl.get(), std::move(v), f);
        assign(st->target, v, f);
        return;
      }
      case StmtKind::With: {
        auto* st = static_cast<const With*>(s);
        Frame wf(f);
        std::vector<Value> values;
        // All values are evaluated in the outer frame before any is assigned, so in `with a = 1, b
        // = a`, b gets the outer a, not 1.
        for (const auto& [t, e] : st->assigns) values.push_back(eval(e.get(), f));
        for (std::size_t i = 0; i < values.size(); ++i) assign(st->assigns[i].first, values[i], &wf);
        exec_body(st->body, &wf);
        return;
      }
      case StmtKind::Block: {
        if (suppress) return;
        auto* st = static_cast<const Block*>(s);
        // A scoped block sees the enclosing frame, for example loop variables; any other block
        // sees only the root frame. Index 0 renders the most derived override.
        render_block(st->name, 0, st->scoped ? f : &ctx->root);
        return;
      }
      case StmtKind::Extends: {
        auto* st = static_cast<const Extends*>(s);
        // The parent template is loaded now, and suppress silences the rest of this template.
        // render_root renders the parent after this body finishes.
        if (!root_parent) raise(ErrorKind::RuntimeError, "extends is only allowed at the top level of a template");
        if (*root_parent) raise(ErrorKind::RuntimeError, "extended multiple times");
        Value name = eval(st->name.get(), f);
        if (!name.is_string()) raise(ErrorKind::BadInclude, "extends expects a template name, got " + name.type_name());
        *root_parent = load(name.as_string());
        suppress = true;
        return;
      }
      case StmtKind::Include: {
        auto* st = static_cast<const Include*>(s);
        Value name = eval(st->name.get(), f);
        std::vector<std::string> names;
        if (name.is_string()) names.push_back(name.as_string());
        else if (name.is_list())
          for (const auto& n : name.as_list()) {
            if (!n.is_string()) raise(ErrorKind::BadInclude, "include expects template names, got " + n.type_name());
            names.push_back(n.as_string());
          }
        else if (name.is_undefined()) raise_undefined(name);
        else raise(ErrorKind::BadInclude, "include expects a template name, got " + name.type_name());
        std::shared_ptr<const Template> t;
        // Candidate names are tried in order. Only TemplateNotFound moves on to the next; any
        // other load error stops the include at once.
        for (const auto& n : names) {
          auto r = env->load(n, env_owner);
          if (r) {
            t = *r;
            break;
          }
          if (r.error().kind != ErrorKind::TemplateNotFound) throw Throw{std::move(r).error()};
        }
        if (!t) {
          if (st->ignore_missing) return;
          if (names.size() == 1) raise(ErrorKind::TemplateNotFound, "template '" + names[0] + "' not found");
          std::string list;
          for (const auto& n : names) list += (list.empty() ? "'" : ", '") + n + "'";
          raise(ErrorKind::TemplateNotFound, "none of the templates " + list + " were found");
        }
        // After extends, the template is still loaded, so a missing one still raises, but it is
        // not rendered.
        if (suppress) return;
        DepthGuard guard(*this);
        // With context, the included template sees a flattened copy of every visible variable;
        // without it, an empty map. Either way its sets stay in its own new context.
        auto c = new_context(st->with_context ? flatten(f) : nullptr);
        render_root(t, c);
        return;
      }
      case StmtKind::Import:
      case StmtKind::FromImport: {
        // Both import forms render the module once into its own context and its own output buffer.
        // This also happens after extends, since suppress is cleared for the module, so top-level
        // imports in a child template still bind names.
        bool is_import = s->kind == StmtKind::Import;
        const ExprPtr& name_expr = is_import ? static_cast<const Import*>(s)->name : static_cast<const FromImport*>(s)->name;
        bool with_ctx = is_import ? static_cast<const Import*>(s)->with_context : static_cast<const FromImport*>(s)->with_context;
        Value name = eval(name_expr.get(), f);
        if (!name.is_string()) raise(ErrorKind::BadInclude, "import expects a template name, got " + name.type_name());
        auto t = load(name.as_string());
        DepthGuard guard(*this);
        auto c = new_context(with_ctx ? flatten(f) : nullptr);
        auto module = std::make_shared<ModuleObject>();
        module->ctx = c;
        module->name = t->name();
        std::string* saved = out;
        bool saved_suppress = suppress;
        out = &module->body;
        suppress = false;
        try {
          render_root(t, c);
        } catch (...) {
          out = saved;
          suppress = saved_suppress;
          throw;
        }
        out = saved;
        suppress = saved_suppress;
        if (is_import) {
          f->set(static_cast<const Import*>(s)->alias, Value::object(module));
        } else {
          // Each imported name is fetched with get_attr, so a name the module lacks becomes an
          // undefined value with a hint, not an error at import time.
          for (const auto& [exported, alias] : static_cast<const FromImport*>(s)->names) f->set(alias, module->get_attr(exported));
        }
        return;
      }
      case StmtKind::Macro: {
        auto* st = static_cast<const Macro*>(s);
        Value m;
        define_macro(st->def, f, m);
        f->set(st->def->name, std::move(m));
        return;
      }
      case StmtKind::CallBlock: {
        if (suppress) return;
        auto* st = static_cast<const CallBlock*>(s);
        Value caller;
        // The call block's body becomes an anonymous macro that is passed to the call as its
        // `caller` keyword.
        define_macro(st->caller, f, caller);
        Value v = eval_call(st->call.get(), f, &caller);
        write_value(*this, *out, v);
        return;
      }
      case StmtKind::FilterBlock: {
        if (suppress) return;
        auto* st = static_cast<const FilterBlock*>(s);
        // The body is captured, passed through the filters in order, and appended as is, without
        // escaping by write_value.
        Value v = Value::string(capture(st->body, f), autoescape);
        for (const auto& fl : st->filters) v = eval_filter(fl.get(), std::move(v), f);
        v.append_to(*out);
        return;
      }
      case StmtKind::Autoescape: {
        auto* st = static_cast<const Autoescape*>(s);
        bool saved = autoescape;
        // The new setting holds only for the body and is restored afterwards, even on error.
        autoescape = eval(st->value.get(), f).truthy();
        try {
          exec_body(st->body, f);
        } catch (...) {
          autoescape = saved;
          throw;
        }
        autoescape = saved;
        return;
      }
      case StmtKind::Break: flow = kBreak; return;
      case StmtKind::Continue: flow = kContinue; return;
      case StmtKind::Do: eval(static_cast<const Do*>(s)->expr.get(), f); return;
    }
  } catch (Throw& t) {
    if (t.error.line == 0) t.error.line = s->line;
    throw;
  }
}

// Renders a template and then, while extends keeps naming a parent, each ancestor in turn, all in
// one context and its root frame. For a child extending base: the first pass registers the child's
// blocks at index 0 and runs the child, which extends and then produces no output; the second pass
// registers the base's blocks at index 1 and renders the base, whose block statements render the
// child's definitions.
void State::render_root(const std::shared_ptr<const Template>& t, const std::shared_ptr<Context>& cp) {
  Context& c = *cp;
  DepthGuard guard(*this);
  const Template* saved_tmpl = tmpl;
  bool saved_auto = autoescape, saved_suppress = suppress;
  auto* saved_root = root_parent;
  Context* saved_ctx = ctx;
  std::shared_ptr<Context> saved_ctx_ptr = ctx_ptr;
  const BlockPos* saved_block = block;
  auto restore = [&] {
    tmpl = saved_tmpl;
    autoescape = saved_auto;
    suppress = saved_suppress;
    root_parent = saved_root;
    ctx = saved_ctx;
    ctx_ptr = saved_ctx_ptr;
    block = saved_block;
  };
  std::shared_ptr<const Template> current = t;
  try {
    ctx = cp.get();
    ctx_ptr = cp;
    while (current) {
      // Kept in the context because frames and block entries hold views into this template's tree.
      c.keep.push_back(current);
      for (const auto& [name, blk] : current->data()->parsed->blocks) c.blocks[blk->name].push_back({blk, current});
      std::shared_ptr<const Template> parent;
      tmpl = current.get();
      autoescape = current->data()->autoescape;
      suppress = false;
      root_parent = &parent;
      block = nullptr;
      try {
        exec_body(current->data()->parsed->body, &c.root);
      } catch (Throw& e) {
        if (e.error.template_name.empty()) e.error.template_name = current->name();
        throw;
      }
      // Clears any break or continue left at the top level before moving on to the parent.
      flow = kNormal;
      current = std::move(parent);
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// Renders one definition from a block's chain. A definition marked required raises when it is the
// one chosen, which for index 0 means no child overrode it. The body gets a fresh frame, so sets
// inside the block vanish when it ends.
void State::render_block(std::string_view name, std::size_t index, Frame* parent) {
  auto it = ctx->blocks.find(name);
  if (it == ctx->blocks.end() || index >= it->second.size())
    raise(ErrorKind::RuntimeError, "no block named '" + std::string(name) + "'");
  BlockEntry entry = it->second[index];
  if (entry.block->required) raise(ErrorKind::RuntimeError, "required block '" + std::string(name) + "' not found");
  const Template* saved_tmpl = tmpl;
  bool saved_auto = autoescape, saved_suppress = suppress;
  auto* saved_root = root_parent;
  const BlockPos* saved_block = block;
  BlockPos pos{entry.block->name, index, parent};
  tmpl = entry.owner.get();
  autoescape = entry.owner->data()->autoescape;
  suppress = false;
  root_parent = nullptr;
  block = &pos;
  auto restore = [&] {
    tmpl = saved_tmpl;
    autoescape = saved_auto;
    suppress = saved_suppress;
    root_parent = saved_root;
    block = saved_block;
  };
  try {
    Frame bf(parent);
    exec_body(entry.block->body, &bf);
    flow = kNormal;
  } catch (Throw& e) {
    if (e.error.template_name.empty()) e.error.template_name = entry.owner->name();
    restore();
    throw;
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// ---------------- helpers used by the built-ins ----------------

bool autoescape(const State& st) { return st.autoescape; }

// The hint names the object's type and the missing attribute.
Value make_undefined_attr(const Value& obj, std::string_view name) {
  return Value::undefined("'" + obj.type_name() + " object' has no attribute '" + std::string(name) + "'");
}

// Reading an attribute of an undefined value raises, so a.b on a missing a is an error. On maps,
// method names shadow keys: d.items gives a bound method even when the map has an "items" entry.
Value get_attr(State&, const Value& obj, std::string_view name) {
  switch (obj.kind()) {
    case Value::Kind::Undefined: raise_undefined(obj);
    case Value::Kind::Map:
      if (has_method(obj, name)) return Value::object(std::make_shared<BoundMethod>(obj, std::string(name)));
      if (const Value* v = obj.as_map().find(name)) return *v;
      return make_undefined_attr(obj, name);
    case Value::Kind::List:
      // Group tuples expose their two items as .grouper (index 0) and .list (index 1); other
      // attribute names fall through to text and list methods.
      if (obj.is_group_tuple() && (name == "grouper" || name == "list")) return obj.as_list()[name == "grouper" ? 0 : 1];
      [[fallthrough]];
    case Value::Kind::String:
      if (has_method(obj, name)) return Value::object(std::make_shared<BoundMethod>(obj, std::string(name)));
      return make_undefined_attr(obj, name);
    case Value::Kind::Object: {
      Value v = obj.as_object()->get_attr(name);
      // Only an undefined value with no hint counts as missing. Engine objects then offer these
      // method names as bound methods.
      if (v.is_undefined() && v.undefined_hint().empty()) {
        if (auto* eo = dynamic_cast<const EngineObject*>(obj.as_object())) {
          (void)eo;
          static const char* methods[] = {"cycle", "changed", "next", "reset"};
          for (const char* m : methods)
            if (name == m) return Value::object(std::make_shared<BoundMethod>(obj, std::string(name)));
        }
        return make_undefined_attr(obj, name);
      }
      return v;
    }
    default: return make_undefined_attr(obj, name);
  }
}

// With a text key, a map's entries win over its attributes, so d['items'] finds the entry while
// d.items finds the method. Other keys are converted with to_string to match how dict literals
// store keys. A negative index counts from the end: -1 is the last item or character.
Value get_item(State& st, const Value& obj, const Value& key) {
  switch (obj.kind()) {
    case Value::Kind::Undefined: raise_undefined(obj);
    case Value::Kind::Map: {
      if (key.is_string()) {
        if (const Value* v = obj.as_map().find(key.as_string())) return *v;
        return get_attr(st, obj, key.as_string());
      }
      if (key.is_undefined()) return Value::undefined("'dict object' has no attribute ''");
      if (const Value* v = obj.as_map().find(key.to_string())) return *v;
      return Value::undefined("'dict object' has no element " + key.repr());
    }
    case Value::Kind::List:
    case Value::Kind::String: {
      if (key.is_int() || key.is_bool()) {
        std::int64_t i = key.as_int();
        if (obj.is_list()) {
          const List& l = obj.as_list();
          std::int64_t n = static_cast<std::int64_t>(l.size());
          if (i < 0) i += n;
          if (i < 0 || i >= n) return Value::undefined(obj.type_name() + " object has no element " + key.to_string());
          return l[static_cast<std::size_t>(i)];
        }
        auto chars = utf8_chars(obj.as_string());
        std::int64_t n = static_cast<std::int64_t>(chars.size());
        if (i < 0) i += n;
        if (i < 0 || i >= n) return Value::undefined("str object has no element " + key.to_string());
        return Value::string(chars[static_cast<std::size_t>(i)], obj.is_safe());
      }
      if (key.is_string()) return get_attr(st, obj, key.as_string());
      return Value::undefined(obj.type_name() + " object has no element " + key.repr());
    }
    case Value::Kind::Object:
      if (key.is_string()) return get_attr(st, obj, key.as_string());
      return make_undefined_attr(obj, key.to_string());
    default: return Value::undefined("'" + obj.type_name() + "' object has no element " + key.repr());
  }
}

// Host functions are called through FunctionObject. A std::exception they throw becomes an
// InvalidOperation error, while engine errors pass through. Engine objects are then tried through
// invoke. Anything else, or an object that declines, raises.
Value call_value(State& st, const Value& callee, const CallArgs& args) {
  if (callee.is_object()) {
    Object* o = callee.as_object();
    if (auto* fn = dynamic_cast<const FunctionObject*>(o)) {
      Result<Value> r = [&]() -> Result<Value> {
        try {
          return fn->call(args);
        } catch (const Throw&) {
          throw;
        } catch (const std::exception& e) {
          return make_error(ErrorKind::InvalidOperation, std::string("function '") + fn->name() + "' failed: " + e.what());
        }
      }();
      if (!r) throw Throw{std::move(r).error()};
      return std::move(r).value();
    }
    if (auto* eo = dynamic_cast<const EngineObject*>(o)) {
      Value result;
      if (eo->invoke(st, args, result)) return result;
    }
  }
  if (callee.is_undefined()) raise_undefined(callee);
  raise(ErrorKind::InvalidOperation, "'" + callee.type_name() + "' object is not callable");
}

// Name lookups against the registry the render obtained at its start.
bool has_filter(const State& st, std::string_view name) { return st.reg->filters.count(std::string(name)) != 0; }
bool has_test(const State& st, std::string_view name) { return st.reg->tests.count(std::string(name)) != 0; }

// Built-in filters receive State; host filters get only the arguments and report failure through
// their Result.
Value call_filter(State& st, std::string_view name, const CallArgs& args) {
  auto it = st.reg->filters.find(std::string(name));
  if (it == st.reg->filters.end()) raise(ErrorKind::UnknownFilter, "no filter named '" + std::string(name) + "'");
  if (it->second.builtin) return it->second.builtin(st, args);
  Result<Value> r = it->second.host(args);
  if (!r) throw Throw{std::move(r).error()};
  return std::move(r).value();
}

bool call_test(State& st, std::string_view name, const CallArgs& args) {
  auto it = st.reg->tests.find(std::string(name));
  if (it == st.reg->tests.end()) raise(ErrorKind::UnknownTest, "no test named '" + std::string(name) + "'");
  if (it->second.builtin) return it->second.builtin(st, args);
  Result<bool> r = it->second.host(args);
  if (!r) throw Throw{std::move(r).error()};
  return *r;
}

namespace {
// The same dispatch as call_filter, without the name lookup.
Value run_filter(State& st, const FilterEntry& e, const CallArgs& args) {
  if (e.builtin) return e.builtin(st, args);
  Result<Value> r = e.host(args);
  if (!r) throw Throw{std::move(r).error()};
  return std::move(r).value();
}
bool run_test(State& st, const TestEntry& e, const CallArgs& args) {
  if (e.builtin) return e.builtin(st, args);
  Result<bool> r = e.host(args);
  if (!r) throw Throw{std::move(r).error()};
  return *r;
}
}  // namespace

// The id is the interned number recorded for the filter name. An out-of-range id or an empty slot
// falls back to lookup by name, which also produces the unknown-filter error.
Value call_filter_id(State& st, int id, const std::string& name, const CallArgs& args) {
  auto i = static_cast<std::size_t>(id);
  if (id >= 0 && i < st.reg->filter_ids.size() && st.reg->filter_ids[i]) return run_filter(st, *st.reg->filter_ids[i], args);
  return call_filter(st, name, args);
}

bool call_test_id(State& st, int id, const std::string& name, const CallArgs& args) {
  auto i = static_cast<std::size_t>(id);
  if (id >= 0 && i < st.reg->test_ids.size() && st.reg->test_ids[i]) return run_test(st, *st.reg->test_ids[i], args);
  return call_test(st, name, args);
}

// Undefined prints nothing. Texts are escaped only when autoescape is on and they are not marked
// safe. Numbers, bools and none are never escaped. Other kinds are escaped through their string
// form when autoescape is on.
void write_value(State& st, std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Undefined: return;
    case Value::Kind::String:
      if (st.autoescape && !v.is_safe()) append_escaped(out, v.as_string());
      else out += v.as_string();
      return;
    case Value::Kind::Int:
    case Value::Kind::Float:
    case Value::Kind::Bool:
    case Value::Kind::None: v.append_to(out); return;
    default:
      if (st.autoescape) append_escaped(out, v.to_string());
      else v.append_to(out);
  }
}

// Sets up a State for one render and records the stack base for check_stack. Errors thrown during
// rendering become the returned Error, with the top template's name filled in when none was set.
Status render_template(const std::shared_ptr<const Template>& t, std::string& out, const Value& context,
                       const std::shared_ptr<Environment::Impl>& env) {
  State st;
  st.env = env.get();
  st.env_owner = env;
  st.reg = env->snapshot();
  char base;
  st.stack_base = &base;
  st.out = &out;
  std::shared_ptr<const Map> vars;
  // A missing context renders with an empty map; any other non-map is rejected before rendering
  // starts.
  if (context.is_map()) vars = context.map_ptr();
  else if (!context.is_absent()) return Error{ErrorKind::InvalidOperation, "the context must be a map, got " + context.type_name(), t->name(), 0};
  auto c = st.new_context(std::move(vars));
  st.ctx_ptr = c;
  st.ctx = c.get();
  Status result = Ok{};
  try {
    st.render_root(t, c);
  } catch (Throw& e) {
    if (e.error.template_name.empty()) e.error.template_name = t->name();
    result = std::move(e.error);
  } catch (const std::bad_alloc&) {
    result = Error{ErrorKind::RuntimeError, "out of memory", t->name(), 0};
  } catch (const std::exception& e) {
    result = Error{ErrorKind::RuntimeError, e.what(), t->name(), 0};
  }
  // Macros hold their context and contexts hold macros: break those cycles.
  for (auto& cx : st.contexts) {
    cx->root.vars.clear();
    cx->blocks.clear();
  }
  return result;
}

}  // namespace jinja::detail

namespace jinja::detail {
// Exposes the environment's options to the built-ins, which cannot see State's members.
const Options& options(const State& st) { return st.env->options; }
}  // namespace jinja::detail
