// The dispatch loop. WebAssembly calls push explicit frames instead of recursing natively; the
// loop keeps the stack pointer, frame pointer, memory base and fuel in locals and reloads the
// instance state only when a call or return crosses instances.
#include <algorithm>
#include <cstring>

#include "wasm/numeric.h"
#include "wasm/opcodes.h"
#include "wasm/store_internal.h"

namespace wasm {

// The value stack and frame array are sized here to their full limits; execute works with raw
// pointers into them.
Machine::Machine(Store& store, const StoreLimits& limits)
    : store_(store), max_call_depth_(limits.max_call_depth), max_host_nesting_(limits.max_host_nesting) {
  stack_.resize(limits.max_stack_slots);
  frames_.resize(static_cast<std::size_t>(limits.max_call_depth) + 1);
}

Result<void> Machine::invoke(FuncInst* func, const CallLimits* limits, std::span<const Value> args,
                             std::vector<Value>& results) {
  const FuncType& type = *func->type;
  // nesting_ is zero only for a call from outside. A call made from a host function while the
  // machine runs is nested, and it starts at top_, the slot call_host left just above its own
  // arguments and results.
  bool outer = nesting_ == 0;
  std::uint64_t* base = outer ? stack_.data() : top_;
  if (!outer && nesting_ >= max_host_nesting_) return make_error(ErrorKind::Exhausted, "call stack exhausted");
  // Arguments go in and results come out through the same slots at base, so the call needs the
  // larger of the two counts; two params and one result need two slots.
  std::size_t need = std::max(type.params.size(), type.results.size());
  if (base + need > stack_.data() + stack_.size()) return make_error(ErrorKind::Exhausted, "call stack exhausted");
  for (std::size_t i = 0; i < args.size(); ++i) base[i] = args[i].bits;
  // Only the outer call sets fuel, deadline and frame count. Nested calls run on the outer call's
  // budget and deadline and stack their frames above the host's caller.
  if (outer) {
    frame_top_ = 0;
    metered_ = limits && limits->fuel.has_value();
    // An unmetered call starts at INT64_MAX, so the per-instruction decrement runs against a
    // budget of 2^63-1; a metered budget above that is clamped.
    fuel_ = metered_ ? static_cast<std::int64_t>(std::min<std::uint64_t>(*limits->fuel, INT64_MAX))
                     : INT64_MAX;
    has_deadline_ = limits && limits->deadline.has_value();
    if (has_deadline_) deadline_ = *limits->deadline;
  }
  // top_ and frame_top_ are restored afterwards, so a nested call leaves the outer loop's view of
  // them unchanged.
  std::uint64_t* saved_top = top_;
  std::size_t saved_frames = frame_top_;
  ++nesting_;
  Result<void> r = execute(func, base);
  --nesting_;
  top_ = saved_top;
  frame_top_ = saved_frames;
  // fuel_left_ reports the remaining fuel clamped at zero, or zero when the call was unmetered.
  if (outer) store_.fuel_left_ = metered_ ? static_cast<std::uint64_t>(std::max<std::int64_t>(fuel_, 0)) : 0;
  if (!r.ok()) return r;
  results.resize(type.results.size());
  // Results are read back from base, where the entry frame's return copied them.
  for (std::size_t i = 0; i < results.size(); ++i) results[i] = Value{type.results[i], base[i]};
  return {};
}

Result<void> Machine::call_host(FuncInst* func, Instance* caller, std::uint64_t* args) {
  const FuncType& t = *func->type;
  // Signatures with up to 16 params or results use stack arrays; larger ones fall back to vectors.
  Value in_buf[16], out_buf[16];
  std::vector<Value> in_vec, out_vec;
  Value* in = in_buf;
  Value* out = out_buf;
  if (t.params.size() > 16) {
    in_vec.resize(t.params.size());
    in = in_vec.data();
  }
  if (t.results.size() > 16) {
    out_vec.resize(t.results.size());
    out = out_vec.data();
  }
  for (std::size_t i = 0; i < t.params.size(); ++i) in[i] = Value{t.params[i], args[i]};
  // Outputs start as zeros of their declared types, so a host that writes none returns zeros.
  for (std::size_t i = 0; i < t.results.size(); ++i) out[i] = Value{t.results[i], 0};
  // top_ points past this argument and result area, so a host that calls back into wasm gets a
  // base above these slots.
  top_ = args + std::max(t.params.size(), t.results.size());
  HostCall call(store_, caller);
  Result<void> r = [&]() -> Result<void> {
    // Any exception from the host becomes a Host error, so nothing unwinds through the dispatch
    // loop.
    try {
      return func->host(call, std::span<const Value>(in, t.params.size()), std::span<Value>(out, t.results.size()));
    } catch (const std::exception& e) {
      return make_error(ErrorKind::Host, e.what());
    } catch (...) {
      return make_error(ErrorKind::Host, "host function failed");
    }
  }();
  if (!r.ok()) {
    Error e = r.error();
    // A host's Trap, Usage or Link error reaches the caller as Host. Other kinds, such as
    // OutOfFuel or Timeout from a nested call, pass through unchanged.
    if (e.kind == ErrorKind::Trap || e.kind == ErrorKind::Usage || e.kind == ErrorKind::Link) e.kind = ErrorKind::Host;
    return e;
  }
  // Results overwrite the argument slots, which is the layout both invoke and do_call read them
  // from.
  for (std::size_t i = 0; i < t.results.size(); ++i) args[i] = out[i].bits;
  return {};
}

namespace {

// The clock is read once per 1024 deadline checks, that is, roughly once per 1024 calls or marked
// branches.
constexpr std::uint32_t kDeadlineStride = 1024;

}  // namespace

Result<void> Machine::execute(FuncInst* entry, std::uint64_t* base) {
  // Label addresses are indexed by pc->code, so this table must follow the opcode order of the
  // WASM_INTERNAL_OPS list.
  static const void* const kLabels[] = {
#define WASM_LABEL(name) &&L_##name,
      WASM_INTERNAL_OPS(WASM_LABEL)
#undef WASM_LABEL
  };

  std::uint64_t* const stack_end = stack_.data() + stack_.size();
  Frame* const frame_base = frames_.data();
  // frame_limit is absolute, so frames of nested calls count against the same depth limit as the
  // outer call's.
  Frame* const frame_limit = frames_.data() + max_call_depth_;
  Frame* ft = frame_base + frame_top_;
  Frame* const entry_frame = ft;

  const Op* pc = nullptr;
  std::uint64_t* sp = base;
  std::uint64_t* fp = base;
  Instance* inst = nullptr;
  std::uint8_t* mem = nullptr;
  std::uint64_t mem_size = 0;
  GlobalInst* const* globals = nullptr;
  // Fuel lives in a local during the loop and is written back to fuel_ around host calls and at
  // every exit.
  std::int64_t fuel = fuel_;
  std::uint32_t ticks = kDeadlineStride;
  FuncInst* callee = entry;
  const char* trap_text = nullptr;
  ErrorKind trap_kind = ErrorKind::Trap;
  Error host_error;

// RELOAD caches memory 0's data pointer and size and inst's globals pointer. It must run after any
// change of instance and after anything that may resize memory, such as memory.grow or a host
// call.
#define RELOAD()                                                             \
  do {                                                                       \
    if (!inst->memories_.empty()) {                                          \
      mem = inst->memories_[0]->data.data();                                 \
      mem_size = inst->memories_[0]->data.size();                            \
    } else {                                                                 \
      mem = nullptr;                                                         \
      mem_size = 0;                                                          \
    }                                                                        \
    globals = inst->globals_.data();                                         \
  } while (0)
// Every dispatched instruction costs one unit of fuel; once the budget drops below zero the run
// stops with OutOfFuel.
#define DISPATCH()                                  \
  do {                                              \
    if (__builtin_expect(--fuel < 0, 0)) goto out_of_fuel; \
    goto* kLabels[pc->code];                        \
  } while (0)
#define NEXT() \
  do {         \
    ++pc;      \
    DISPATCH(); \
  } while (0)
#define TRAP(text)      \
  do {                  \
    trap_text = (text); \
    goto trap;          \
  } while (0)
// Deadline checks count ticks down and look at the clock only when the count reaches zero.
#define CHECK_DEADLINE()                                                                    \
  do {                                                                                      \
    if (has_deadline_ && --ticks == 0) {                                                    \
      ticks = kDeadlineStride;                                                              \
      if (std::chrono::steady_clock::now() >= deadline_) goto timed_out;                    \
    }                                                                                       \
  } while (0)

  // The entry's arguments already sit at base, so sp starts just past them. pc stays null, which
  // marks the entry frame and, for a host entry, ends the run right after the call.
  sp = base + entry->type->params.size();
  goto do_call;

do_call : {
  FuncInst* f = callee;
  // A function without code is a host function: its arguments are the top param slots, and its
  // results replace them in place.
  if (f->code == nullptr) {
    std::size_t np = f->type->params.size();
    std::uint64_t* args = sp - np;
    // Fuel and the frame count are stored before call_host because the host may re-enter invoke,
    // which reads and updates both.
    fuel_ = fuel;
    frame_top_ = static_cast<std::size_t>(ft - frame_base);
    Result<void> r = call_host(f, inst, args);
    fuel = fuel_;
    if (!r.ok()) {
      host_error = r.error();
      goto host_failed;
    }
    sp = args + f->type->results.size();
    // Memory may have moved or grown during the host call, so the cached pointers are refreshed.
    if (inst) RELOAD();
    if (has_deadline_ && std::chrono::steady_clock::now() >= deadline_) goto timed_out;
    if (pc == nullptr) goto finished;
    NEXT();
  }
  const Function* fn = f->code;
  // Arguments already on the stack become the first locals without copying; with sp at slot 10 and
  // 2 params, locals start at slot 8.
  std::uint64_t* nfp = sp - fn->num_params;
  // The frame's whole height is checked once here; pushes inside the body are not bounds-checked.
  if (nfp + fn->max_height > stack_end || ft == frame_limit) {
    trap_kind = ErrorKind::Exhausted;
    TRAP("call stack exhausted");
  }
  // The frame records where to resume, the caller's fp and the caller's instance; the entry frame
  // stores a null return pc.
  ft->ret = pc ? pc + 1 : nullptr;
  ft->fp = fp;
  ft->instance = inst;
  ++ft;
  std::uint32_t extra = fn->num_locals - fn->num_params;
  // Locals that are not parameters start at zero.
  if (extra) std::memset(sp, 0, extra * sizeof(std::uint64_t));
  fp = nfp;
  sp = nfp + fn->num_locals;
  pc = fn->code.data();
  // inst is null on entry, so the first call always loads the callee's instance.
  if (f->instance != inst) {
    inst = f->instance;
    RELOAD();
  }
  CHECK_DEADLINE();
  DISPATCH();
}

L_Unreachable:
  TRAP("unreachable");
L_Jump:
  // Jump offsets are signed and relative to the current instruction.
  pc += static_cast<std::int32_t>(pc->a);
  DISPATCH();
L_Br: {
  // Bit 1 asks for the branch values to be moved down: arity comes from the high half of b, the
  // target height from its low half relative to fp. With arity 1, height 3 and sp at fp+7, fp[6]
  // moves to fp[3] and sp ends at fp+4.
  if (pc->x & 1) {
    std::uint32_t arity = static_cast<std::uint32_t>(pc->b >> 32);
    std::uint64_t* dst = fp + static_cast<std::uint32_t>(pc->b);
    std::uint64_t* src = sp - arity;
    for (std::uint32_t i = 0; i < arity; ++i) dst[i] = src[i];
    sp = dst + arity;
  }
  // Bit 2 makes this branch a deadline check point.
  if (pc->x & 2) CHECK_DEADLINE();
  pc += static_cast<std::int32_t>(pc->a);
  DISPATCH();
}
L_BrIf: {
  std::uint32_t c = static_cast<std::uint32_t>(*--sp);
  if (!c) NEXT();
  // A taken br_if runs the Br code on the same instruction, so both use the same encoding.
  goto L_Br;
}
L_BrUnless: {
  std::uint32_t c = static_cast<std::uint32_t>(*--sp);
  if (c) NEXT();
  // br_unless jumps without moving any values.
  pc += static_cast<std::int32_t>(pc->a);
  DISPATCH();
}
L_BrTable: {
  std::uint32_t i = static_cast<std::uint32_t>(*--sp);
  std::uint32_t n = pc->a;
  // The n targets and then the default follow as Br-encoded instructions, and an index of n or
  // more picks the default; with n=3, index 1 runs pc+2 and index 7 runs pc+4.
  pc += 1 + (i < n ? i : n);
  goto L_Br;
}
L_Return: {
  std::uint32_t n = pc->a;
  std::uint64_t* src = sp - n;
  // Results are copied down to the frame's first slot unless they are already there.
  if (src != fp)
    for (std::uint32_t i = 0; i < n; ++i) fp[i] = src[i];
  sp = fp + n;
  --ft;
  // Reaching entry_frame means the entry function returned, leaving its results at base.
  if (ft == entry_frame) goto finished;
  pc = ft->ret;
  fp = ft->fp;
  // Returning into a different instance reloads its memory and globals.
  if (ft->instance != inst) {
    inst = ft->instance;
    RELOAD();
  }
  DISPATCH();
}
L_Call:
  // The callee may belong to another instance; do_call switches to it if so.
  callee = inst->funcs_[pc->a];
  goto do_call;
L_CallIndirect: {
  TableInst* t = inst->tables_[pc->b];
  std::uint32_t i = static_cast<std::uint32_t>(*--sp);
  if (i >= t->elems.size()) TRAP("undefined element");
  // Table elements hold FuncInst pointers as integers, with zero as the null reference.
  FuncInst* f = reinterpret_cast<FuncInst*>(t->elems[i]);
  if (!f) TRAP("uninitialized element");
  // Types are compared by id, through the instance's type_ids_ for the module's type index.
  if (f->type_id != inst->type_ids_[pc->a]) TRAP("indirect call type mismatch");
  callee = f;
  goto do_call;
}
L_Drop:
  --sp;
  NEXT();
L_Select: {
  sp -= 2;
  // After the pop, sp[-1] and sp[0] hold the two operands and sp[1] the condition; a zero
  // condition keeps the second operand.
  if (static_cast<std::uint32_t>(sp[1]) == 0) sp[-1] = sp[0];
  NEXT();
}
L_LocalGet:
  *sp++ = fp[pc->a];
  NEXT();
L_LocalSet:
  fp[pc->a] = *--sp;
  NEXT();
L_LocalTee:
  fp[pc->a] = sp[-1];
  NEXT();
L_GlobalGet:
  *sp++ = globals[pc->a]->value;
  NEXT();
L_GlobalSet:
  globals[pc->a]->value = *--sp;
  NEXT();
L_TableGet: {
  TableInst* t = inst->tables_[pc->a];
  std::uint32_t i = static_cast<std::uint32_t>(sp[-1]);
  if (i >= t->elems.size()) TRAP("out of bounds table access");
  sp[-1] = t->elems[i];
  NEXT();
}
L_TableSet: {
  TableInst* t = inst->tables_[pc->a];
  sp -= 2;
  std::uint32_t i = static_cast<std::uint32_t>(sp[0]);
  if (i >= t->elems.size()) TRAP("out of bounds table access");
  t->elems[i] = sp[1];
  NEXT();
}
L_Const:
  *sp++ = pc->b;
  NEXT();
L_MemorySize:
  *sp++ = mem_size / kPageSize;
  NEXT();
L_MemoryGrow: {
  MemoryInst* m = inst->memories_[0];
  std::uint32_t delta = static_cast<std::uint32_t>(sp[-1]);
  auto old = store_.grow_memory(m, delta);
  // The result is the old page count, or 0xFFFFFFFF (-1 as i32) when growth is refused. Memory may
  // have moved, so the cached pointers are reloaded.
  sp[-1] = old ? *old : 0xFFFFFFFFu;
  RELOAD();
  NEXT();
}

#define LOAD(name, T, conv)                                                   \
  L_##name: {                                                                 \
    std::uint64_t ea = static_cast<std::uint32_t>(sp[-1]) + std::uint64_t{pc->a}; \
    if (ea + sizeof(T) > mem_size) TRAP("out of bounds memory access");       \
    T v;                                                                      \
    std::memcpy(&v, mem + ea, sizeof(T));                                     \
    sp[-1] = conv;                                                            \
    NEXT();                                                                   \
  }
  LOAD(I32Load, std::uint32_t, v)
  LOAD(I64Load, std::uint64_t, v)
  LOAD(F32Load, std::uint32_t, v)
  LOAD(F64Load, std::uint64_t, v)
  LOAD(I32Load8S, std::int8_t, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)))
  LOAD(I32Load8U, std::uint8_t, v)
  LOAD(I32Load16S, std::int16_t, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)))
  LOAD(I32Load16U, std::uint16_t, v)
  LOAD(I64Load8S, std::int8_t, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)))
  LOAD(I64Load8U, std::uint8_t, v)
  LOAD(I64Load16S, std::int16_t, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)))
  LOAD(I64Load16U, std::uint16_t, v)
  LOAD(I64Load32S, std::int32_t, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)))
  LOAD(I64Load32U, std::uint32_t, v)
