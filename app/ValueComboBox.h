#pragma once

#include <QComboBox>

class QPaintEvent;

// A drop-down list of values whose placeholder stands for a value not known yet ("--"): it is drawn in
// the list's text colour, as the values are, where a plain list fades it to half as a hint, too faint
// to read against the list's dark face.
class ValueComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ValueComboBox(QWidget* parent = nullptr);
    ~ValueComboBox() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
