// SPDX-License-Identifier: MIT
// A sample filter for interface 10: a 3 x 3 box blur. It reads its rows
// through ReadLine, one pixel wider than the area on each side and one row
// above and below it, so the edges of a selection are blurred with the
// pixels around it; WriteLine stores the area only. Its option dialog sets
// how many times the blur runs, kept in "pixia_blur.ini" in the option
// folder the host passes.

#include "pixia_filter.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
PIXIA_EXPORT int32_t FilterGetTitle(PixiaHostWindow* window, char* title, int32_t* hasOption, int32_t* version);
PIXIA_EXPORT int32_t FilterProc(PixiaHostWindow* window, PixiaImageDesc* image,
                                const PixiaLineFunctions* destination, const PixiaLineFunctions* source,
                                const char* optionFolder, PixiaWorkArea* work);
PIXIA_EXPORT int32_t FilterOption(PixiaHostWindow* window, const char* optionFolder, uint8_t* reserved);
}

namespace {

constexpr char kTitle[] = "Blur 3 x 3";
constexpr char kSettingsFile[] = "pixia_blur.ini";
constexpr int kMinPasses = 1;
constexpr int kMaxPasses = 8;

std::string settingsPath(const char* optionFolder)
{
    return std::string(optionFolder != nullptr ? optionFolder : "") + kSettingsFile;
}

// "passes=<n>" from the settings file; 1 when there is none.
int readPasses(const char* optionFolder)
{
    std::ifstream in(settingsPath(optionFolder));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("passes=", 0) == 0) {
            try {
                return std::clamp(std::stoi(line.substr(7)), kMinPasses, kMaxPasses);
            } catch (...) {
                return kMinPasses;
            }
        }
    }
    return kMinPasses;
}

void writePasses(const char* optionFolder, int passes)
{
    std::ofstream out(settingsPath(optionFolder), std::ios::trunc);
    out << "passes=" << passes << "\n";
}

void blurOnce(int width, int height, PixiaLineFn readLine, PixiaLineFn writeLine)
{
    // Three source rows with one extra pixel on each side; row y-1 is kept
    // here because WriteLine has already replaced it in the image.
    const std::size_t span = std::size_t(width + 2) * 3;
    std::array<std::vector<std::uint8_t>, 3> rows{std::vector<std::uint8_t>(span), std::vector<std::uint8_t>(span),
                                                  std::vector<std::uint8_t>(span)};
    std::vector<std::uint8_t> out(std::size_t(width) * 3);
    readLine(-1, -1, width, rows[0].data());
    readLine(0, -1, width, rows[1].data());
    for (int y = 0; y < height; ++y) {
        readLine(y + 1, -1, width, rows[2].data());
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (const auto& row : rows)
                    for (int dx = 0; dx < 3; ++dx)
                        sum += row[std::size_t(x + dx) * 3 + std::size_t(c)];
                out[std::size_t(x) * 3 + std::size_t(c)] = std::uint8_t((sum + 4) / 9);
            }
        writeLine(y, 0, width - 1, out.data());
        std::swap(rows[0], rows[1]);
        std::swap(rows[1], rows[2]);
    }
}

} // namespace

int32_t FilterGetTitle(PixiaHostWindow*, char* title, int32_t* hasOption, int32_t* version)
{
    std::strncpy(title, kTitle, PIXIA_TITLE_SIZE - 1);
    title[PIXIA_TITLE_SIZE - 1] = '\0';
    *hasOption = 1;
    *version = PIXIA_VERSION_LINES;
    return 0;
}

int32_t FilterProc(PixiaHostWindow*, PixiaImageDesc* image, const PixiaLineFunctions* destination,
                   const PixiaLineFunctions* source, const char* optionFolder, PixiaWorkArea*)
{
    if (image == nullptr || destination == nullptr || source == nullptr || image->bitCount != 24 ||
        image->width <= 0 || image->height <= 0)
        return -1;
    PixiaLineFn readLine = source->slot[0];
    PixiaLineFn writeLine = destination->slot[0];
    if (readLine == nullptr || writeLine == nullptr)
        return -1;
    const int passes = readPasses(optionFolder);
    for (int pass = 0; pass < passes; ++pass)
        blurOnce(image->width, image->height, readLine, writeLine);
    return 0;
}

int32_t FilterOption(PixiaHostWindow*, const char* optionFolder, uint8_t*)
{
    // The dialog needs the host's running Qt application.
    if (QApplication::instance() == nullptr)
        return -1;
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName("PixiaBlurOption");
    dialog.setWindowTitle(kTitle);
    auto* layout = new QFormLayout(&dialog);
    auto* passes = new QSpinBox(&dialog);
    passes->setObjectName("SpinBox_passes");
    passes->setRange(kMinPasses, kMaxPasses);
    passes->setValue(readPasses(optionFolder));
    layout->addRow("Passes", passes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    writePasses(optionFolder, passes->value());
    return 0;
}