#undef LOAD

#define STORE(name, T)                                                        \
  L_##name: {                                                                 \
    sp -= 2;                                                                  \
    std::uint64_t ea = static_cast<std::uint32_t>(sp[0]) + std::uint64_t{pc->a}; \
    if (ea + sizeof(T) > mem_size) TRAP("out of bounds memory access");       \
    T v = static_cast<T>(sp[1]);                                              \
    std::memcpy(mem + ea, &v, sizeof(T));                                     \
    NEXT();                                                                   \
  }
  STORE(I32Store, std::uint32_t)
  STORE(I64Store, std::uint64_t)
  STORE(F32Store, std::uint32_t)
  STORE(F64Store, std::uint64_t)
  STORE(I32Store8, std::uint8_t)
  STORE(I32Store16, std::uint16_t)
  STORE(I64Store8, std::uint8_t)
  STORE(I64Store16, std::uint16_t)
  STORE(I64Store32, std::uint32_t)
#undef STORE

#define U32(x) static_cast<std::uint32_t>(x)
#define S32(x) static_cast<std::int32_t>(static_cast<std::uint32_t>(x))
#define U64(x) static_cast<std::uint64_t>(x)
#define S64(x) static_cast<std::int64_t>(x)
#define F32(x) num::f32_of(x)
#define F64(x) num::f64_of(x)
#define UN(name, expr)        \
  L_##name: {                 \
    std::uint64_t a = sp[-1]; \
    sp[-1] = (expr);          \
    NEXT();                   \
  }
