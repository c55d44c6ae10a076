#include "frame_writer.h"

#include <cstring>

namespace kalvren {

uint32_t ContainerBytes(uint32_t nBits) {
    switch (nBits) {
        case 8:
            return 1;
        case 16:
            return 2;
        case 20:
        case 24:
        case 32:
            return 4;
        default:
            return 0;
    }
}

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
        // 8 bits is unsigned around 128; every other depth is silent at all-zero bytes.
        std::memset(pBuffer, nBits == 8 ? 0x80 : 0x00, nLength);
    }
    m_nSamples = nLength / nBytes;
    m_nWritten = 0;
    m_dFrames = static_cast<double>(m_nSamples) / static_cast<double>(m_nChannels);
    return true;
}

}  // namespace kalvren
