#include "decode/decoders.h"

namespace rdc {

// Placeholder until the decoder is written.
void Decode_HKD_Data(const uint8_t*, int32_t, const DecodeContext&, LineSink& out) { out.clear(); out.show(); }

} // namespace rdc