#define BIN(name, expr)       \
  L_##name: {                 \
    std::uint64_t b = sp[-1]; \
    std::uint64_t a = sp[-2]; \
    --sp;                     \
    sp[-1] = (expr);          \
    NEXT();                   \
  }

  UN(I32Eqz, U32(a) == 0)
  BIN(I32Eq, U32(a) == U32(b))
  BIN(I32Ne, U32(a) != U32(b))
  BIN(I32LtS, S32(a) < S32(b))
  BIN(I32LtU, U32(a) < U32(b))
  BIN(I32GtS, S32(a) > S32(b))
  BIN(I32GtU, U32(a) > U32(b))
  BIN(I32LeS, S32(a) <= S32(b))
  BIN(I32LeU, U32(a) <= U32(b))
  BIN(I32GeS, S32(a) >= S32(b))
  BIN(I32GeU, U32(a) >= U32(b))
  UN(I64Eqz, a == 0)
  BIN(I64Eq, a == b)
  BIN(I64Ne, a != b)
  BIN(I64LtS, S64(a) < S64(b))
  BIN(I64LtU, a < b)
  BIN(I64GtS, S64(a) > S64(b))
  BIN(I64GtU, a > b)
  BIN(I64LeS, S64(a) <= S64(b))
  BIN(I64LeU, a <= b)
  BIN(I64GeS, S64(a) >= S64(b))
  BIN(I64GeU, a >= b)
  BIN(F32Eq, F32(a) == F32(b))
  BIN(F32Ne, F32(a) != F32(b))
  BIN(F32Lt, F32(a) < F32(b))
  BIN(F32Gt, F32(a) > F32(b))
  BIN(F32Le, F32(a) <= F32(b))
  BIN(F32Ge, F32(a) >= F32(b))
  BIN(F64Eq, F64(a) == F64(b))
  BIN(F64Ne, F64(a) != F64(b))
  BIN(F64Lt, F64(a) < F64(b))
  BIN(F64Gt, F64(a) > F64(b))
  BIN(F64Le, F64(a) <= F64(b))
  BIN(F64Ge, F64(a) >= F64(b))
  UN(I32Clz, U32(std::countl_zero(U32(a))))
  UN(I32Ctz, U32(std::countr_zero(U32(a))))
  UN(I32Popcnt, U32(std::popcount(U32(a))))
  BIN(I32Add, U32(U32(a) + U32(b)))
  BIN(I32Sub, U32(U32(a) - U32(b)))
  BIN(I32Mul, U32(U32(a) * U32(b)))
