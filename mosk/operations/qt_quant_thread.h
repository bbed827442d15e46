// SPDX-License-Identifier: MIT
#pragma once
// The quantize job: asks for the options, reduces a 24-bit copy of the
// active document's image through the engine and hands back the indexed
// result as a new document.

#include "mosk/operations/qt_job.h"

namespace mosk {

class TQuantThread : public TJob {
    Q_OBJECT
public:
    using TJob::TJob;

protected:
    std::string operationName() const override { return "Quantize"; }
    void Execute() override;
};

} // namespace mosk
