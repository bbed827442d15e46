// SPDX-License-Identifier: MIT
#pragma once
// The one-button PNG save on a worker thread: no dialog, no question, no
// progress; the document's caption names the file when it is written.

#include "mosk/operations/qt_job.h"

namespace mosk {

class TLmUniquePNGThread : public TJob {
    Q_OBJECT
public:
    using TJob::TJob;

protected:
    std::string operationName() const override { return "Save as unique PNG"; }
    void Execute() override;
};

} // namespace mosk
