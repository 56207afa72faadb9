// A media sample holding one decoded frame's bytes, as a video graph hands it to a renderer.
#pragma once

#include <utility>
#include <vector>

#include "platform/dshow/video_renderer_base.h"

namespace vantor::testing {

class FrameSample : public IMediaSample {
public:
    explicit FrameSample(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}
    HRESULT GetPointer(BYTE** buffer) override {
        *buffer = bytes_.data();
        return S_OK;
    }
    LONG GetActualDataLength() override { return LONG(bytes_.size()); }

private:
    std::vector<BYTE> bytes_;
};

}  // namespace vantor::testing