L_I32DivS: {
  std::int32_t b = S32(sp[-1]), a = S32(sp[-2]);
  if (b == 0) TRAP("integer divide by zero");
  // INT32_MIN / -1 overflows, so it traps with "integer overflow".
  if (a == INT32_MIN && b == -1) TRAP("integer overflow");
  --sp;
  sp[-1] = U32(a / b);
  NEXT();
}
L_I32DivU: {
  std::uint32_t b = U32(sp[-1]), a = U32(sp[-2]);
  if (b == 0) TRAP("integer divide by zero");
  --sp;
  sp[-1] = a / b;
  NEXT();
}
L_I32RemS: {
  std::int32_t b = S32(sp[-1]), a = S32(sp[-2]);
  if (b == 0) TRAP("integer divide by zero");
  --sp;
  // A divisor of -1 yields 0 directly, because INT32_MIN % -1 is undefined in C++.
  sp[-1] = (b == -1) ? 0 : U32(a % b);
  NEXT();
}
L_I32RemU: {
  std::uint32_t b = U32(sp[-1]), a = U32(sp[-2]);
  if (b == 0) TRAP("integer divide by zero");
  --sp;
  sp[-1] = a % b;
  NEXT();
}
  // In this group, shift counts are taken modulo the width (b & 31, b & 63).
  BIN(I32And, U32(a) & U32(b))
  BIN(I32Or, U32(a) | U32(b))
  BIN(I32Xor, U32(a) ^ U32(b))
  BIN(I32Shl, U32(U32(a) << (b & 31)))
  BIN(I32ShrS, U32(S32(a) >> (b & 31)))
  BIN(I32ShrU, U32(a) >> (b & 31))
  BIN(I32Rotl, num::rotl32(U32(a), U32(b)))
  BIN(I32Rotr, num::rotr32(U32(a), U32(b)))
  UN(I64Clz, U64(std::countl_zero(a)))
  UN(I64Ctz, U64(std::countr_zero(a)))
  UN(I64Popcnt, U64(std::popcount(a)))
  BIN(I64Add, a + b)
  BIN(I64Sub, a - b)
  BIN(I64Mul, a * b)
