#include "cpu/opcode_table.h"

#include <iterator>

#include "cpu/instruction_forms.h"
#include "cpu/instructions.h"

namespace vantle {

namespace {

// Calls fn with every word an encoding matches.
template <typename Fn>
void for_each_word(const Encoding& encoding, Fn fn) {
    const uint32_t free = static_cast<uint16_t>(~encoding.mask);
    uint32_t operand = 0;
    do {
        fn(static_cast<uint16_t>(encoding.value | operand));
        operand = (operand - free) & free;
    } while (operand != 0);
}

// Each row's handler, in the table's order.
constexpr InstructionHandler k_row_handlers[] = {
#define VANTLE_ROW_HANDLER(encoding, syntax, handler, slot, ext, flow, path) isa::handler,
    VANTLE_INSTRUCTION_SET(VANTLE_ROW_HANDLER)
#undef VANTLE_ROW_HANDLER
};
static_assert(std::size(k_row_handlers) == std::size(isa::k_form_rows));

std::array<InstructionHandler, k_instruction_words> build_opcode_table() {
    std::array<InstructionHandler, k_instruction_words> table{};
    for (std::size_t row = 0; row < std::size(isa::k_form_rows); ++row) {
        for_each_word(isa::k_form_rows[row].encoding,
                      [&](uint16_t word) { table[word] = k_row_handlers[row]; });
    }
    return table;
}

// The loop's forms are the rows whose path is not `step`, numbered from 1 in the table's order. A word
// whose D bit is set takes the general path, which holds its slot.
std::array<FastForm, k_instruction_words> build_fast_form_table() {
    std::array<FastForm, k_instruction_words> table{};
    uint8_t form = 0;
    for (const FormRow& row : isa::k_form_rows) {
        const bool fast = row.path != LoopPath::step;
        if (fast) ++form;
        for_each_word(row.encoding, [&](uint16_t word) {
            table[word] =
                fast && (word & row.encoding.delay) == 0 ? static_cast<FastForm>(form) : FastForm::step;
        });
    }
    return table;
}

constexpr uint8_t k_slot_use_mask = 0x3;
constexpr uint8_t k_writes_sp = 0x4;
constexpr uint8_t k_takes_ext = 0x8;
constexpr int k_flow_shift = 4;

// Whether a word of a row writes SP: its first operand is %sp, or a %sd field that holds SP's number.
bool row_writes_sp(const FormRow& row, uint16_t word) {
    const std::string_view operands = row.operands();
    if (operands.starts_with("%sp")) return true;
    if (!operands.starts_with("%sd")) return false;
    return Encoding::get(row.encoding.d, word) == 1;
}

std::array<uint8_t, k_instruction_words> build_word_traits() {
    std::array<uint8_t, k_instruction_words> traits{};
    for (const FormRow& row : isa::k_form_rows) {
        for_each_word(row.encoding, [&](uint16_t word) {
            traits[word] = static_cast<uint8_t>(
                static_cast<uint8_t>(row.slot) | (row_writes_sp(row, word) ? k_writes_sp : 0) |
                (row.takes_ext ? k_takes_ext : 0) | static_cast<uint8_t>(row.flow) << k_flow_shift);
        });
    }
    return traits;
}

const std::array<uint8_t, k_instruction_words> word_traits = build_word_traits();

}  // namespace

const std::array<InstructionHandler, k_instruction_words> opcode_table = build_opcode_table();

const std::array<FastForm, k_instruction_words> fast_form_table = build_fast_form_table();

SlotUse delay_slot_use(uint16_t word) {
    return static_cast<SlotUse>(word_traits[word] & k_slot_use_mask);
}

bool writes_sp(uint16_t word) {
    return (word_traits[word] & k_writes_sp) != 0;
}

bool takes_ext(uint16_t word) {
    return (word_traits[word] & k_takes_ext) != 0;
}

Flow flow_of(uint16_t word) {
    return static_cast<Flow>(word_traits[word] >> k_flow_shift);
}

}  // namespace vantle
