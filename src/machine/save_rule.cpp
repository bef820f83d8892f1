/*
 * Judges a save by its header alone, after completing a short one from the machine's own leading
 * bytes.
 */
#include "machine/save_rule.h"

#include <algorithm>
#include <array>

#include "flash/pfi.h"

namespace vantle {

std::string save_refusal(const uint8_t* save, std::size_t size, const uint8_t* own, std::size_t own_size) {
    if (size == 0) return "the save is empty";
    std::array<uint8_t, k_pfi_header_size> header{};
    const std::size_t from_save = std::min<std::size_t>(size, header.size());
    std::copy_n(save, from_save, header.begin());
    const std::size_t from_own = std::min<std::size_t>(own_size, header.size());
    // Offsets are kept: after a 10-byte save, own bytes from 10 on land at header offset 10 on.
    if (from_own > from_save) std::copy(own + from_save, own + from_own, header.begin() + from_save);
    // The length counts only bytes really supplied, not the zero fill behind them.
    return pfi_save_header_problem(header.data(), static_cast<uint32_t>(std::max(from_save, from_own)));
}

}  // namespace vantle