L_I64DivS: {
  std::int64_t b = S64(sp[-1]), a = S64(sp[-2]);
  if (b == 0) TRAP("integer divide by zero");
  // Same overflow trap as the 32-bit signed division.
  if (a == INT64_MIN && b == -1) TRAP("integer overflow");
  --sp;
  sp[-1] = U64(a / b);
  NEXT();
}
L_I64DivU: {
  std::uint64_t b = sp[-1], a = sp[-2];
  if (b == 0) TRAP("integer divide by zero");
  --sp;
  sp[-1] = a / b;
  NEXT();
}
L_I64RemS: {
  std::int64_t b = S64(sp[-1]), a = S64(sp[-2]);
  if (b == 0) TRAP("integer divide by zero");
  --sp;
  // Same -1 shortcut as the 32-bit signed remainder.
  sp[-1] = (b == -1) ? 0 : U64(a % b);
  NEXT();
}
L_I64RemU: {
  std::uint64_t b = sp[-1], a = sp[-2];
  if (b == 0) TRAP("integer divide by zero");
  --sp;
  sp[-1] = a % b;
  NEXT();
}
  // The abs, neg and copysign operations below edit the sign bit directly, so NaN payloads pass
  // through unchanged.
  BIN(I64And, a & b)
  BIN(I64Or, a | b)
  BIN(I64Xor, a ^ b)
  BIN(I64Shl, a << (b & 63))
  BIN(I64ShrS, U64(S64(a) >> (b & 63)))
  BIN(I64ShrU, a >> (b & 63))
  BIN(I64Rotl, num::rotl64(a, b))
  BIN(I64Rotr, num::rotr64(a, b))
  UN(F32Abs, a & 0x7FFFFFFFu)
  UN(F32Neg, U32(a) ^ 0x80000000u)
  UN(F32Ceil, num::bits_of(num::wasm_ceil(F32(a))))
  UN(F32Floor, num::bits_of(num::wasm_floor(F32(a))))
  UN(F32Trunc, num::bits_of(num::wasm_trunc(F32(a))))
  UN(F32Nearest, num::bits_of(num::wasm_nearest(F32(a))))
  UN(F32Sqrt, num::bits_of(std::sqrt(F32(a))))
  BIN(F32Add, num::bits_of(F32(a) + F32(b)))
  BIN(F32Sub, num::bits_of(F32(a) - F32(b)))
  BIN(F32Mul, num::bits_of(F32(a) * F32(b)))
  BIN(F32Div, num::bits_of(F32(a) / F32(b)))
  BIN(F32Min, num::bits_of(num::wasm_min(F32(a), F32(b))))
  BIN(F32Max, num::bits_of(num::wasm_max(F32(a), F32(b))))
  BIN(F32Copysign, (U32(a) & 0x7FFFFFFFu) | (U32(b) & 0x80000000u))
  UN(F64Abs, a & 0x7FFFFFFFFFFFFFFFull)
  UN(F64Neg, a ^ 0x8000000000000000ull)
  UN(F64Ceil, num::bits_of(num::wasm_ceil(F64(a))))
  UN(F64Floor, num::bits_of(num::wasm_floor(F64(a))))
  UN(F64Trunc, num::bits_of(num::wasm_trunc(F64(a))))
  UN(F64Nearest, num::bits_of(num::wasm_nearest(F64(a))))
  UN(F64Sqrt, num::bits_of(std::sqrt(F64(a))))
  BIN(F64Add, num::bits_of(F64(a) + F64(b)))
  BIN(F64Sub, num::bits_of(F64(a) - F64(b)))
  BIN(F64Mul, num::bits_of(F64(a) * F64(b)))
  BIN(F64Div, num::bits_of(F64(a) / F64(b)))
  BIN(F64Min, num::bits_of(num::wasm_min(F64(a), F64(b))))
  BIN(F64Max, num::bits_of(num::wasm_max(F64(a), F64(b))))
  BIN(F64Copysign, (a & 0x7FFFFFFFFFFFFFFFull) | (b & 0x8000000000000000ull))
  UN(I32WrapI64, U32(a))

