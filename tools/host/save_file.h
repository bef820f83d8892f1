#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

// The machine's rule for a save it is handed (machine/save_rule.h): why it is not used, or empty.
using SaveRefusal = std::function<std::string(const std::vector<uint8_t>& save)>;

// The save file a tool reads before its run, for a game whose save image is `size` bytes: none where
// `path` does not exist. A file the rule refuses is moved aside as PATH.rejected (numbered where that
// exists), and one longer than `size` bytes, whose tail the write after the run would drop, as PATH.long,
// so that the write after the run overwrites nothing it did not use; `tool` says so on standard error.
// The bytes are handed back either way, for the machine or the core to say why it does not use them;
// but for an empty file, which is no save to hand over, and is moved aside all the same.
// Throws std::runtime_error for a file it cannot read or move aside.
std::optional<std::vector<uint8_t>> read_save_file(const char* tool, const std::string& path,
                                                   std::size_t size, const SaveRefusal& refusal);

}  // namespace vantle
