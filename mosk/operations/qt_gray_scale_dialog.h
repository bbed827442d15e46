// SPDX-License-Identifier: MIT
#pragma once
// The greyscale dialog: conversion engine, gamma and thread priority.

#include "ops/gray_scale.h"

#include <QDialog>

namespace mosk {

class GrayScaleDialog : public QDialog {
    Q_OBJECT
public:
    explicit GrayScaleDialog(QWidget* parent = nullptr);

    // The conversion and the thread priority (0 idle .. 4 a little high) as
    // OK last took them from the controls.
    const ops::GrayRequest& request() const { return m_request; }
    int priority() const { return m_priority; }

private:
    void Button_OKClick();
    void Button_cancelClick();

    ops::GrayRequest m_request;
    int m_priority = 3;
};

} // namespace mosk