#define TRUNC(name, I, FT, conv)                                     \
  L_##name: {                                                        \
    I out;                                                           \
    auto st = num::trunc_checked<I>(FT(sp[-1]), out);                \
    if (st == num::TruncStatus::Nan) TRAP("invalid conversion to integer"); \
    if (st == num::TruncStatus::Overflow) TRAP("integer overflow");  \
    sp[-1] = conv(out);                                              \
    NEXT();                                                          \
  }
  TRUNC(I32TruncF32S, std::int32_t, F32, U32)
  TRUNC(I32TruncF32U, std::uint32_t, F32, U32)
  TRUNC(I32TruncF64S, std::int32_t, F64, U32)
  TRUNC(I32TruncF64U, std::uint32_t, F64, U32)
  UN(I64ExtendI32S, U64(S64(S32(a))))
  UN(I64ExtendI32U, U64(U32(a)))
  TRUNC(I64TruncF32S, std::int64_t, F32, U64)
  TRUNC(I64TruncF32U, std::uint64_t, F32, U64)
  TRUNC(I64TruncF64S, std::int64_t, F64, U64)
  TRUNC(I64TruncF64U, std::uint64_t, F64, U64)
#undef TRUNC
  UN(F32ConvertI32S, num::bits_of(static_cast<float>(S32(a))))
  UN(F32ConvertI32U, num::bits_of(static_cast<float>(U32(a))))
  UN(F32ConvertI64S, num::bits_of(static_cast<float>(S64(a))))
  UN(F32ConvertI64U, num::bits_of(static_cast<float>(a)))
  UN(F32DemoteF64, num::bits_of(static_cast<float>(F64(a))))
  UN(F64ConvertI32S, num::bits_of(static_cast<double>(S32(a))))
  UN(F64ConvertI32U, num::bits_of(static_cast<double>(U32(a))))
  UN(F64ConvertI64S, num::bits_of(static_cast<double>(S64(a))))
  UN(F64ConvertI64U, num::bits_of(static_cast<double>(a)))
  UN(F64PromoteF32, num::bits_of(static_cast<double>(F32(a))))
  UN(I32ReinterpretF32, U32(a))
  UN(I64ReinterpretF64, a)
  UN(F32ReinterpretI32, U32(a))
  UN(F64ReinterpretI64, a)
  UN(I32Extend8S, U32(static_cast<std::int32_t>(static_cast<std::int8_t>(a))))
  UN(I32Extend16S, U32(static_cast<std::int32_t>(static_cast<std::int16_t>(a))))
  UN(I64Extend8S, U64(static_cast<std::int64_t>(static_cast<std::int8_t>(a))))
  UN(I64Extend16S, U64(static_cast<std::int64_t>(static_cast<std::int16_t>(a))))
  UN(I64Extend32S, U64(static_cast<std::int64_t>(static_cast<std::int32_t>(a))))
  UN(I32TruncSatF32S, U32(num::trunc_sat<std::int32_t>(F32(a))))
  UN(I32TruncSatF32U, U32(num::trunc_sat<std::uint32_t>(F32(a))))
  UN(I32TruncSatF64S, U32(num::trunc_sat<std::int32_t>(F64(a))))
  UN(I32TruncSatF64U, U32(num::trunc_sat<std::uint32_t>(F64(a))))
  UN(I64TruncSatF32S, U64(num::trunc_sat<std::int64_t>(F32(a))))
  UN(I64TruncSatF32U, U64(num::trunc_sat<std::uint64_t>(F32(a))))
  UN(I64TruncSatF64S, U64(num::trunc_sat<std::int64_t>(F64(a))))
  UN(I64TruncSatF64U, U64(num::trunc_sat<std::uint64_t>(F64(a))))
  UN(RefIsNull, U64(a == 0))
