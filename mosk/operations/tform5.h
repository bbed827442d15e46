#pragma once
// The resize dialog: new size, scaling method, transparent colour and rotation.

#include <QDialog>

class QComboBox;

class TForm5 : public QDialog {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    // An index outside the method list selects nothing (-1).
    void setMethodIndex(int index);
    int methodIndex() const;

private:
    QComboBox* m_method = nullptr;
};
