// The one step through which every synthesizer fills the signal buffer: it pre-fills the
// buffer with silence, encodes a normalized frame value for the depth, applies the level
// factor and the opposite-phase sign, stores forward or reversed, and reports progress.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "kalvren.h"
#include "signal_format.h"

namespace kalvren {

// The sample bytes are built in host order and copied as they are: the buffer is
// little-endian PCM.
static_assert(std::endian::native == std::endian::little, "samples are stored little-endian");

enum class StoreOrder { kForward, kReversed };

// Moves `nFrames` samples of one channel, stored one after the other from the start of
// `pBuffer`, into frames of `nChannels` channels: each sample to channel `nChannel` (from 0)
// of its frame, silence on every other channel. The buffer holds nFrames whole frames.
void MoveToChannel(uint8_t* pBuffer, uint32_t nFrames, uint32_t nChannels, uint32_t nBits,
                   uint32_t nChannel);

// One frame value encoded for the depth: the container's bit pattern for the sign +1 and
// for the sign -1 (the low ContainerBytes bytes are stored).
struct EncodedFrame {
    uint32_t nPositive;
    uint32_t nNegative;
};

// v truncated toward zero and held within [dLow, dHigh]; NaN gives nZero. Within the range
// this is the plain truncation, so in-range values keep their exact samples.
inline int32_t TruncateSaturated(double v, double dLow, double dHigh, int32_t nZero) {
    if (v != v) {
        return nZero;
    }
    if (v < dLow) {
        v = dLow;
    } else if (v > dHigh) {
        v = dHigh;
    }
    return static_cast<int32_t>(v);
}

// Encodes the normalized value u at level L for `nBits`, computing the frame value v in
// the fixed order (u x K) x L. Integer depths truncate toward zero and saturate at the
// depth's peak, so that a level outside [-1, 1] cannot overflow a sample; a NaN stores the
// depth's zero line. 32-bit float stores v as computed within full scale (+-1.0, where a
// level of 2 puts its peak) and saturates beyond it, a NaN storing 0. Any other depth
// encodes silence.
inline EncodedFrame EncodeFrame(uint32_t nBits, double u, double dLevel) {
    switch (nBits) {
        case 8: {
            // Unsigned around 128; the inverted sample mirrors it: (256 - b) mod 256.
            const double v = (u * 127.0) * dLevel + 128.0;
            const auto b = static_cast<uint32_t>(TruncateSaturated(v, 1.0, 255.0, 128));
            return {b, (256U - b) % 256U};
        }
        case 16: {
            const double v = (u * 32767.0) * dLevel;
            const int32_t w = TruncateSaturated(v, -32767.0, 32767.0, 0);
            return {static_cast<uint16_t>(w), static_cast<uint16_t>(-w)};
        }
        case 20: {
            const double v = (u * 524287.0) * dLevel;
            const int32_t w = TruncateSaturated(v, -524287.0, 524287.0, 0) * 4096;
            return {static_cast<uint32_t>(w), static_cast<uint32_t>(-w)};
        }
        case 24: {
            const double v = (u * 8388607.0) * dLevel;
            const int32_t w = TruncateSaturated(v, -8388607.0, 8388607.0, 0) * 256;
            return {static_cast<uint32_t>(w), static_cast<uint32_t>(-w)};
        }
        case 32: {
            const double computed = (u * 0.5) * dLevel;
            const double v = computed > 1.0         ? 1.0
                             : computed < -1.0      ? -1.0
                             : computed == computed ? computed
                                                    : 0.0;
            return {std::bit_cast<uint32_t>(static_cast<float>(v)),
                    std::bit_cast<uint32_t>(static_cast<float>(v * -1.0))};
        }
        default:
            return {0, 0};
    }
}

class FrameWriter {
  public:
    // Resolves the channel count (0: two channels in opposite phase), fills all `nLength`
    // bytes with the depth's silence and resets the write position. Returns false, with
    // nothing written, for a depth other than 8, 16, 20, 24 and 32.
    bool Prepare(uint8_t* pBuffer, uint32_t nLength, uint32_t nChannels, uint32_t nBits,
                 KalvrenProgressFn pfnProgress, StoreOrder order);

    bool Done() const { return m_nWritten >= m_nSamples; }

    // Stores the next frame into every channel (while samples remain), then reports the
    // number of samples written so far to the progress callback.
    void WriteFrame(double u, double dLevel) {
        const uint64_t nFirst = m_nWritten;
        m_nWritten = StoreSamples(nFirst, EncodeFrame(m_nBits, u, dLevel));
        if (m_pfnProgress != nullptr) {
            m_pfnProgress(static_cast<uint32_t>(m_nWritten));
        }
    }