L_RefFunc:
  *sp++ = reinterpret_cast<std::uintptr_t>(inst->funcs_[pc->a]);
  NEXT();

  // Bulk operations: bounds are checked before anything is written; each costs fuel by size.
L_MemoryInit: {
  sp -= 3;
  std::uint64_t d = U32(sp[0]), s = U32(sp[1]), n = U32(sp[2]);
  const auto& seg = inst->module_->datas[pc->a].bytes;
  // A dropped segment counts as empty, so only a zero-length init at source offset 0 still
  // succeeds.
  std::uint64_t seg_size = inst->data_dropped_[pc->a] ? 0 : seg.size();
  if (s + n > seg_size || d + n > mem_size) TRAP("out of bounds memory access");
  // Memory bulk operations cost one extra unit per 16 bytes, so a 4096-byte init costs 256. The
  // deficit shows at the next dispatch, which stops with OutOfFuel if fuel went below zero.
  fuel -= static_cast<std::int64_t>(n >> 4);
  if (n) std::memcpy(mem + d, seg.data() + s, n);
  NEXT();
}
L_DataDrop:
  inst->data_dropped_[pc->a] = true;
  NEXT();
L_MemoryCopy: {
  sp -= 3;
  std::uint64_t d = U32(sp[0]), s = U32(sp[1]), n = U32(sp[2]);
  if (s + n > mem_size || d + n > mem_size) TRAP("out of bounds memory access");
  fuel -= static_cast<std::int64_t>(n >> 4);
  // memmove is used because the source and destination ranges may overlap.
  if (n) std::memmove(mem + d, mem + s, n);
  NEXT();
}
L_MemoryFill: {
  sp -= 3;
  std::uint64_t d = U32(sp[0]), n = U32(sp[2]);
  if (d + n > mem_size) TRAP("out of bounds memory access");
  fuel -= static_cast<std::int64_t>(n >> 4);
  // Only the low byte of the fill value is used.
  if (n) std::memset(mem + d, static_cast<int>(sp[1] & 0xFF), n);
  NEXT();
}
L_TableInit: {
  sp -= 3;
  std::uint64_t d = U32(sp[0]), s = U32(sp[1]), n = U32(sp[2]);
  TableInst* t = inst->tables_[pc->b];
  const auto& seg = inst->elems_[pc->a];
  if (s + n > seg.size() || d + n > t->elems.size()) TRAP("out of bounds table access");
  // Table bulk operations cost one extra unit per 4 entries.
  fuel -= static_cast<std::int64_t>(n >> 2);
  std::copy(seg.begin() + static_cast<std::ptrdiff_t>(s), seg.begin() + static_cast<std::ptrdiff_t>(s + n),
            t->elems.begin() + static_cast<std::ptrdiff_t>(d));
  NEXT();
}
L_ElemDrop:
  // Clearing the segment makes any later table.init with n above zero trap, and shrink_to_fit
  // frees its storage.
  inst->elems_[pc->a].clear();
  inst->elems_[pc->a].shrink_to_fit();
  NEXT();
