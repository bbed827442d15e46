// SPDX-License-Identifier: MIT
#pragma once
// The resize job: asks for the size, method and rotation, resamples a
// 24-bit copy of the active document's image and hands the result back as
// a new document.

#include "mosk/operations/qt_job.h"

namespace mosk {

class TLmResizeThread : public TJob {
    Q_OBJECT
public:
    using TJob::TJob;

protected:
    std::string operationName() const override { return "Resize"; }
    void Execute() override;
};

} // namespace mosk
