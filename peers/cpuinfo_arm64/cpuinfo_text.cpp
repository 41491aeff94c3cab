// LLVM MC backend of the instruction text.
#include "cpuinfo_text.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/Triple.h>
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCDisassembler/MCDisassembler.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCInstPrinter.h>
#include <llvm/MC/MCInstrInfo.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/MC/MCTargetOptions.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/raw_ostream.h>

#include <cinttypes>
#include <cstdio>
#include <memory>

// C-linkage entry points, declared by hand; the AArch64 target cannot be looked up in LLVM's
// registry until they have run.
extern "C" void LLVMInitializeAArch64TargetInfo();
extern "C" void LLVMInitializeAArch64TargetMC();
extern "C" void LLVMInitializeAArch64Disassembler();

namespace cpuinfo {
namespace {

const char kTriple[] = "aarch64-unknown-linux-gnu";

// Every extension of the A64 instruction set LLVM 14 can decode, so that
// the text covers code built for any current processor.
const char kFeatures[] =
    "+v8.8a,+v9.3a,+sve,+sve2,+sve2-aes,+sve2-bitperm,+sve2-sha3,+sve2-sm4,"
    "+sme,+sme-f64,+sme-i64,+mte,+tme,+ls64,+brbe,+spe,+spe-eef,+rme,+mops,"
    "+hbc,+crypto,+aes,+sha2,+sha3,+sm4,+f32mm,+f64mm,+i8mm,+bf16,+fp16fml,"
    "+fullfp16,+dotprod,+rand,+predres,+sb,+ssbs,+flagm,+altnzcv,+ecv,+fgt,"
    "+lse,+lse2,+rcpc,+rcpc-immo,+pauth,+bti,+crc,+el2vmsa,+el3,+ete,+trbe,"
    "+xs,+wfxt,+hcx,+lor,+pan,+ras,+dit,+ccdp,+nv,+mpam,+tracev8.4,+am,+amvs,"
    "+sel2,+tlb-rmi,+perfmon,+jsconv,+complxnum,+neon,+fp-armv8";

// Members are destroyed in reverse order of declaration: the printer and disassembler go before
// the context and subtarget they refer to, and the context before the register and assembler
// tables it was given as raw pointers. Keep that order when adding a member.
struct Backend {
  std::unique_ptr<llvm::MCRegisterInfo> regs;
  std::unique_ptr<llvm::MCAsmInfo> asmInfo;
  std::unique_ptr<llvm::MCSubtargetInfo> subtarget;
  std::unique_ptr<llvm::MCInstrInfo> instrs;
  std::unique_ptr<llvm::MCContext> context;
  std::unique_ptr<llvm::MCDisassembler> disassembler;
  std::unique_ptr<llvm::MCInstPrinter> printer;
  // Set as the last step of the constructor, so an early return at any stage leaves it false and
  // callers need no other check.
  bool ok = false;

  Backend() {
    LLVMInitializeAArch64TargetInfo();
    LLVMInitializeAArch64TargetMC();
    LLVMInitializeAArch64Disassembler();
    std::string error;
    const llvm::Target* target = llvm::TargetRegistry::lookupTarget(kTriple, error);
    if (!target) return;
    const llvm::Triple triple(kTriple);
    regs.reset(target->createMCRegInfo(kTriple));
    if (!regs) return;
    llvm::MCTargetOptions options;
    asmInfo.reset(target->createMCAsmInfo(*regs, kTriple, options));
    subtarget.reset(target->createMCSubtargetInfo(kTriple, "", kFeatures));
    instrs.reset(target->createMCInstrInfo());
    if (!asmInfo || !subtarget || !instrs) return;
    context = std::make_unique<llvm::MCContext>(triple, asmInfo.get(), regs.get(),
                                                subtarget.get());
    disassembler.reset(target->createMCDisassembler(*subtarget, *context));
    printer.reset(target->createMCInstPrinter(triple, 0, *asmInfo, *instrs, *regs));
    if (!disassembler || !printer) return;
    // Makes the printer add the instruction's address to a branch offset: a branch by 8 at 0x1000
    // shows 0x1008 instead of #8.
    printer->setPrintBranchImmAsAddress(true);
    ok = true;
  }
};

// Built once, on the first call. A setup that failed is not tried again, so ok keeps its value for
// the life of the process.
Backend& backend() {
  static Backend b;
  return b;
}

// LLVM prints "\tmnemonic\toperands"; the text here is "mnemonic operands".
void tidy(const std::string& raw, std::string* text) {
  text->clear();
  size_t i = 0;
  while (i < raw.size() && (raw[i] == '\t' || raw[i] == ' ')) ++i;
  // The first tab after the mnemonic becomes the blank and later tabs are dropped: "\tadd\tx0, x1,
  // #1" turns into "add x0, x1, #1".
  bool sawTab = false;
  for (; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\t') {
      if (!sawTab) text->push_back(' ');
      sawTab = true;
    } else {
      text->push_back(c);
    }
  }
  while (!text->empty() && text->back() == ' ') text->pop_back();
}

// ADR prints its operand relative to the instruction; make it the absolute
// address like every other PC-relative operand.
void absolute_adr(uint32_t word, uint64_t address, std::string* text) {
  // The mask leaves out bits 29 and 30, which hold the low part of the offset. ADRP differs from
  // ADR in bit 31 and so does not match.
  if ((word & 0x9F000000) != 0x10000000) return;
  // The immediate is ADR's last operand, so the last ", #" marks where the replacement starts.
  const size_t comma = text->rfind(", #");
  if (comma == std::string::npos) return;
  // The 21-bit offset is split: 19 high bits from bit 5 up, the 2 low bits at bit 29.
  uint64_t imm = ((word >> 5) & 0x7FFFF) << 2 | ((word >> 29) & 3);
  // Bit 20 is the sign. For 0x10FFFFE0 the offset is 0x1FFFFC, which extends to -4; at address
  // 0x1000 the unsigned sum wraps to 0xffc.
  if (imm & (uint64_t{1} << 20)) imm |= ~uint64_t{0} << 21;
  char buf[32];
  std::snprintf(buf, sizeof buf, ", 0x%" PRIx64, address + imm);
  text->replace(comma, std::string::npos, buf);
}

}  // namespace

bool text_backend_ready() { return backend().ok; }

bool decode_text(uint32_t word, uint64_t address, bool want_text, std::string* text) {
  Backend& b = backend();
  if (!b.ok) return false;
  // Bytes are laid out low first by shifting, so the result does not depend on the host's byte
  // order.
  const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                            static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  llvm::MCInst inst;
  uint64_t size = 0;
  const auto status = b.disassembler->getInstruction(
      inst, size, llvm::ArrayRef<uint8_t>(bytes, 4), address, llvm::nulls());
  // A soft failure is an encoding with unpredictable behaviour; it is still
  // an instruction and is shown as one.
  if (status == llvm::MCDisassembler::Fail || size != 4) return false;
  // A caller that asks just for validity leaves here, before text is touched.
  if (!want_text) return true;
  // The printer's text, in storage kept from one decode to the next.
  static std::string raw;
  raw.clear();
  llvm::raw_string_ostream os(raw);
  b.printer->printInst(&inst, address, "", *b.subtarget, os);
  os.flush();
  tidy(raw, text);
  // Must follow tidy, which rewrites the whole text. It is called for any word and returns at once
  // unless the word is an ADR.
  absolute_adr(word, address, text);
  return true;
}

}  // namespace cpuinfo
