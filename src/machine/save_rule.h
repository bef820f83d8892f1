#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantle {

// The rule by which a machine takes a save image from its host, the one rule the core and the tools
// apply. The host hands over `size` bytes; as a front end fills save RAM, the bytes past a shorter save
// are the machine's own save image's, whose leading bytes (the image's own) are `own`, and the bytes past
// the machine's save image are not used. The save is used when the header so formed passes the save-image
// test of flash/pfi.h. Returns why the save is not used, or empty when it is.
std::string save_refusal(const uint8_t* save, std::size_t size, const uint8_t* own, std::size_t own_size);

}  // namespace vantle