L_TableCopy: {
  sp -= 3;
  std::uint64_t d = U32(sp[0]), s = U32(sp[1]), n = U32(sp[2]);
  TableInst* dt = inst->tables_[pc->a];
  TableInst* st = inst->tables_[pc->b];
  if (s + n > st->elems.size() || d + n > dt->elems.size()) TRAP("out of bounds table access");
  fuel -= static_cast<std::int64_t>(n >> 2);
  // memmove lets the ranges overlap when both sides are the same table.
  if (n) std::memmove(dt->elems.data() + d, st->elems.data() + s, n * sizeof(std::uint64_t));
  NEXT();
}
L_TableGrow: {
  TableInst* t = inst->tables_[pc->a];
  sp -= 1;
  // n is popped, and the init value below it is overwritten with the result.
  std::uint64_t n = U32(sp[0]);
  std::uint64_t init = sp[-1];
  std::uint64_t old = t->elems.size();
  // Growing past max, or failing to allocate, reports 0xFFFFFFFF instead of trapping.
  if (old + n > t->max) {
    sp[-1] = 0xFFFFFFFFu;
  } else {
    try {
      t->elems.resize(old + n, init);
      sp[-1] = old;
    } catch (const std::bad_alloc&) {
      sp[-1] = 0xFFFFFFFFu;
    }
  }
  NEXT();
}
L_TableSize:
  *sp++ = inst->tables_[pc->a]->elems.size();
  NEXT();
L_TableFill: {
  sp -= 3;
  std::uint64_t d = U32(sp[0]), n = U32(sp[2]);
  TableInst* t = inst->tables_[pc->a];
  if (d + n > t->elems.size()) TRAP("out of bounds table access");
  fuel -= static_cast<std::int64_t>(n >> 2);
  std::fill(t->elems.begin() + static_cast<std::ptrdiff_t>(d), t->elems.begin() + static_cast<std::ptrdiff_t>(d + n),
            sp[1]);
  NEXT();
}

finished:
  // Each exit writes fuel back to fuel_ for invoke; running out records zero.
  fuel_ = fuel;
  return {};
out_of_fuel:
  fuel_ = 0;
  return make_error(ErrorKind::OutOfFuel, "plugin ran out of fuel");
timed_out:
  fuel_ = fuel;
  return make_error(ErrorKind::Timeout, "timeout");
host_failed:
  fuel_ = fuel;
  return host_error;
trap:
  fuel_ = fuel;
  return make_error(trap_kind, trap_text);
#undef U32
#undef S32
#undef U64
#undef S64
#undef F32
#undef F64
#undef UN
#undef BIN
}

}  // namespace wasm
