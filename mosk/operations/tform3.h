#pragma once
// The greyscale dialog: conversion engine, gamma and thread priority.

#include "mosk/operations/gray_scale.h"

#include <QDialog>

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    // The options as OK last took them from the controls.
    const mosk::GrayOptions& options() const { return m_options; }

private:
    void Button_OKClick();
    void Button_cancelClick();

    mosk::GrayOptions m_options;
};
