// A large member decoded on a second thread while the calling thread writes what it decodes.
//
// Decoding a large deflated member and writing its bytes take about as long as each other; done
// one after the other they add up, done side by side the member takes about as long as the
// longer of the two. The decoder runs on a thread of its own with an engine state of its own and
// hands each piece it would have written (WriteOutput) to a queue; the calling thread writes the
// pieces to the member's output file, one write per piece as the decoder would have made it, and
// reports each to the report channel as WriteOutput does. So callers see the same events in the
// same order, and the fault hook the same writes. The calling thread also pumps messages, passes
// on the percentage and polls for an abort, as RefillInput does, which the decoding thread never
// does: message handlers and report callbacks run on the caller's thread only.
#pragma once

#include <cstdint>

#include "unzip/EngineState.h"

namespace unzip {

using MemberDecoder = std::int32_t (*)(EngineState& engine);

// Whether a member of this method and uncompressed size is decoded on a second thread: a
// deflated member (method 8 or 9) of at least 1 MiB, below which the thread would cost more
// than it saves.
bool DecodesOverlapped(std::uint16_t method, std::int64_t size);

// The decoding thread's side of the queue, for WriteOutput and RefillInput: a piece of decoded
// bytes (n may be 0) with the count of compressed bytes read so far, handed over once there is
// room; false when the writing thread asked the decoder to stop, which then takes nothing.
bool QueueDecoded(DecodedQueue& queue, const std::uint8_t* data, std::uint32_t n,
                  std::int64_t bytesRead);
bool StopAsked(const DecodedQueue& queue);

// Runs decoder on a second thread for the member that BeginMember prepared in engine (its
// archive at the first compressed byte, its output file open, its output limit set), writing
// and reporting its bytes here. Returns the result the decoder would have returned: its own, or
// zrWriteError for a write that failed, or zrAborted for an abort; engine's member, input and
// output state are left as the decoder would have left them (the running CRC, the bytes written,
// LimitPassed). Every way out, an exception from a message handler included, stops the thread
// and gives the archive back to engine.
std::int32_t DecodeOverlapped(EngineState& engine, MemberDecoder decoder);

}  // namespace unzip