    // Stores frame `nFrame` exactly as the nFrame-th WriteFrame would, without touching the
    // write position and without progress. Calls for different frames may run at once.
    void StoreFrame(uint32_t nFrame, double u, double dLevel) const {
        StoreSamples(First(nFrame), EncodeFrame(m_nBits, u, dLevel));
    }

    // What StoreFrame does, compiled for one depth; kBits tells the depth to the caller.
    template <uint32_t kDepth>
    struct DepthStore {
        static constexpr uint32_t kBits = kDepth;
        const FrameWriter* pWriter;
        void operator()(uint32_t nFrame, double u, double dLevel) const {
            pWriter->StoreSamplesAs<kDepth == 8    ? 1
                                    : kDepth == 16 ? 2
                                                   : 4>(pWriter->First(nFrame),
                                                        EncodeFrame(kDepth, u, dLevel));
        }
    };

    // Calls body(store) once with `store` a DepthStore, a callable (nFrame, u, level) that
    // does what StoreFrame does, compiled for the writer's depth: a synthesizer's per-frame
    // loop inside body then carries no test of the depth.
    template <class Body>
    void WithDepth(Body&& body) const {
        switch (m_nBits) {
            case 8:
                body(DepthStore<8>{this});
                break;
            case 16:
                body(DepthStore<16>{this});
                break;
            case 20:
                body(DepthStore<20>{this});
                break;
            case 24:
                body(DepthStore<24>{this});
                break;
            default:
                body(DepthStore<32>{this});
                break;
        }
    }

    uint32_t SampleCount() const { return m_nSamples; }
    uint32_t Channels() const { return m_nChannels; }
    // D: the sample count over the channel count, unrounded.
    double FrameCount() const { return m_dFrames; }
    // Frames the loop visits; the last one is incomplete when the sample count is not a
    // multiple of the channel count.
    uint32_t FramesToWrite() const {
        return static_cast<uint32_t>((uint64_t{m_nSamples} + m_nChannels - 1) / m_nChannels);
    }
    bool HasProgress() const { return m_pfnProgress != nullptr; }

  private:
    // Stores one frame's samples from sample number nFirst on and returns the number after
    // the last one stored. With opposite phase there are always two channels and the sign
    // flips with every sample from +1 at sample 0, so sample i carries -1 when i is odd.
    uint64_t First(uint32_t nFrame) const { return static_cast<uint64_t>(nFrame) * m_nChannels; }

    uint64_t StoreSamples(uint64_t nFirst, EncodedFrame frame) const {
        switch (m_nBytes) {
            case 1:
                return StoreSamplesAs<1>(nFirst, frame);
            case 2:
                return StoreSamplesAs<2>(nFirst, frame);
            default:
                return StoreSamplesAs<4>(nFirst, frame);
        }
    }

    template <uint32_t kBytes>
    uint64_t StoreSamplesAs(uint64_t nFirst, EncodedFrame frame) const {
        // Locals: every byte stored may alias the members, which would otherwise be read
        // again after each store.
        uint8_t* const pBuffer = m_pBuffer;
        const uint64_t nSamples = m_nSamples;
        const bool bOpposite = m_bOpposite;
        const bool bReversed = m_bReversed;
        const uint64_t nEnd = std::min<uint64_t>(nFirst + m_nChannels, nSamples);
        auto store = [pBuffer](uint64_t nPosition, uint32_t nPattern) {
            if constexpr (kBytes == 1) {
                pBuffer[nPosition] = static_cast<uint8_t>(nPattern);
            } else if constexpr (kBytes == 2) {
                const auto nWord = static_cast<uint16_t>(nPattern);
                std::memcpy(pBuffer + nPosition * 2, &nWord, 2);
            } else {
                std::memcpy(pBuffer + nPosition * 4, &nPattern, 4);
            }
        };
        if (nEnd - nFirst == 2 && !bReversed) {
            // The common whole stereo frame, forward. Opposite phase means two channels, so
            // nFirst is even and carries +1; without it both samples are the same.
            store(nFirst, frame.nPositive);
            store(nFirst + 1, bOpposite ? frame.nNegative : frame.nPositive);
            return nEnd;
        }
        for (uint64_t i = nFirst; i < nEnd; ++i) {
            store(bReversed ? nSamples - 1 - i : i,
                  (bOpposite && (i & 1U) != 0) ? frame.nNegative : frame.nPositive);
        }
        return nEnd;
    }

    uint8_t* m_pBuffer = nullptr;
    uint32_t m_nBits = 0;
    uint32_t m_nBytes = 0;
    uint32_t m_nChannels = 0;
    bool m_bOpposite = false;
    bool m_bReversed = false;
    uint32_t m_nSamples = 0;
    uint64_t m_nWritten = 0;
    double m_dFrames = 0.0;
    KalvrenProgressFn m_pfnProgress = nullptr;
};

}  // namespace kalvren
