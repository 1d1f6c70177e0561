// The interpreter's internal instruction set: what the compiler in load_module emits and the
// dispatch loop runs. Numeric operators keep their binary order so the compiler maps them by offset.
#pragma once

#include <cstdint>

namespace wasm {

// Each X entry gives one internal op, and its enum value is its position in this list, so the
// order is load-bearing. The block from I32Eqz through I64Extend32S must stay contiguous and in
// binary order: I32Add, binary opcode 0x6A, is 0x6A − 0x45 = 37 places after I32Eqz and must sit
// exactly there. The eight TruncSat entries likewise follow the 0xFC sub-opcodes 0 to 7. Inserting
// an entry inside either block shifts every later mapping.
#define WASM_INTERNAL_OPS(X)                                                                  \
  X(Unreachable) X(Jump) X(Br) X(BrIf) X(BrUnless) X(BrTable) X(Return) X(Call)              \
  X(CallIndirect) X(Drop) X(Select) X(LocalGet) X(LocalSet) X(LocalTee) X(GlobalGet)          \
  X(GlobalSet) X(TableGet) X(TableSet) X(Const) X(MemorySize) X(MemoryGrow)                   \
  X(I32Load) X(I64Load) X(F32Load) X(F64Load) X(I32Load8S) X(I32Load8U) X(I32Load16S)         \
  X(I32Load16U) X(I64Load8S) X(I64Load8U) X(I64Load16S) X(I64Load16U) X(I64Load32S)           \
  X(I64Load32U) X(I32Store) X(I64Store) X(F32Store) X(F64Store) X(I32Store8) X(I32Store16)    \
  X(I64Store8) X(I64Store16) X(I64Store32)                                                    \
  /* 0x45 .. 0xC4 in binary order */                                                         \
  X(I32Eqz) X(I32Eq) X(I32Ne) X(I32LtS) X(I32LtU) X(I32GtS) X(I32GtU) X(I32LeS) X(I32LeU)     \
  X(I32GeS) X(I32GeU) X(I64Eqz) X(I64Eq) X(I64Ne) X(I64LtS) X(I64LtU) X(I64GtS) X(I64GtU)     \
  X(I64LeS) X(I64LeU) X(I64GeS) X(I64GeU) X(F32Eq) X(F32Ne) X(F32Lt) X(F32Gt) X(F32Le)        \
  X(F32Ge) X(F64Eq) X(F64Ne) X(F64Lt) X(F64Gt) X(F64Le) X(F64Ge) X(I32Clz) X(I32Ctz)          \
  X(I32Popcnt) X(I32Add) X(I32Sub) X(I32Mul) X(I32DivS) X(I32DivU) X(I32RemS) X(I32RemU)      \
  X(I32And) X(I32Or) X(I32Xor) X(I32Shl) X(I32ShrS) X(I32ShrU) X(I32Rotl) X(I32Rotr)          \
  X(I64Clz) X(I64Ctz) X(I64Popcnt) X(I64Add) X(I64Sub) X(I64Mul) X(I64DivS) X(I64DivU)       \
  X(I64RemS) X(I64RemU) X(I64And) X(I64Or) X(I64Xor) X(I64Shl) X(I64ShrS) X(I64ShrU)          \
  X(I64Rotl) X(I64Rotr) X(F32Abs) X(F32Neg) X(F32Ceil) X(F32Floor) X(F32Trunc) X(F32Nearest)  \
  X(F32Sqrt) X(F32Add) X(F32Sub) X(F32Mul) X(F32Div) X(F32Min) X(F32Max) X(F32Copysign)       \
  X(F64Abs) X(F64Neg) X(F64Ceil) X(F64Floor) X(F64Trunc) X(F64Nearest) X(F64Sqrt) X(F64Add)   \
  X(F64Sub) X(F64Mul) X(F64Div) X(F64Min) X(F64Max) X(F64Copysign) X(I32WrapI64)              \
  X(I32TruncF32S) X(I32TruncF32U) X(I32TruncF64S) X(I32TruncF64U) X(I64ExtendI32S)            \
  X(I64ExtendI32U) X(I64TruncF32S) X(I64TruncF32U) X(I64TruncF64S) X(I64TruncF64U)            \
  X(F32ConvertI32S) X(F32ConvertI32U) X(F32ConvertI64S) X(F32ConvertI64U) X(F32DemoteF64)     \
  X(F64ConvertI32S) X(F64ConvertI32U) X(F64ConvertI64S) X(F64ConvertI64U) X(F64PromoteF32)    \
  X(I32ReinterpretF32) X(I64ReinterpretF64) X(F32ReinterpretI32) X(F64ReinterpretI64)         \
  X(I32Extend8S) X(I32Extend16S) X(I64Extend8S) X(I64Extend16S) X(I64Extend32S)              \
  /* 0xFC 0 .. 7 */                                                                           \
  X(I32TruncSatF32S) X(I32TruncSatF32U) X(I32TruncSatF64S) X(I32TruncSatF64U)                 \
  X(I64TruncSatF32S) X(I64TruncSatF32U) X(I64TruncSatF64S) X(I64TruncSatF64U)                 \
  X(RefIsNull) X(RefFunc) X(MemoryInit) X(DataDrop) X(MemoryCopy) X(MemoryFill) X(TableInit)  \
  X(ElemDrop) X(TableCopy) X(TableGrow) X(TableSize) X(TableFill)

// Values run from 0 in list order in a 16-bit type, and Count is one past the last op, so it
// equals the number of ops.
enum class OpCode : std::uint16_t {
#define WASM_ENUM_OP(name) name,
  WASM_INTERNAL_OPS(WASM_ENUM_OP)
#undef WASM_ENUM_OP
  Count
};

// Gives an op's list position as a plain integer.
inline std::uint16_t op(OpCode c) { return static_cast<std::uint16_t>(c); }

}  // namespace wasm
