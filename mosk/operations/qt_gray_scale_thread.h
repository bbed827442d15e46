// SPDX-License-Identifier: MIT
#pragma once
// The gray-scale job: asks for the options, converts a private copy of the
// active document's image and hands the result back as a new document.

#include "mosk/operations/qt_job.h"

namespace mosk {

class TGrayScaleThread : public TJob {
    Q_OBJECT
public:
    using TJob::TJob;

protected:
    std::string operationName() const override { return "Gray-scale"; }
    void Execute() override;
};

} // namespace mosk
