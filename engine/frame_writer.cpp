#include "frame_writer.h"

#include <cstring>

namespace kalvren {

bool FrameWriter::Prepare(uint8_t* pBuffer, uint32_t nLength, uint32_t nChannels, uint32_t nBits,
                          KalvrenProgressFn pfnProgress, StoreOrder order) {
    const uint32_t nBytes = ContainerBytes(nBits);
    if (nBytes == 0) {
        return false;
    }
    m_pBuffer = pBuffer;
    m_nBits = nBits;
    m_nBytes = nBytes;
    m_bOpposite = nChannels == 0;
    m_nChannels = m_bOpposite ? 2 : nChannels;
    m_bReversed = order == StoreOrder::kReversed;
    m_pfnProgress = pfnProgress;
    if (nLength > 0) {
        std::memset(pBuffer, SilenceByte(nBits), nLength);
    }
    m_nSamples = nLength / nBytes;
    m_nWritten = 0;
    m_dFrames = static_cast<double>(m_nSamples) / static_cast<double>(m_nChannels);
    return true;
}

void MoveToChannel(uint8_t* pBuffer, uint32_t nFrames, uint32_t nChannels, uint32_t nBits,
                   uint32_t nChannel) {
    const size_t nSample = ContainerBytes(nBits);
    const size_t nFrame = nSample * nChannels;
    uint8_t sample[4];
    // From the last frame back: frame t starts at or after sample t, so every sample is
    // read before a frame written over it. Sample 0 lies inside frame 0, hence the copy.
    for (size_t t = nFrames; t-- > 0;) {
        std::memcpy(sample, pBuffer + t * nSample, nSample);
        uint8_t* pFrame = pBuffer + t * nFrame;
        std::memset(pFrame, SilenceByte(nBits), nFrame);
        std::memcpy(pFrame + nChannel * nSample, sample, nSample);
    }
}

}  // namespace kalvren
