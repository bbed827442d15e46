// SPDX-License-Identifier: MIT
#pragma once
// One acquisition from a scanner, from loading libsane to the scanned
// image: the source is chosen in ScanSourceDialog and scanned through
// ScanDialog. Every failure is reported through the prompts; the result is
// the image, or nothing when there is none (cancelled, failed, no scanner).

#include "common/image/nkdib.h"
#include "common/prompts/prompts.h"

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace mosk {

struct ScannerRequest {
    QWidget* parent = nullptr;  // owner of the dialogs
    common::Prompts* prompts = nullptr;
    std::string library;        // empty: kDefaultSaneLibrary
    // Off while a source is open, on again before the result is returned.
    std::function<void(bool)> setScannerCommandsEnabled;
};

std::optional<common::TNkDIB> acquireScannedImage(const ScannerRequest& request);

} // namespace mosk
