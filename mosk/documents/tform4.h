/*
 * Declares a dialog holding one colour swatch whose colour can be set and read back.
 */
#pragma once
// The transparent colour picker.

#include <QDialog>
#include <cstdint>

class ColorShape;

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);

    // 0x00BBGGRR
    std::uint32_t color() const;
    void setColor(std::uint32_t color);

private:
    ColorShape* m_color = nullptr;
};
