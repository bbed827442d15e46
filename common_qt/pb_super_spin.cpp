// SPDX-License-Identifier: MIT
#include "common_qt/pb_super_spin.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>

namespace {

// Signed decimal number, '.' as decimal point, no exponent.
const QRegularExpression& numberPattern()
{
    // Accepts text such as "12", "-3.", "+.5" or "4.25". It rejects an empty string, a lone sign
    // or point, commas and exponents.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    return pattern;
}

const QRegularExpression& partialNumberPattern()
{
    // Matches text that can still grow into a number: empty, "+", "-", "." or "-.". validate
    // reports these as Intermediate, so typing may start from them.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?\\.?$"));
    return pattern;
}

} // namespace

TPBSuperSpin::TPBSuperSpin(QWidget* parent) : QAbstractSpinBox(parent)
{
    showValue();
    // textEdited fires for the user's typing only, never for setText.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        // The flag is set before takeTypedText runs, because that method parses the text only
        // while the flag is set.
        m_typed = true;
        if (keyboardTracking())
            takeTypedText(false);
    });
    // Enter or focus loss takes any typed number and then rewrites the text in the value's format.
    // For example, "3.14159" typed with 2 decimals then shows "3.14".
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { takeTypedText(true); });
}

void TPBSuperSpin::setValue(double value)
{
    const bool changed = value != m_value;
    // With keyboard tracking, takeTypedText emits valueChanged while the user types. A slot that
    // answers with setValue of the same value would otherwise overwrite a half-typed "1." with
    // "1".
    if (!changed && m_typed)
        return;  // leave the user's typing alone
    m_value = value;
    showValue();
    if (changed)
        emit valueChanged(m_value);
}

void TPBSuperSpin::setDecimals(int decimals)
{
    m_decimals = std::clamp(decimals, 0, 15);
    showValue();
    // sizeHint measures the formatted text, so a new number of decimals changes the wanted width.
    updateGeometry();
}

void TPBSuperSpin::setRange(double min, double max)
{
    m_min = min;
    m_max = max;
    updateGeometry();
}

QString TPBSuperSpin::textFromValue(double value) const
{
    // For example, -0.004 with 2 decimals formats as "-0.00", which reads as zero and so becomes
    // "0.00".
    QString text = QString::number(value, 'f', m_decimals);
    // A value that shows as zero carries no sign.
    if (text.startsWith(QLatin1Char('-')) && text.toDouble() == 0.0)
        text.remove(0, 1);
    return text;
}

double TPBSuperSpin::roundedToDecimals(double value) const
{
    const double scale = std::pow(10.0, m_decimals);
    const double rounded = std::round(value * scale) / scale;
    // With 2 decimals, 3.14159 scales to 314.159, rounds to 314 and comes back as 3.14. If the
    // product overflows to infinity, or the input is NaN, the input is returned unchanged.
    return std::isfinite(rounded) ? rounded : value;
}

double TPBSuperSpin::steppedValue(int steps) const
{
    if (m_max < m_min)
        return m_value;
    const double candidate = roundedToDecimals(m_value + steps * m_increment);
    if (candidate > m_max)
        return wrapping() && m_value >= m_max ? m_min : m_max;
    if (candidate < m_min)
        return wrapping() && m_value <= m_min ? m_max : m_min;
    return candidate;
}

void TPBSuperSpin::stepBy(int steps)
{
    // Any typed number is taken first, so the step starts from the text the user sees rather than
    // from the value before typing.
    takeTypedText(false);
    setValue(steppedValue(steps));
    if (hasFocus())
        selectAll();
}

QAbstractSpinBox::StepEnabled TPBSuperSpin::stepEnabled() const
{
    if (isReadOnly() || m_max < m_min)
        return StepNone;
    if (wrapping())
        return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    // A value outside the limits steps only back toward them. With 150 and a max of 100, only down
    // is enabled, and that step lands on 100.
    if (m_value < m_max)
        enabled |= StepUpEnabled;
    if (m_value > m_min)
        enabled |= StepDownEnabled;
    return enabled;
}

QValidator::State TPBSuperSpin::validate(QString& input, int&) const
{
    const QString text = input.trimmed();
    if (numberPattern().match(text).hasMatch())
        return QValidator::Acceptable;
    if (partialNumberPattern().match(text).hasMatch())
        return QValidator::Intermediate;
    return QValidator::Invalid;
}

void TPBSuperSpin::fixup(QString& input) const
{
    input = textFromValue(m_value);
    // m_typed is mutable because fixup is const. The text now shows the value again, so the typing
    // is dropped.
    m_typed = false;
}

void TPBSuperSpin::takeTypedText(bool reformat)
{
    if (m_typed) {
        QString text = lineEdit()->text();
        int pos = 0;
        // Intermediate text such as "-" or "." leaves the value untouched until it becomes a whole
        // number.
        if (validate(text, pos) == QValidator::Acceptable) {
            double typed = text.trimmed().toDouble();
            if (m_roundTyped)
                typed = roundedToDecimals(typed);
            if (typed != m_value) {
                m_value = typed;
                emit valueChanged(m_value);
            }
        }
    }
    if (reformat)
        showValue();
}

void TPBSuperSpin::showValue()
{
    lineEdit()->setText(textFromValue(m_value));
    m_typed = false;
}

QSize TPBSuperSpin::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(fontMetrics());
    int width = metrics.horizontalAdvance(QStringLiteral("0000"));
    // For example, limits 0..100 with 2 decimals measure "100.00 ". "0000" is the floor width.
    for (double v : {m_min, m_max, m_value})
        width = std::max(width, metrics.horizontalAdvance(textFromValue(v) + QLatin1Char(' ')));
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize content(width + 2, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

QSize TPBSuperSpin::minimumSizeHint() const
{
    // The box never shrinks below its widest number.
    return sizeHint();
}
