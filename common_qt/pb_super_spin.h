// SPDX-License-Identifier: MIT
#pragma once
// TPBSuperSpin: a numeric spin editor with decimals, step, limits and
// wrapping. The limits bind only the editor's own stepping (buttons, arrow
// and page keys, wheel); a value set by the program or typed by the user is
// kept even outside them. The text shows the value with `decimals` decimal
// places and a '.' as decimal point. With keyboardTracking (on by default) a
// typed number is taken at each keystroke; without it, on Enter or when the
// editor loses focus.

#include <QAbstractSpinBox>

class TPBSuperSpin : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TPBSuperSpin(QWidget* parent = nullptr);

    double value() const { return m_value; }
    // Kept as given, also outside the limits; emits valueChanged on a change.
    void setValue(double value);

    int decimals() const { return m_decimals; }
    // 0..15; the shown text follows at once, the value stays.
    void setDecimals(int decimals);

    double increment() const { return m_increment; }
    void setIncrement(double increment) { m_increment = increment; }

    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    // Never changes the value.
    void setMinValue(double min) { m_min = min; }
    void setMaxValue(double max) { m_max = max; }
    void setRange(double min, double max);

    // When set (the default), typed values are rounded to `decimals` places,
    // halves away from zero; otherwise they are taken exactly as typed.
    bool roundTypedValues() const { return m_roundTyped; }
    void setRoundTypedValues(bool round) { m_roundTyped = round; }

    // The value one stepBy(steps) would give: value + steps * increment,
    // rounded to `decimals` places and brought into the limits (past an end
    // it stops there; with wrapping, a step from that end goes to the other).
    double steppedValue(int steps) const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QString textFromValue(double value) const;

signals:
    void valueChanged(double value);

protected:
    StepEnabled stepEnabled() const override;

private:
    void takeTypedText(bool reformat);
    void showValue();
    double roundedToDecimals(double value) const;

    double m_value = 0.0;
    double m_min = 0.0;
    double m_max = 100.0;
    double m_increment = 1.0;
    int m_decimals = 0;
    bool m_roundTyped = true;
    mutable bool m_typed = false;  // the text holds the user's typing (fixup drops it)
};
